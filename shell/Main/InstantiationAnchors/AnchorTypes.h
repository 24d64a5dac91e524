// The platform kinds that the anchored instances are made of, as the shell spells them in C++:
// "object" is any reference compared by identity, "value" any boxed value, "disposable" a
// resource with a Dispose operation, and an observable stream pushes values to its observers.
#pragma once

#include <any>
#include <exception>
#include <memory>
#include <string>
#include <typeindex>

#include "Main/InternalExport.h"

namespace Main::InstantiationAnchors {

/// Any reference; equal and hashed by identity.
using AnyObject = std::shared_ptr<void>;
/// Any boxed value.
using AnyValue = std::any;
/// A captured error.
using AnyError = std::exception_ptr;

/// A resource whose owner releases it with `Dispose`.
class LAUNCHER_SHELL_INTERNAL_API Disposable {
 public:
  virtual ~Disposable() = default;
  /// Releases the resource; calling it again does nothing more.
  virtual void Dispose() = 0;
};
/// A disposable as the anchored containers hold it.
using DisposableRef = std::shared_ptr<Disposable>;

/// Receives the values of an observable stream.
template <class T>
class LAUNCHER_SHELL_INTERNAL_API Observer {
 public:
  virtual ~Observer() = default;
  /// The next value.
  virtual void OnNext(const T& value) = 0;
  /// The stream ended with an error.
  virtual void OnError(const AnyError& error) = 0;
  /// The stream ended.
  virtual void OnCompleted() = 0;
};

/// A push-based stream of values; subscribing returns what ends the subscription.
template <class T>
class LAUNCHER_SHELL_INTERNAL_API Observable {
 public:
  virtual ~Observable() = default;
  /// Starts pushing values to `observer` until the returned disposable is disposed.
  virtual DisposableRef Subscribe(std::shared_ptr<Observer<T>> observer) = 0;
};

/// A runtime type handle with a readable name.
struct LAUNCHER_SHELL_INTERNAL_API TypeHandle {
  std::type_index type;
  std::string name;
  friend bool operator==(const TypeHandle& a, const TypeHandle& b) noexcept { return a.type == b.type; }
};

}  // namespace Main::InstantiationAnchors
