// Proxies of Java classes and objects, called through JNI.
//
// A method is chosen by its name and by the arguments, as Java reflection would: among the public
// methods of that name and arity, those whose parameters accept the arguments (a subclass where a
// class is declared, a null where any object is, a primitive widened where a wider one is, a boxed
// value where its box type fits), and among them the most specific. A Java exception, a missing
// class, method or field is raised as a `JavaError` with the Java text, and the thread's pending
// exception is always cleared. Any thread may call; threads the VM did not start are attached on
// their first call and detached when they end.
//
// The VM: on Android it is the app's. On the desktop the engine opens Debian's OpenJDK (the libjvm
// found when the build was configured) the first time a proxy is made, and starts it with the
// project's jar of stand-ins on its class path. It lives until the process ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/Errors.h"
#include "engine/Export.h"

namespace engine::java {

/// The engine's Android player class, whose static field "currentActivity" is the running activity.
inline constexpr const char* kPlayerClassName = "com.tessera.player.TesseraPlayer";

/// A Java exception, or a class, method or field that Java does not have; carries the Java text.
class TESSERA_ENGINE_API JavaError : public engine::Error {
 public:
  JavaError(std::string javaClassName, const std::string& message)
      : engine::Error(message), javaClassName_(std::move(javaClassName)) {}
  /// The Java exception's class ("java.lang.ClassNotFoundException").
  const std::string& JavaClassName() const noexcept { return javaClassName_; }
  const char* TypeName() const noexcept override { return "JavaError"; }

 private:
  std::string javaClassName_;
};

class JavaObject;

/// One argument of a Java call: a text, float, flag, int, long, object proxy, or Java null.
class TESSERA_ENGINE_API JavaArg {
 public:
  /// Java null.
  JavaArg(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): arguments convert in place
  /// A Java string; a null pointer is Java null.
  JavaArg(const char* text) {  // NOLINT(google-explicit-constructor)
    if (text != nullptr) value_ = std::string(text);
  }
  /// A Java string.
  JavaArg(std::string_view text) : value_(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  /// A Java string.
  JavaArg(const std::string& text) : value_(text) {}  // NOLINT(google-explicit-constructor)
  /// A Java string, or Java null when there is none.
  JavaArg(const std::optional<std::string>& text) {  // NOLINT(google-explicit-constructor)
    if (text) value_ = *text;
  }
  /// A Java string, or Java null when there is none.
  JavaArg(std::optional<std::string_view> text) {  // NOLINT(google-explicit-constructor)
    if (text) value_ = std::string(*text);
  }
  /// A Java float.
  JavaArg(float number) : value_(number) {}  // NOLINT(google-explicit-constructor)
  /// A Java boolean.
  JavaArg(bool flag) : value_(flag) {}  // NOLINT(google-explicit-constructor)
  /// A Java int.
  JavaArg(std::int32_t number) : value_(number) {}  // NOLINT(google-explicit-constructor)
  /// A Java long.
  JavaArg(std::int64_t number) : value_(number) {}  // NOLINT(google-explicit-constructor)
  /// The Java object the proxy stands for (Java null for a null proxy); borrowed for the call.
  JavaArg(const JavaObject& object) : value_(&object) {}  // NOLINT(google-explicit-constructor)
  /// A double would silently narrow: write the float you mean.
  JavaArg(double) = delete;
  /// Other pointers would silently become a flag.
  template <class T>
  JavaArg(T*) = delete;

  /// None is Java null.
  using Storage = std::variant<std::monostate, std::string, float, bool, std::int32_t, std::int64_t, const JavaObject*>;
  /// What the argument holds.
  const Storage& Value() const noexcept { return value_; }

 private:
  Storage value_;
};

namespace detail {
/// What a call expects back.
enum class ResultKind { Void, Object, Text, Bool, Int, Long, Float, Double };
/// A JNI global reference, type-erased so that the header needs no JNI.
using Handle = void*;
struct Result;
template <class R>
struct ResultOf;
}  // namespace detail

/// A proxy of a Java object. It holds the object until it is released or destroyed; a default
/// proxy stands for Java null. Move-only.
class TESSERA_ENGINE_API JavaObject {
 public:
  /// Java null.
  JavaObject() noexcept = default;
  JavaObject(JavaObject&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  JavaObject& operator=(JavaObject&& other) noexcept;
  JavaObject(const JavaObject&) = delete;
  JavaObject& operator=(const JavaObject&) = delete;
  ~JavaObject() { Dispose(); }

  /// Whether the proxy stands for Java null (or has been released).
  bool IsNull() const noexcept { return ref_ == nullptr; }
  /// Calls the public instance method of that name that fits the arguments, and converts its result
  /// to `R` (void, `JavaObject`, `std::optional<std::string>`, bool, int32, int64, float, double).
  /// A null proxy raises a null-reference error.
  template <class R = void, class... A>
  R Call(std::string_view method, A&&... arguments) const;
  /// The object's class name ("android.content.Intent"); a null proxy raises a null-reference error.
  std::string ClassName() const;
  /// The Java text of the object ("toString()").
  std::string ToString() const;
  /// Lets the Java object go; the proxy then stands for null. Idempotent.
  void Dispose() noexcept;

  /// Adopts a JNI global reference (the bridge's own use).
  static JavaObject Adopt(detail::Handle globalRef) noexcept;
  /// The JNI global reference, or null (the bridge's own use).
  detail::Handle Handle() const noexcept { return ref_; }

 private:
  detail::Handle ref_ = nullptr;
};

/// A proxy of a Java class: its static methods and fields. Move-only.
class TESSERA_ENGINE_API JavaClass {
 public:
  /// The class of that fully qualified name ("java.lang.System"); a `JavaError` when Java has none.
  explicit JavaClass(std::string_view fullName);
  JavaClass(JavaClass&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)), name_(std::move(other.name_)) {}
  JavaClass& operator=(JavaClass&& other) noexcept;
  JavaClass(const JavaClass&) = delete;
  JavaClass& operator=(const JavaClass&) = delete;
  ~JavaClass() { Dispose(); }

