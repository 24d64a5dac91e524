// Exported for the host (tools/launcher) and the tests, not for games: this header and the headers
// that use it are not installed, so a game module never sees these declarations. The ABI tag keeps
// them out of a game's reach as well: it is part of every name they mangle to (`B8internal`, shown
// as `[abi:internal]`), so a module that declares one by hand refers to a name the shell does not
// have and fails to link (with --no-undefined) or to load.
//
// The mark goes on a class or class template (its members, type information and virtual table take
// the tag), a function or a variable, and on every declaration of it, a forward one too (the
// compilers refuse a tag that a redeclaration adds). A specialisation or an explicit instantiation
// takes the tag and visibility of its template and has no mark of its own (GCC ignores one, with a
// warning), so the shell's specialisation of another library's template (engine::JsonForm) keeps
// its members inline. An enum cannot take the tag (clang refuses it); one nested in a marked class
// has it from the class.
#pragma once

#define LAUNCHER_SHELL_INTERNAL_API __attribute__((visibility("default"), abi_tag("internal")))
