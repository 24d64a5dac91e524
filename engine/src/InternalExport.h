// Exported for the host (tools/launcher) and the tests, not for games: the engine's src/ headers are
// not installed, so a game module never sees these declarations.
#pragma once

#define TESSERA_ENGINE_INTERNAL_API __attribute__((visibility("default")))
