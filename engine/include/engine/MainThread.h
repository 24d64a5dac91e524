// The engine's main thread, and work posted to it from anywhere.
#pragma once

#include <functional>

#include "engine/Export.h"

namespace engine {

class TESSERA_ENGINE_API MainThread {
 public:
  /// True on the engine's main thread (and on any thread while no engine has claimed one).
  static bool IsCurrent() noexcept;
  /// Queues `work` to run on the main thread at the next frame; safe from any thread.
  static void Post(std::function<void()> work);
  /// Runs the work posted so far; an error escaping a piece of work is logged as unhandled.
  static void RunPosted();
  /// Makes the calling thread the main thread (the engine does this when it is created).
  static void Claim() noexcept;
  /// Forgets the main thread and drops posted work (the engine does this when it goes).
  static void Release() noexcept;
};

}  // namespace engine
