// A reboot of the app inside one process, as the host's development loop does it: between two
// engine runs, what the ended run left in class-wide state is forgotten, so the next run boots
// as a fresh process would, and nothing of the previous game's code stays reachable.
//
// What an engine run owns (scene objects, components and their routines, scenes and their
// builders, the console with its commands, buttons, window, remote console and log file, the log
// subscriptions made during the run) ends with the engine. What outlives it is class-wide, and
// each piece registers itself where it is defined, as an `engine::RunSetting` (a setting with the
// value a fresh process has) or an `engine::RunStateHook` (state with its own reset: the console's
// queues, the SDK events' handlers, the records in force for the game); `ForgetEndedRun` resets
// everything registered, then retires the runtime's loaded modules. A class-wide variable that is
// neither is named, with the reason, in the reboot test, which reads the shell library's symbol
// table: handles of scene objects (`Transitioner`'s instance and the like) read as none once their
// engine has gone, and the host's trusted key is kept on purpose. Files in the app folder, the
// preferences among them, are not touched: they survive a reboot as they survive a restart.
#pragma once

#include "Main/InternalExport.h"

namespace Main {

/// Returns the shell's class-wide state to how a fresh process has it and retires the modules
/// loaded so far; raises an engine error while an engine exists.
LAUNCHER_SHELL_INTERNAL_API void ForgetEndedRun();

}  // namespace Main
