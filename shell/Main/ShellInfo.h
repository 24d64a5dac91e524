// What a loaded game can ask about the shell it runs in.
#pragma once

#include <string>

#include "Main/Export.h"

namespace Main {

class LAUNCHER_SHELL_API ShellInfo {
 public:
  /// The shell's name and version, e.g. "launcher shell 0.1.0 on Tessera".
  static std::string Describe();
  /// The shell's version.
  static const char* Version() noexcept;
};

}  // namespace Main
