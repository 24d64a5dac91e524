// The command-line history: accepted lines, browsed from the newest with the arrow keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Main/Export.h"

namespace Zelvane::Debuger {

class LAUNCHER_SHELL_API History {
 public:
  /// Records an accepted line and ends browsing.
  void Add(const std::string& line);
  /// Steps to an older line (`next` true) or a newer one; `cur` is the line being typed, kept
  /// when browsing starts. Stepping past either end returns the last line returned and ends browsing.
  std::string Fetch(const std::string& cur, bool next);

  /// Accepted lines, oldest first.
  std::vector<std::string> history;
  /// 0 when not browsing, otherwise the offset from the end of `history`.
  std::int32_t index = 0;
  /// The line last returned, or the one being typed when browsing began.
  std::string current;
};

}  // namespace Zelvane::Debuger
