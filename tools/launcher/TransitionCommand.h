// The transition lab's core, writing its ticks to any stream: what `launcher transition` runs
// with standard output, and what its benchmark runs in process.
#pragma once

#include <ostream>

#include "Commands.h"

namespace launcher {

/// TransitionCommand with the ticks written to `out`; errors still go to standard error.
int TransitionCommand(const TransitionOptions& options, std::ostream& out);

}  // namespace launcher
