#include "Main/ShellInfo.h"

namespace Main {

const char* ShellInfo::Version() noexcept { return "0.1.0"; }

std::string ShellInfo::Describe() { return std::string("launcher shell ") + Version() + " on Tessera"; }

}  // namespace Main