  /// The name it was made with.
  const std::string& Name() const noexcept { return name_; }
  /// Calls the public static method of that name that fits the arguments (see `JavaObject::Call`).
  template <class R = void, class... A>
  R CallStatic(std::string_view method, A&&... arguments) const;
  /// Reads a public static field, converted to `R` as `JavaObject::Call` converts results.
  template <class R>
  R GetStatic(std::string_view field) const;
  /// Sets a public static, non-final field; the value must fit the field's type.
  void SetStatic(std::string_view field, const JavaArg& value) const;
  /// Lets the class go; later calls raise a null-reference error. Idempotent.
  void Dispose() noexcept;

 private:
  detail::Handle ref_ = nullptr;
  std::string name_;
};

/// Class and object proxies holding a Java reference now; a check that nothing is left behind.
TESSERA_ENGINE_API std::size_t LiveProxyCount() noexcept;
/// Whether this process's Java VM is up (it starts with the first proxy).
TESSERA_ENGINE_API bool IsRunning() noexcept;

namespace detail {
/// A call's result before conversion; owns an object reference until it is taken.
struct TESSERA_ENGINE_API Result {
  Result() = default;
  Result(Result&&) noexcept = default;
  Result& operator=(Result&&) noexcept = default;
  std::variant<std::monostate, JavaObject, std::optional<std::string>, bool, std::int32_t, std::int64_t, float, double>
      value;
};

TESSERA_ENGINE_API Result Invoke(Handle target, Handle classRef, bool isStatic, std::string_view method,
                                 const JavaArg* arguments, std::size_t count, ResultKind kind);
TESSERA_ENGINE_API Result GetStaticField(Handle classRef, std::string_view field, ResultKind kind);

template <>
struct TESSERA_ENGINE_API ResultOf<void> {
  static constexpr ResultKind kind = ResultKind::Void;
  static void Take(Result&&) noexcept {}
};
template <>
struct TESSERA_ENGINE_API ResultOf<JavaObject> {
  static constexpr ResultKind kind = ResultKind::Object;
  static JavaObject Take(Result&& r) { return std::move(std::get<JavaObject>(r.value)); }
};
template <>
struct TESSERA_ENGINE_API ResultOf<std::optional<std::string>> {
  static constexpr ResultKind kind = ResultKind::Text;
  static std::optional<std::string> Take(Result&& r) {
    return std::move(std::get<std::optional<std::string>>(r.value));
  }
};
template <class T, ResultKind K>
struct TESSERA_ENGINE_API PrimitiveResult {
  static constexpr ResultKind kind = K;
  static T Take(Result&& r) { return std::get<T>(r.value); }
};
template <>
struct ResultOf<bool> : PrimitiveResult<bool, ResultKind::Bool> {};
template <>
struct ResultOf<std::int32_t> : PrimitiveResult<std::int32_t, ResultKind::Int> {};
template <>
struct ResultOf<std::int64_t> : PrimitiveResult<std::int64_t, ResultKind::Long> {};
template <>
struct ResultOf<float> : PrimitiveResult<float, ResultKind::Float> {};
template <>
struct ResultOf<double> : PrimitiveResult<double, ResultKind::Double> {};

template <class R, class... A>
R InvokeAs(Handle target, Handle classRef, bool isStatic, std::string_view method, A&&... arguments) {
  const std::array<JavaArg, sizeof...(A)> packed{JavaArg(std::forward<A>(arguments))...};
  return ResultOf<R>::Take(Invoke(target, classRef, isStatic, method, packed.data(), packed.size(), ResultOf<R>::kind));
}
}  // namespace detail

template <class R, class... A>
R JavaObject::Call(std::string_view method, A&&... arguments) const {
  if (ref_ == nullptr) throw NullReferenceError();
  return detail::InvokeAs<R>(ref_, nullptr, false, method, std::forward<A>(arguments)...);
}

template <class R, class... A>
R JavaClass::CallStatic(std::string_view method, A&&... arguments) const {
  if (ref_ == nullptr) throw NullReferenceError();
  return detail::InvokeAs<R>(nullptr, ref_, true, method, std::forward<A>(arguments)...);
}

template <class R>
R JavaClass::GetStatic(std::string_view field) const {
  if (ref_ == nullptr) throw NullReferenceError();
  return detail::ResultOf<R>::Take(detail::GetStaticField(ref_, field, detail::ResultOf<R>::kind));
}

}  // namespace engine::java
