/*
 * Browses accepted lines through an offset that is negative while browsing; adding the list's size
 * gives the position to read.
 */
#include "Debuger/History.h"

namespace Zelvane::Debuger {

void History::Add(const std::string& line) {
  history.push_back(line);
  index = 0;
  current = line;
}

std::string History::Fetch(const std::string& cur, bool next) {
  if (index == 0) current = cur;
  if (history.empty()) return current;
  index += next ? -1 : 1;
  // With three lines, the first older step gives 3 - 1 = 2, the newest.
  const auto position = static_cast<std::int64_t>(history.size()) + index;
  if (position < 0 || position > static_cast<std::int64_t>(history.size()) - 1) {
    index = 0;
    return current;
  }
  current = history[static_cast<std::size_t>(position)];
  return current;
}

}  // namespace Zelvane::Debuger
