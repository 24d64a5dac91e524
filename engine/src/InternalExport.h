// Exported for the host (tools/launcher) and the tests, not for games: the engine's src/ headers are
// not installed, so a game module never sees these declarations. As with the shell's internal mark
// (shell/Main/InternalExport.h, which says where the mark goes), the ABI tag in every name these
// mangle to keeps a module that declares one by hand from linking or loading.
#pragma once

#define TESSERA_ENGINE_INTERNAL_API __attribute__((visibility("default"), abi_tag("internal")))
