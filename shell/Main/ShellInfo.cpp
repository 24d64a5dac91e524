/*
 * Builds the shell's self-description around the version text fixed at compile time.
 */
#include "Main/ShellInfo.h"

namespace Main {

const char* ShellInfo::Version() noexcept { return LAUNCHER_SHELL_VERSION; }

std::string ShellInfo::Describe() { return std::string("launcher shell ") + Version() + " on Tessera"; }

}  // namespace Main
