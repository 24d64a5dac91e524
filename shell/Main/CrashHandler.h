// Crash capture. A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or std::terminate writes
// a small report into a file opened in advance, then the process dies as it would have: the signal
// goes on to the handler that was there before, or to the default action. In the signal handler
// only async-signal-safe work is done (write, rename, fsync; no allocation, no lock): everything
// the report holds beside the signal's own facts is prepared before, in memory owned here for the
// life of the process: the alternate signal stack, the app's build, the map of loaded objects and
// modules loaded from bytes, and a ring of the last console lines. Addresses stay raw; naming them
// is the next boot's work (CrashReports.h).
//
// The report file is "run-PID.open" in the reports' folder while the process runs. The handler
// fills it and renames it "crash-SECONDS-PID.crash"; a normal exit removes it. A handler that dies
// part way leaves a filled ".open" file, which the next boot takes as a damaged report.
//
// The alternate stack is the installing thread's (sigaltstack is per thread): a stack overflow is
// reported on that thread; on others the handler runs on the thread's own stack. A Java VM loaded
// later takes the fault signals for itself (it uses them for its own checks); aborts stay ours.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Main/InternalExport.h"

struct dl_phdr_info;

namespace Main::Crash {

/// Installs the handlers once for the process and opens the report file in `folder` (created if
/// missing); a later call with another folder moves the open file there. `build` is the app's
/// build as reports name it. Raises `engine::Error` when the folder or file cannot be made, with
/// no handler changed.
LAUNCHER_SHELL_INTERNAL_API void InstallHandler(const std::filesystem::path& folder, std::string_view build);

/// Whether the handlers are installed in this process.
LAUNCHER_SHELL_INTERNAL_API bool HandlerInstalled() noexcept;

/// Keeps `line` (cut to a slot's length) as the newest of the last console lines a report carries.
/// Any thread; never waits and never allocates.
LAUNCHER_SHELL_INTERNAL_API void KeepConsoleLine(std::string_view line) noexcept;

/// Adds a module loaded from bytes to the map reports carry (name, build id, mapped range) and
/// refreshes the map of loaded objects. Not for the signal handler's caller: it allocates.
LAUNCHER_SHELL_INTERNAL_API void AddLoadedModule(std::string_view name, std::string_view buildId,
                                                 std::uintptr_t loadAddress, std::uintptr_t begin, std::uintptr_t end);

/// The GNU build id of a loaded object in lower-case hex, from its mapped note segments; empty
/// when it has none.
LAUNCHER_SHELL_INTERNAL_API std::string LoadedBuildId(const dl_phdr_info& info);

/// Takes a new map of the process's loaded objects for reports (after a library was opened).
LAUNCHER_SHELL_INTERNAL_API void RefreshLoadedObjects();

}  // namespace Main::Crash
