// The shell is built with hidden visibility: what carries LAUNCHER_SHELL_API (a class, with its
// members, type information and virtual table, or a function) is what a game module may link to.
// The shell's other headers are not installed; what of theirs the host and the tests use carries
// the internal export of Main/InternalExport.h instead.
#pragma once

#define LAUNCHER_SHELL_API __attribute__((visibility("default")))
