// Exported for the host (tools/launcher) and the tests, not for games: this header and the headers
// that use it are not installed, so a game module never sees these declarations.
#pragma once

#define LAUNCHER_SHELL_INTERNAL_API __attribute__((visibility("default")))
