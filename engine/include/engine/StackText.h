// Stack texts that name the code: one line per frame, innermost first, as
//   "function +0xOFFSET in LIBRARY at FILE:LINE"   (file and line where debug information exists)
//   "LIBRARY+0xOFFSET"                              (no symbol covers the address)
// Code loaded from bytes has no file the dynamic loader or a debugger could read its symbols from,
// so whoever maps it registers its address range and symbols here, and its frames read as the
// module's name. The stacks of exceptions are recorded where they are thrown (ThrowStack.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

/// A function of registered code: its first address as mapped, its length and its (mangled) name.
struct CodeSymbol {
  std::uintptr_t address = 0;
  std::uintptr_t size = 0;
  std::string name;
};

/// Makes frames in [begin, end) read as `name` with `symbols`; kept until the process ends, since
/// loaded modules are never unloaded. A later region over the same addresses replaces it.
void RegisterCodeRegion(std::string name, std::uintptr_t begin, std::uintptr_t end, std::vector<CodeSymbol> symbols);

/// The text of return addresses, one line per frame.
std::string StackFramesText(std::span<void* const> frames);

/// The return addresses where the exception object at `thrown` (its most-derived address) was
/// thrown, innermost first; empty when it was not recorded (thrown before the engine was loaded,
/// made without a throw, or pushed out by many later throws).
std::vector<void*> ThrowStackOf(const void* thrown);

}  // namespace engine
