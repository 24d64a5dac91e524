// The transition lab's core, writing its ticks to any stream: what `launcher transition` runs
// with standard output, and what its benchmark runs in process.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace launcher {

struct TransitionOptions {
  std::string order = "CheckerBoard";  // an order's short or full name
  int width = 9;                       // blocks across the view
  std::int64_t frames = 110;           // fixed ticks printed per transition
};

/// Runs one covering and one uncovering transition headless, writing each tick to `out`; errors
/// go to standard error, and an unknown order raises `UsageError`.
void RunTransitionLab(const TransitionOptions& options, std::ostream& out);

}  // namespace launcher
