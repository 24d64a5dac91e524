// What a module's registration function is handed: a builder that turns function and variable
// pointers into the runtime's descriptions. The templates here are compiled into the module, so
// they only erase types; every description is allocated and kept by the runtime.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/Export.h"
#include "runtime/Field.h"
#include "runtime/Method.h"
#include "runtime/Type.h"
#include "runtime/Value.h"

namespace runtime {

class Module;
class ModuleBuilder;

namespace detail {
struct ModuleAccess;

/// Whether a parameter of type `A` can be filled from a `Value`: a supported type by value or const&.
template <class A>
inline constexpr bool kPassable = BoundaryType<A> &&
                                  (!std::is_reference_v<A> ||
                                   (std::is_lvalue_reference_v<A> && std::is_const_v<std::remove_reference_t<A>>));

/// The parameter and result types of a module function, and the invoker that calls it.
template <class F>
struct FunctionTraits;

template <class R, class... A>
struct TESSERA_RUNTIME_API FunctionTraits<R(A...)> {
  static_assert((kPassable<A> && ...),
                "a module method's parameters must be supported types (see runtime/Value.h) taken by value or const&");
  static_assert(std::is_void_v<R> || BoundaryType<R>,
                "a module method must return void or a supported type (see runtime/Value.h)");

  using Pointer = R (*)(A...);
  static constexpr TypeCode kResult = [] {
    if constexpr (std::is_void_v<R>) {
      return TypeCode::Void;
    } else {
      return ValueTraits<std::remove_cvref_t<R>>::code;
    }
  }();
  static constexpr std::array<TypeCode, sizeof...(A)> kParameters{ValueTraits<std::remove_cvref_t<A>>::code...};

  static Value Invoke(ErasedFunction function, [[maybe_unused]] const Value* arguments) {
    auto target = reinterpret_cast<Pointer>(function);
    return [&]<std::size_t... I>(std::index_sequence<I...>)->Value {
      if constexpr (std::is_void_v<R>) {
        target(ValueTraits<std::remove_cvref_t<A>>::FromValue(arguments[I])...);
        return Value();
      } else {
        return ValueTraits<std::remove_cvref_t<R>>::ToValue(
            target(ValueTraits<std::remove_cvref_t<A>>::FromValue(arguments[I])...));
      }
    }
    (std::index_sequence_for<A...>{});
  }
};

template <class R, class... A>
struct FunctionTraits<R(A...) noexcept> : FunctionTraits<R(A...)> {};
}  // namespace detail

/// Declares the members of one type; obtained from `ModuleBuilder::Type`, each call chains.
class TESSERA_RUNTIME_API TypeBuilder {
 public:
  /// Declares a class-wide method; the parameter and result types come from the pointer. Name an
  /// overload with its signature: `Method<std::int32_t(std::int32_t)>("Add", &Calc::Add)`.
  template <class F>
  requires std::is_function_v<F> TypeBuilder& Method(std::string_view name, F* function) {
    using Traits = detail::FunctionTraits<F>;
    typename Traits::Pointer plain = function;
    return AddMethod(name, Traits::kResult, Traits::kParameters, reinterpret_cast<detail::ErasedFunction>(plain),
                     &Traits::Invoke);
  }

  /// Declares a class-wide field; a pointer to const makes it read-only.
  template <class T>
  TypeBuilder& Field(std::string_view name, T* variable) {
    using Stored = std::remove_const_t<T>;
    static_assert(BoundaryType<Stored> && !std::is_volatile_v<T>,
                  "a module field must be of a supported type (see runtime/Value.h)");
    static_assert(ValueTraits<Stored>::storable, "a module field must own its value; use std::string, not a view");
    detail::FieldGetter getter = [](const void* at) {
      return ValueTraits<Stored>::ToValue(*static_cast<const Stored*>(at));
    };
    detail::FieldSetter setter = nullptr;
    if constexpr (!std::is_const_v<T>) {
      setter = [](void* at, const Value& value) { *static_cast<Stored*>(at) = ValueTraits<Stored>::FromValue(value); };
    }
    return AddField(name, ValueTraits<Stored>::code, const_cast<Stored*>(variable), getter, setter);
  }

  /// Declares that `T` has a parameterless constructor, for `Type::CreateInstance`.
  template <class T>
  TypeBuilder& DefaultConstructor() {
    static_assert(std::is_default_constructible_v<T> && std::is_destructible_v<T>);
    return SetConstructor([]() -> void* { return new T(); }, [](void* instance) { delete static_cast<T*>(instance); });
  }

  /// The type being declared.
  const runtime::Type& Declared() const noexcept { return *type_; }

