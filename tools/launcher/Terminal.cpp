/*
 * Decides whether output to a descriptor gets colour: an explicit mode wins, a non-empty NO_COLOR
 * or a dumb TERM refuses, otherwise the descriptor must be a terminal.
 */
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "Commands.h"

namespace launcher {

bool UseColour(std::string_view mode, int fd) {
  if (mode == "always") return true;
  if (mode == "never") return false;
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return ::isatty(fd) != 0;
}

}  // namespace launcher
