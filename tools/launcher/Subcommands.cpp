// The table of subcommands. A row is defined in its subcommand's own file; a new subcommand is that
// file and its name here, in both lists.
#include "Subcommand.h"

namespace launcher {

extern const Subcommand kRun, kRemote, kLog, kCrashes, kPack, kSeal, kOpen, kCrc32, kTransition, kHelp, kManual;

std::span<const Subcommand* const> Subcommands() {
  static constexpr const Subcommand* kTable[] = {&kRun,  &kRemote, &kLog,        &kCrashes, &kPack,  &kSeal,
                                                 &kOpen, &kCrc32,  &kTransition, &kHelp,    &kManual};
  return kTable;
}

}  // namespace launcher
