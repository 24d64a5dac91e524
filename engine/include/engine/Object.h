// Objects the engine owns, and the handles through which everything else refers to them.
//
// The engine owns every scene object, component and asset. Code holds `Ref<T>`, which reads as
// none once its object has been destroyed: each object carries a shared life flag that its
// destruction clears, so a handle never dereferences freed memory to find out.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "engine/Errors.h"
#include "engine/Export.h"

namespace engine {

namespace detail {
struct TESSERA_ENGINE_API Life {
  bool alive = true;
};
}  // namespace detail

/// Base of everything the engine owns: scene objects, components, assets, archives.
class TESSERA_ENGINE_API Object {
 public:
  Object();
  /// A copy is a new object: new id, new life; nothing of the engine's bookkeeping is copied.
  Object(const Object&);
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  /// Unique for the process's lifetime; never reused.
  std::int64_t GetInstanceID() const noexcept { return id_; }
  /// False once destruction has begun (the object is being torn down or already gone).
  bool IsAlive() const noexcept { return life_->alive; }

 protected:
  /// An object that lives and dies with another (an object's transform): the two share one
  /// life flag, and the part costs no flag of its own.
  struct PartOf {
    const Object& whole;
  };
  explicit Object(PartOf part);
  /// Marks the object dead ahead of its destructor, so handles read none during teardown.
  void MarkDestroyed() noexcept { life_->alive = false; }

 private:
  template <class T>
  friend class Ref;
  std::shared_ptr<detail::Life> life_;
  std::int64_t id_;
};

/// A handle to an engine object that reads as none once the object is destroyed.
template <class T>
class TESSERA_ENGINE_API Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}           // NOLINT(google-explicit-constructor): none converts implicitly
  Ref(T* object) : ptr_(object) {  // NOLINT(google-explicit-constructor)
    if (object != nullptr) life_ = static_cast<const Object*>(object)->life_;
  }
  Ref(T& object) : Ref(&object) {}  // NOLINT(google-explicit-constructor)
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : ptr_(other.ptr_), life_(other.life_) {}  // NOLINT

  /// The "destroyed object compares as none" test.
  explicit operator bool() const noexcept { return life_ && life_->alive; }
  /// The object, or nullptr when none.
  T* Get() const noexcept { return *this ? ptr_ : nullptr; }
  /// The object; a none handle raises a null-reference error instead of crashing.
  T* operator->() const {
    if (!*this) throw NullReferenceError();
    return ptr_;
  }
  T& operator*() const { return *operator->(); }

  void Reset() noexcept {
    ptr_ = nullptr;
    life_.reset();
  }

  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return !a; }
  template <class U>
  friend bool operator==(const Ref& a, const Ref<U>& b) noexcept {
    if (!a || !b) return !a && !b;
    return static_cast<const Object*>(a.ptr_) == static_cast<const Object*>(b.ptr_);
  }

 private:
  template <class U>
  friend class Ref;
  template <class U, class V>
  friend Ref<U> RefCast(const Ref<V>& from);
  T* ptr_ = nullptr;
  std::shared_ptr<detail::Life> life_;
};

/// The handle as a more derived type, or none when the object is not of that type.
template <class U, class V>
Ref<U> RefCast(const Ref<V>& from) {
  if (!from) return {};
  return Ref<U>(dynamic_cast<U*>(from.ptr_));
}

}  // namespace engine
