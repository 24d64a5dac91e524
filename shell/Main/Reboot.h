// A reboot of the app inside one process, as the host's development loop does it: between two
// engine runs, what the ended run left in class-wide state is forgotten, so the next run boots
// as a fresh process would, and nothing of the previous game's code stays reachable.
//
// What an engine run owns (scene objects, components and their routines, scenes and their
// builders, the console with its commands, buttons, window, remote console and log file, the log
// subscriptions made during the run) ends with the engine. What outlives it is class-wide: the console's queues,
// settings and hooks, the SDK events' handlers and init flags, the records in force for the game, the debug switch, and
// the runtime's list of loaded modules. `ForgetEndedRun` resets all of it in one place. Class-wide handles of scene
// objects (`Transitioner`'s instance and the like) read as none once their engine has gone and need nothing. Files in
// the app folder, the preferences among them, are not touched: they survive a reboot as they survive a restart.
#pragma once

namespace Main {

/// Returns the shell's class-wide state to how a fresh process has it and retires the modules
/// loaded so far; raises an engine error while an engine exists.
void ForgetEndedRun();

}  // namespace Main