 private:
  friend class ModuleBuilder;
  explicit TypeBuilder(runtime::Type& type) noexcept : type_(&type) {}
  TypeBuilder& AddMethod(std::string_view name, TypeCode returnType, std::span<const TypeCode> parameterTypes,
                         detail::ErasedFunction function, detail::Invoker invoker);
  TypeBuilder& AddField(std::string_view name, TypeCode type, void* variable, detail::FieldGetter getter,
                        detail::FieldSetter setter);
  TypeBuilder& SetConstructor(detail::Constructor constructor, detail::Destructor destructor);

  runtime::Type* type_;
};

/// Declares a module's names and types while its registration function runs.
class TESSERA_RUNTIME_API ModuleBuilder {
 public:
  ModuleBuilder(const ModuleBuilder&) = delete;
  ModuleBuilder& operator=(const ModuleBuilder&) = delete;

  /// The type of that full name, declared now or reopened when this module declared it already.
  TypeBuilder Type(std::string_view fullName);
  /// Sets the module's simple and full names; `TESSERA_MODULE` calls it before its body runs.
  void DeclareNames(std::string_view simpleName, std::string_view fullName);

 private:
  friend struct detail::ModuleAccess;
  explicit ModuleBuilder(runtime::Module& module) noexcept : module_(&module) {}

  runtime::Module* module_;
};

/// Bumped whenever anything that crosses the module boundary changes its meaning or layout.
/// 2: `engine::BytesArg` and `engine::TextArg`, which modules pass to the shell, are two words.
inline constexpr std::uint32_t kAbiVersion = 2;

/// The version and the sizes a module and the runtime compare before a builder is touched. Its own
/// layout never changes, so that any two versions can read each other's.
struct TESSERA_RUNTIME_API AbiStamp {
  std::uint32_t version;
  std::uint32_t valueSize;
  std::uint32_t stringSize;
  std::uint32_t moduleBuilderSize;
  std::uint32_t typeBuilderSize;
  friend bool operator==(const AbiStamp&, const AbiStamp&) = default;
};

/// The stamp of the headers being compiled: evaluated in the module for its side of the check.
constexpr AbiStamp CurrentAbiStamp() noexcept {
  return {kAbiVersion, sizeof(Value), sizeof(std::string), sizeof(ModuleBuilder), sizeof(TypeBuilder)};
}

/// The name of the one function a module exports.
inline constexpr const char* kRegisterFunctionName = "tessera_module_register";

}  // namespace runtime

/// Gives a symbol of a module default visibility (modules build with hidden visibility).
#define TESSERA_MODULE_EXPORT __attribute__((visibility("default")))

extern "C" {
/// The one function a module exports. It writes the module's `CurrentAbiStamp()` to `moduleStamp`
/// and, only when that equals `*runtimeStamp`, declares the module through `builder`.
TESSERA_RUNTIME_API TESSERA_MODULE_EXPORT void tessera_module_register(const runtime::AbiStamp* runtimeStamp,
                                                                       runtime::AbiStamp* moduleStamp,
                                                                       runtime::ModuleBuilder* builder);
}

/// Defines a module's registration function; the braces that follow are its body, in which
/// `module` is the `runtime::ModuleBuilder&`:
///   TESSERA_MODULE("AssetManager", "AssetManager, Version=1.0.0") { module.Type("StartGame").Method(...); }
/// Compiled into a library the host links (the shell builds with TESSERA_BUILT_IN), the same macro
/// registers a built-in module while that library is initialised, so one library may hold several.
#if defined(TESSERA_BUILT_IN)
#define TESSERA_MODULE(simpleName, fullName) TESSERA_BUILTIN_MODULE(simpleName, fullName)
#else
#define TESSERA_MODULE(simpleName, fullName)                                                                         \
  static void TesseraDeclareModule(::runtime::ModuleBuilder& module);                                                \
  extern "C" void tessera_module_register(const ::runtime::AbiStamp* runtimeStamp, ::runtime::AbiStamp* moduleStamp, \
                                          ::runtime::ModuleBuilder* builder) {                                       \
    *moduleStamp = ::runtime::CurrentAbiStamp();                                                                     \
    if (!(*moduleStamp == *runtimeStamp)) return;                                                                    \
    builder->DeclareNames(simpleName, fullName);                                                                     \
    TesseraDeclareModule(*builder);                                                                                  \
  }                                                                                                                  \
  static void TesseraDeclareModule(::runtime::ModuleBuilder& module)
#endif

#if defined(TESSERA_BUILT_IN)
#include "runtime/Runtime.h"  // TESSERA_BUILTIN_MODULE and the registry it registers with
#endif
