// A disposable that only remembers that it was disposed: the placeholder resource of anchored tuples.
#pragma once

#include "Main/InstantiationAnchors/AnchorTypes.h"
#include "Main/InternalExport.h"

class LAUNCHER_SHELL_INTERNAL_API DummyCancelable final : public Main::InstantiationAnchors::Disposable {
 public:
  /// False until `Dispose` has been called.
  bool IsDisposed() const noexcept { return isDisposed_; }
  /// Marks it disposed; again does nothing more.
  void Dispose() override { isDisposed_ = true; }

 private:
  bool isDisposed_ = false;
};
