// Stacks are captured as return addresses and named only when a text is asked for, once per
// address. A stack text has one line per frame, innermost first:
//   "function in LIBRARY at FILE:LINE"     (file and line where the binary carries debug information)
//   "function +0xOFFSET in LIBRARY"        (a symbol but no line)
//   "LIBRARY+0xOFFSET"                     (no symbol covers the address)
//   "… N frames of the engine"             (what lies below the frame loop, the console's command
//                                           dispatch ("of the console") or `main` ("of the host"))
// Names are demangled and written short (`std::string`, `std::vector<int>`); the standard library's
// call plumbing (function wrappers, invoke helpers) is left out, so a frame that called through
// `std::function` is followed by the function it reached. Code loaded from bytes has no file the
// dynamic loader or a debugger could read, so whoever maps it registers its address range, its
// symbols and a descriptor of its image here, and its frames read as "module NAME".
//
// Names come from the binaries' own symbol tables and debug information only. Separate debug files
// (a distribution's debug packages) and a debug-information server are consulted only when the
// environment variable TESSERA_STACK_DEBUG_FILES is set: to a debug-file path (libdw's form,
// ":.debug:/usr/lib/debug"), or to 1 for that default path.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Export.h"

namespace engine {

/// A function of registered code: its first address as mapped, its length and its (mangled) name.
struct TESSERA_ENGINE_API CodeSymbol {
  std::uintptr_t address = 0;
  std::uintptr_t size = 0;
  std::string name;
};

/// Makes frames in [begin, end) read as "module `name`" with `symbols`; kept until the process
/// ends, since loaded modules are never unloaded. A later region over the same addresses replaces
/// it. `image`, when given, is the region's whole ELF file, loaded at `begin` (its first loadable
/// segment there) and kept readable for the life of the process; files and lines are read from it.
TESSERA_ENGINE_API void RegisterCodeRegion(std::string name, std::uintptr_t begin, std::uintptr_t end,
                                           std::vector<CodeSymbol> symbols, std::span<const std::uint8_t> image = {});

/// One named frame. `function` is demangled and shortened; empty when no symbol covers the address.
struct TESSERA_ENGINE_API StackFrame {
  std::uintptr_t address = 0;  // the return address as captured
  std::string function;
  std::string object;         // the library's file name, or "module NAME"
  std::uintptr_t offset = 0;  // from the function's start, or from the object's when there is no function
  std::string file;           // the source file's path as the debug information gives it, or empty
  int line = 0;
};

/// Names return addresses (innermost first), each looked up one byte before it, in the calling
/// instruction; an address known from an earlier call is not looked up again. For a faulting
/// instruction's own address (a crash's first frame), pass that address plus one.
TESSERA_ENGINE_API std::vector<StackFrame> ResolveFrames(std::span<void* const> returnAddresses);

/// The line of one frame, as in stack texts.
TESSERA_ENGINE_API std::string FrameLine(const StackFrame& frame);

/// The readable text of return addresses (see the top of this file), one line per shown frame.
TESSERA_ENGINE_API std::string StackFramesText(std::span<void* const> returnAddresses);

/// `name` demangled when it is a mangled C++ name (local entities and clones included), then
/// shortened: standard library spellings (`std::string`), default template arguments and clone
/// suffixes left out.
TESSERA_ENGINE_API std::string ReadableName(const std::string& name);

/// A captured stack: its return addresses, and its text, made at the first `Text()` and kept.
/// Copies share both; any thread may ask for the text.
class TESSERA_ENGINE_API StackTrace {
 public:
  StackTrace() = default;
  /// The caller's stack, less `skipFrames` frames above it; return addresses only.
  [[gnu::noinline]] static StackTrace Capture(int skipFrames = 0);
  /// A stack of addresses captured elsewhere (a throw's).
  static StackTrace Of(std::vector<void*> returnAddresses);
  /// A stack known only as text.
  static StackTrace FromText(std::string text);

  std::span<void* const> Frames() const;
  const std::string& Text() const;
  /// The text, for handlers that take a stack as text.
  operator const std::string&() const { return Text(); }  // NOLINT(google-explicit-constructor)
  bool Empty() const { return data_ == nullptr; }

 private:
  struct Data;
  std::shared_ptr<Data> data_;
};

/// The return addresses where the exception object at `thrown` (its most-derived address) was
/// thrown, innermost first; empty when it was not recorded (thrown before the engine was loaded,
/// made without a throw, or pushed out by many later throws).
TESSERA_ENGINE_API std::vector<void*> ThrowStackOf(const void* thrown);

}  // namespace engine
