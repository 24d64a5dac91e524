/*
 * Hands out process-wide session ids, counting up from 1, and reads the current app's id.
 */
#include "engine/Session.h"

#include <atomic>

#include "AppState.h"

namespace engine {

std::uint64_t NextSessionId() noexcept {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t Session::Id() { return CurrentApp().sessionId; }

}  // namespace engine
