// A C entry point of a native library, resolved by name on its first call and cached for the life of
// the process. A library or entry point that cannot be found raises `engine::NotFoundError` and is
// looked for again on the next call.
#pragma once

#include <atomic>
#include <string>

#include "Main/InternalExport.h"

class LAUNCHER_SHELL_INTERNAL_API NativeEntryPoint {
 public:
  /// `library` as dlopen takes it ("libbootstrap.so", or a path); `symbol` the entry point's name.
  NativeEntryPoint(std::string library, std::string symbol)
      : library_(std::move(library)), symbol_(std::move(symbol)) {}

  /// The entry point's address, resolved now when it has not been yet.
  void* Address();
  /// The address as a function of type `F`.
  template <class F>
  F As() {
    return reinterpret_cast<F>(Address());
  }

 private:
  std::string library_;
  std::string symbol_;
  // Atomic so that two first calls on different threads race harmlessly: both resolve the same address.
  std::atomic<void*> address_{nullptr};
};
