// Frames are named from, in order: the regions of code loaded from bytes (their own symbol tables,
// and the line tables of the image they were loaded from), then a debugging session (elfutils'
// libdwfl) over the mapped files that frames fall in, each reported the first time one does, then
// the dynamic loader's exported symbols. The session reads each file's own symbol and line tables;
// its debug-file lookup is this file's, which finds nothing unless separate debug files are asked
// for: the standard one would inflate a distribution's debug package (tens of milliseconds for the
// C library) and open a download client with dozens of libraries behind it, for frames that are
// left out of stack texts anyway.
#include "engine/StackText.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

#include "LateLibrary.h"

// libunwind's backtrace, opened late: it caches how to step over each return address, which makes
// a capture a few nanoseconds a frame instead of the C library's hundreds. Declared here, as only
// this entry point is used and its package ships no header beside the toolchain's own unwinder.
extern "C" int unw_backtrace(void** buffer, int size);

namespace engine {
namespace {

// ---------------------------------------------------------------------------------------------
// Capture

struct Unwinder {
  decltype(&::unw_backtrace) unw_backtrace = nullptr;
};

/// Null while it is being opened by another thread (which may wait for the dynamic loader's lock,
/// held by this one while a library it opens logs from its constructor) or when it is missing.
const Unwinder* OpenUnwinder() {
#if defined(__SANITIZE_THREAD__)
  // libunwind's per-thread caches are torn down at thread exit where the thread sanitizer's own
  // teardown has gone before, and fault there; its builds take the C library's backtrace.
  return nullptr;
#endif
  enum : int { kClosed, kOpening, kOpened };
  static std::atomic<int> state{kClosed};
  static const LateLibrary<Unwinder>* library = nullptr;  // never destroyed: threads may log during exit
  int expected = kClosed;
  if (state.load(std::memory_order_acquire) == kOpened) return library->Get();
  if (state.compare_exchange_strong(expected, kOpening, std::memory_order_acquire)) {
    library = new LateLibrary<Unwinder>("libunwind.so.8", [](LateSymbols& found, Unwinder& table) {
      found.Resolve("unw_backtrace", table.unw_backtrace);
    });
    state.store(kOpened, std::memory_order_release);
    return library->Get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Names

std::string Hex(std::uintptr_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zx", static_cast<std::size_t>(value));
  return text;
}

std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string TryDemangle(const std::string& symbol) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return {};
  std::string text(demangled);
  std::free(demangled);
  return text;
}

std::string Demangle(std::string_view symbol) {
  std::string name(symbol.substr(0, symbol.find('@')));  // a versioned name: "memcpy@GLIBC_2.14"
  if (!name.starts_with("_Z")) return name;
  if (std::string text = TryDemangle(name); !text.empty()) return text;
  // A local entity, "_ZZ" + the enclosing function + "E" + the entity: this toolchain's demangler
  // does not know every entity's mangling (a lambda with template parameters), so the function is
  // named and the entity said by kind. The function ends at one of the "E"s; the first that
  // demangles is it.
  if (name.starts_with("_ZZ")) {
    for (std::size_t end = name.find('E', 3); end != std::string::npos && end + 1 < name.size();
         end = name.find('E', end + 1)) {
      if (std::string function = TryDemangle("_Z" + name.substr(3, end - 3)); !function.empty()) {
        const std::string_view entity = std::string_view(name).substr(end + 1);
        return function + (entity.find("Ul") != std::string_view::npos ? "::{lambda}" : "::{local}");
      }
    }
  }
  return name;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

/// Where the template argument list opened at `open` closes, or npos.
std::size_t MatchingClose(std::string_view text, std::size_t open) {
  int angles = 0, parens = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') ++parens;
    if (c == ')') --parens;
    if (parens > 0) continue;
    if (c == '<') ++angles;
    if (c == '>' && --angles == 0) return i;
  }
  return std::string_view::npos;
}

std::vector<std::string_view> SplitArguments(std::string_view list) {
  std::vector<std::string_view> arguments;
  int depth = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c == '<' || c == '(' || c == '{' || c == '[') ++depth;
    if (c == '>' || c == ')' || c == '}' || c == ']') --depth;
    if (c == ',' && depth == 0) {
      arguments.push_back(list.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  arguments.push_back(list.substr(begin));
  for (auto& argument : arguments) {
    while (!argument.empty() && argument.front() == ' ') argument.remove_prefix(1);
    while (!argument.empty() && argument.back() == ' ') argument.remove_suffix(1);
  }
  return arguments;
}

/// The template's name: the qualified identifier that ends `text`.
std::string_view TrailingName(std::string_view text) {
  std::size_t begin = text.size();
  while (begin > 0 && (std::isalnum(static_cast<unsigned char>(text[begin - 1])) != 0 || text[begin - 1] == '_' ||
                       text[begin - 1] == ':'))
    --begin;
  return text.substr(begin);
}

/// The arguments of `name<arguments>` without those that are the standard library's defaults.
void DropDefaultArguments(std::string_view name, std::vector<std::string>& arguments) {
  const auto last = [&](std::string_view prefix) { return !arguments.empty() && arguments.back().starts_with(prefix); };
  while (arguments.size() > 1 && (last("std::allocator<") || last("std::char_traits<") || last("std::default_delete<")))
    arguments.pop_back();
  if (arguments.empty()) return;
  const std::string first = arguments.front();
  const auto dropIf = [&](const std::string& expected) {
    if (arguments.size() > 1 && arguments.back() == expected) arguments.pop_back();
  };
  if (name == "std::map" || name == "std::multimap" || name == "std::set" || name == "std::multiset")
    dropIf("std::less<" + first + ">");
  if (name.starts_with("std::unordered_")) {
    dropIf("std::equal_to<" + first + ">");
    dropIf("std::hash<" + first + ">");
  }
  if (name == "std::span" && arguments.size() == 2 && arguments[1].starts_with("18446744073709551615"))
    arguments.pop_back();
}

/// What `name<arguments>` is usually written as ("std::string"), or empty.
std::string CommonSpelling(std::string_view name, const std::vector<std::string>& arguments) {
  if (arguments.size() != 1 || !name.starts_with("std::basic_")) return {};
  const std::string_view kind = name.substr(std::string_view("std::basic_").size());
  static constexpr std::array<std::string_view, 12> kKinds = {
      "string",        "string_view",  "ostream",  "istream",  "iostream", "ostringstream",
      "istringstream", "stringstream", "ofstream", "ifstream", "fstream",  "streambuf"};
  if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end()) return {};
  if (arguments[0] == "char") return "std::" + std::string(kind);
  if (arguments[0] == "wchar_t") return "std::w" + std::string(kind);
  return {};
}

std::string ShortenTemplates(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // "operator<", "operator<<", "operator<=>": an operator's name, not a template's arguments.
    if (c != '<' || out.ends_with("operator") || out.ends_with("operator<")) {
      out.push_back(c);
      continue;
    }
    const std::size_t close = MatchingClose(text, i);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    std::vector<std::string> arguments;
    for (const auto argument : SplitArguments(text.substr(i + 1, close - i - 1)))
      arguments.push_back(ShortenTemplates(argument));
    const std::string_view name = TrailingName(out);
    DropDefaultArguments(name, arguments);
    if (std::string common = CommonSpelling(name, arguments); !common.empty()) {
      out.resize(out.size() - name.size());
      out.append(common);
    } else {
      out.push_back('<');
      for (std::size_t a = 0; a < arguments.size(); ++a) out.append(a == 0 ? "" : ", ").append(arguments[a]);
      out.push_back('>');
    }
    i = close;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Code loaded from bytes

struct CodeRegion {
  std::string name;
  std::uintptr_t begin = 0, end = 0;
  std::vector<CodeSymbol> symbols;  // sorted by address
  std::span<const std::uint8_t> image;
};

struct Regions {
  std::shared_mutex mutex;
  std::vector<CodeRegion> list;
};

Regions& AllRegions() {
  static Regions* regions = new Regions();  // never destroyed: threads may log during exit
  return *regions;
}

/// The registered region's part of a frame; `found` is set to the region (its image has the lines).
bool DescribeRegistered(std::uintptr_t pc, StackFrame& frame, CodeRegion& found) {
  auto& regions = AllRegions();
  std::shared_lock lock(regions.mutex);
  for (auto region = regions.list.rbegin(); region != regions.list.rend(); ++region) {
    if (pc < region->begin || pc >= region->end) continue;
    frame.object = "module " + region->name;
    found = {region->name, region->begin, region->end, {}, region->image};
    const auto& symbols = region->symbols;
    auto after = std::upper_bound(symbols.begin(), symbols.end(), pc,
                                  [](std::uintptr_t at, const CodeSymbol& symbol) { return at < symbol.address; });
    if (after != symbols.begin()) {
      const CodeSymbol& symbol = *std::prev(after);
      if (pc < symbol.address + std::max<std::uintptr_t>(symbol.size, 1)) {
        frame.function = ReadableName(symbol.name);
        frame.offset = pc + 1 - symbol.address;
        return true;
      }
    }
    frame.offset = pc + 1 - region->begin;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The debugging session

/// elfutils' libdw, opened the first time a frame is named: programs that never write a stack text
/// (most of the host's subcommands) start without it and the libraries it pulls in. None when it
/// cannot be opened; frames are then named from the dynamic loader's symbols alone.
// The entry points as a table, laid out by hand.
// clang-format off
#define TESSERA_LIBDW_ENTRY_POINTS(X)                                                                        \
  X(dwfl_begin) X(dwfl_end) X(dwfl_report_begin_add) X(dwfl_report_end) X(dwfl_report_elf)                 \
  X(dwfl_standard_find_debuginfo) X(dwfl_addrmodule) X(dwfl_module_addrinfo) X(dwfl_module_getsrc)         \
  X(dwfl_lineinfo) X(dwfl_report_module) X(dwfl_module_info) X(elf_memory)
// clang-format on

struct Libdw {
  TESSERA_LIBDW_ENTRY_POINTS(TESSERA_LATE_FIELD)
};

/// Null too while another thread is opening it, for the reason OpenUnwinder gives.
const Libdw* OpenLibdw() {
  enum : int { kClosed, kOpening, kOpened };
  static std::atomic<int> state{kClosed};
  static const LateLibrary<Libdw>* library = nullptr;  // never destroyed: threads may log during exit
  int expected = kClosed;
  if (state.compare_exchange_strong(expected, kOpening, std::memory_order_acquire)) {
    library = new LateLibrary<Libdw>(
        "libdw.so.1", [](LateSymbols& found, Libdw& table) { TESSERA_LIBDW_ENTRY_POINTS(TESSERA_LATE_RESOLVE) });
    state.store(kOpened, std::memory_order_release);
  } else if (state.load(std::memory_order_acquire) != kOpened) {
    return nullptr;
  }
  return library->Get();
}

#undef TESSERA_LIBDW_ENTRY_POINTS

/// The debug-file path asked for with TESSERA_STACK_DEBUG_FILES, or null: none is looked for.
char* AskedDebugPath() {
  static char* path = []() -> char* {
    const char* asked = std::getenv("TESSERA_STACK_DEBUG_FILES");
    if (asked == nullptr || *asked == '\0') return nullptr;
    static std::string kept = std::strcmp(asked, "1") == 0 ? ":.debug:/usr/lib/debug" : asked;
    return kept.data();
  }();
  return path;
}

const Libdw* sessionLibdw = nullptr;  // set before the session's first callback can run

/// The ELF of a region of code loaded from bytes, from its image in memory; none for anything else
/// (files are reported with their paths and never asked for).
int FindImage(Dwfl_Module*, void** userData, const char*, Dwarf_Addr, char**, Elf** elf) {
  const auto* image = userData != nullptr ? static_cast<const std::span<const std::uint8_t>*>(*userData) : nullptr;
  if (image != nullptr && !image->empty()) {
    // Read only: the image is a private mapping that the region's loader gave for this.
    *elf = sessionLibdw->elf_memory(reinterpret_cast<char*>(const_cast<std::uint8_t*>(image->data())), image->size());
  }
  return -1;
}

int FindDebugFile(Dwfl_Module* module, void** userData, const char* name, Dwarf_Addr base, const char* file,
                  const char* debugLink, GElf_Word crc, char** found) {
  if (AskedDebugPath() == nullptr) return -1;
  return sessionLibdw->dwfl_standard_find_debuginfo(module, userData, name, base, file, debugLink, crc, found);
}

/// The program's own file: the loader names it with an empty string.
const std::string& ProgramPath() {
  static const std::string path = [] {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
  }();
  return path;
}

/// One debugging session over the process. Used under its mutex only: libdwfl is not thread-safe.
class ProcessSymbols {
 public:
  /// Names `pc` in a mapped file (function, library, offset, file and line).
  /// `at` is the calling instruction, `pc` its address.
  bool Describe(const void* at, StackFrame& frame) {
    const auto pc = reinterpret_cast<std::uintptr_t>(at);
    std::unique_lock lock(mutex_, std::defer_lock);
    Dwfl_Module* module = Open(lock) ? ModuleOfFile(at) : nullptr;
    if (module == nullptr) return false;
    GElf_Off offset = 0;
    GElf_Sym symbol{};
    Dwarf_Addr base = 0;
    const char* file = nullptr;
    const char* name = dw_->dwfl_module_addrinfo(module, pc, &offset, &symbol, nullptr, nullptr, nullptr);
    file = ObjectName(at);
    frame.object = file;
    if (name == nullptr) {
      // No table the session reads covers it; the loader's exported symbols may.
      Dl_info info{};
      if (::dladdr(at, &info) != 0) {
        base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        if (info.dli_sname != nullptr) {
          frame.function = ReadableName(info.dli_sname);
          base = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        }
      }
      frame.offset = pc + 1 - base;
    } else {
      frame.function = ReadableName(name);
      frame.offset = offset + 1;
    }
    ReadLine(module, pc, frame);
    return true;
  }

  /// Adds the file and line of `pc` in a region of code loaded from bytes, from its image.
  void DescribeLine(std::uintptr_t pc, const CodeRegion& region, StackFrame& frame) {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (region.image.empty() || !Open(lock)) return;
    Dwfl_Module* module = dw_->dwfl_addrmodule(dwfl_, pc);
    if (module == nullptr && reported_.insert("image@" + std::to_string(region.begin)).second) {
      dw_->dwfl_report_begin_add(dwfl_);
      module = dw_->dwfl_report_module(dwfl_, region.name.c_str(), region.begin, region.end);
      dw_->dwfl_report_end(dwfl_, nullptr, nullptr);
      // The image reaches FindImage through the module's own slot; the registry keeps it alive.
      if (module != nullptr) {
        void** slot = nullptr;
        dw_->dwfl_module_info(module, &slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        images_.push_back(std::make_unique<std::span<const std::uint8_t>>(region.image));
        if (slot != nullptr) *slot = images_.back().get();
      }
    }
    if (module != nullptr) ReadLine(module, pc, frame);
  }

 private:
  bool Open(std::unique_lock<std::mutex>& lock) {
    const Libdw* opened = OpenLibdw();  // before the lock, for the reason OpenLibdw gives
    if (opened == nullptr) return false;
    lock.lock();
    if (dwfl_ == nullptr) {
      dw_ = sessionLibdw = opened;
      callbacks_.find_elf = FindImage;
      callbacks_.find_debuginfo = FindDebugFile;
      callbacks_.debuginfo_path = &debugPath_;
      debugPath_ = AskedDebugPath();
      dwfl_ = dw_->dwfl_begin(&callbacks_);
    }
    return dwfl_ != nullptr;
  }

  /// The library's file name for `pc`'s object.
  static const char* ObjectName(const void* at) {
    Dl_info info{};
    if (::dladdr(at, &info) == 0 || info.dli_fname == nullptr) return "?";
    const char* name = info.dli_fname;
    if (*name == '\0') name = ProgramPath().c_str();
    const char* slash = std::strrchr(name, '/');
    return slash != nullptr ? slash + 1 : name;
  }

  /// The session's module for the mapped file `pc` lies in, reported the first time one is asked for.
  Dwfl_Module* ModuleOfFile(const void* at) {
    const auto pc = reinterpret_cast<std::uintptr_t>(at);
    if (Dwfl_Module* known = dw_->dwfl_addrmodule(dwfl_, pc)) return known;
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(at, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) return nullptr;
    std::string path = map->l_name != nullptr ? map->l_name : "";
    if (path.empty()) path = ProgramPath();
    // A file tried once and refused (the vDSO, a descriptor's path) is not tried again.
    if (path.empty() || path.front() != '/' || path.starts_with("/proc/") ||
        !reported_.insert(path + "@" + std::to_string(map->l_addr)).second)
      return nullptr;
    dw_->dwfl_report_begin_add(dwfl_);
    dw_->dwfl_report_elf(dwfl_, std::string(BaseName(path)).c_str(), path.c_str(), -1, map->l_addr, true);
    dw_->dwfl_report_end(dwfl_, nullptr, nullptr);
    return dw_->dwfl_addrmodule(dwfl_, pc);
  }

  void ReadLine(Dwfl_Module* module, std::uintptr_t pc, StackFrame& frame) {
    Dwfl_Line* source = dw_->dwfl_module_getsrc(module, pc);
    if (source == nullptr) return;
    int lineNumber = 0;
    const char* path = dw_->dwfl_lineinfo(source, nullptr, &lineNumber, nullptr, nullptr, nullptr);
    if (path == nullptr || lineNumber <= 0) return;
    frame.file = path;
    frame.line = lineNumber;
  }

  std::mutex mutex_;
  char* debugPath_ = nullptr;
  const Libdw* dw_ = nullptr;
  Dwfl_Callbacks callbacks_{};
  Dwfl* dwfl_ = nullptr;
  std::set<std::string> reported_;
  std::vector<std::unique_ptr<std::span<const std::uint8_t>>> images_;
};

ProcessSymbols& Process() {
  static ProcessSymbols* symbols = new ProcessSymbols();  // never destroyed: threads may log during exit
  return *symbols;
}

StackFrame DescribeUncached(const void* returnAddress) {
  const auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
  // A return address is the instruction after the call; the call itself is one byte before it.
  const std::uintptr_t pc = address - 1;
  StackFrame frame;
  frame.address = address;
  CodeRegion region;
  if (DescribeRegistered(pc, frame, region)) {
    Process().DescribeLine(pc, region, frame);
    return frame;
  }
  if (Process().Describe(static_cast<const char*>(returnAddress) - 1, frame)) return frame;
  Dl_info info{};
  if (::dladdr(returnAddress, &info) == 0) return frame;
  frame.object = BaseName(info.dli_fname != nullptr ? info.dli_fname : "?");
  if (info.dli_sname != nullptr) {
    frame.function = ReadableName(info.dli_sname);
    frame.offset = address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  } else {
    frame.offset = address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  return frame;
}

/// Frames already named, by return address: the same places log again and again. Emptied when a
/// code region is registered.
struct NamedFrames {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, StackFrame> frames;
};

NamedFrames& Named() {
  static NamedFrames* named = new NamedFrames();  // never destroyed: threads may log during exit
  return *named;
}

// ---------------------------------------------------------------------------------------------
// Stack texts

/// Where the function's own name starts: after the return type that a template's name carries.
std::string_view OwnName(std::string_view function) {
  int depth = 0;
  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < function.size(); ++i) {
    const char c = function[i];
    if (function.substr(i).starts_with("(anonymous namespace)")) {
      i += std::string_view("(anonymous namespace)").size() - 1;
      continue;
    }
    if (function.substr(i).starts_with("operator")) break;
    if (c == '<' || c == '{' || c == '[') ++depth;
    if (c == '>' || c == '}' || c == ']') --depth;
    if (depth == 0 && c == '(') break;
    if (depth == 0 && c == ' ') nameStart = i + 1;
  }
  return function.substr(nameStart);
}

/// The standard library's call plumbing, and the runtime's invoker of a module's methods: frames a
/// call passes through on its way from the caller to the function it names.
bool IsPlumbing(const StackFrame& frame) {
  static constexpr std::array<std::string_view, 13> kPlumbing = {"std::__invoke",
                                                                 "std::invoke",
                                                                 "std::_Function_handler<",
                                                                 "std::function<",
                                                                 "std::_Bind",
                                                                 "std::__detail::__variant::",
                                                                 "std::thread::_State_impl<",
                                                                 "std::thread::_Invoker<",
                                                                 "std::_Mem_fn",
                                                                 "std::__future_base::",
                                                                 "std::__once_call",
                                                                 "std::call_once",
                                                                 "runtime::detail::FunctionTraits<"};
  const std::string_view name = OwnName(frame.function);
  return std::any_of(kPlumbing.begin(), kPlumbing.end(), [&](std::string_view p) { return name.starts_with(p); });
}

/// What a plumbing frame calls: the last argument of its first template ("std::_Function_handler<
/// R (A), Lambda>::_M_invoke(...)" calls Lambda), or the frame's own name when it has none.
std::string CalleeOf(const std::string& function) {
  const std::string_view name = OwnName(function);
  const std::size_t open = name.find('<');
  const std::size_t close = open == std::string_view::npos ? open : MatchingClose(name, open);
  if (close == std::string_view::npos) return function;
  std::string callee(SplitArguments(name.substr(open + 1, close - open - 1)).back());
  while (callee.ends_with('&')) callee.pop_back();
  if (callee.starts_with("std::tuple<")) return CalleeOf(callee);  // std::thread's: the callable first
  return callee;
}

/// Where the shown frames end: the first frame of what lies below the code that logged.
struct Cut {
  std::size_t at;
  const char* owner;
};

Cut FindCut(const std::vector<StackFrame>& frames) {
  // The first frame is always shown: a call made as a function's last act replaces its frame, so
  // the code that logged may itself be the frame loop or `main`.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const std::string_view name = OwnName(frames[i].function);
    if (name.starts_with("Zelvane::Debuger::Console::EvalInputString(")) return {i, "console"};
    if (name == "main") return {i, "host"};
    if (name.starts_with("engine::Engine::Step(")) {
      // The frame loop's own calls down to the component it reached go with it; the first frame stays.
      std::size_t at = i;
      while (at > 1 && frames[at - 1].object == frames[i].object) --at;
      return {at, "engine"};
    }
  }
  return {frames.size(), nullptr};
}

/// A coroutine's body, "F(F()::_Z...Frame*) [clone .actor]", as "F() (resumed)".
bool NameCoroutine(std::string& text) {
  if (text.find(" [clone .actor]") == std::string::npos && text.find(" [clone .destroy]") == std::string::npos)
    return false;
  const std::size_t frame = text.find("::_Z");
  for (std::size_t open = text.find('('); open != std::string::npos && open < frame; open = text.find('(', open + 1)) {
    if (std::string_view(text).substr(open + 1).starts_with(std::string_view(text).substr(0, open))) {
      text = text.substr(open + 1, frame - open - 1) + " (resumed)";
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ReadableName(const std::string& name) {
  std::string text = Demangle(name);
  NameCoroutine(text);
  ReplaceAll(text, "std::__cxx11::", "std::");
  ReplaceAll(text, "[abi:cxx11]", "");
  ReplaceAll(text, "[abi:internal]", "");  // the internal export mark's (src/InternalExport.h)
  ReplaceAll(text, "decltype(nullptr)", "std::nullptr_t");
  for (std::size_t clone = text.find(" [clone "); clone != std::string::npos; clone = text.find(" [clone ")) {
    const std::size_t end = text.find(']', clone);
    text.erase(clone, end == std::string::npos ? std::string::npos : end + 1 - clone);
  }
  return ShortenTemplates(text);
}

void RegisterCodeRegion(std::string name, std::uintptr_t begin, std::uintptr_t end, std::vector<CodeSymbol> symbols,
                        std::span<const std::uint8_t> image) {
  std::sort(symbols.begin(), symbols.end(),
            [](const CodeSymbol& a, const CodeSymbol& b) { return a.address < b.address; });
  auto& regions = AllRegions();
  std::unique_lock lock(regions.mutex);
  std::erase_if(regions.list, [&](const CodeRegion& region) { return region.begin < end && begin < region.end; });
  regions.list.push_back({std::move(name), begin, end, std::move(symbols), image});
  lock.unlock();
  auto& named = Named();
  std::lock_guard forget(named.mutex);
  named.frames.clear();
}

std::vector<StackFrame> ResolveFrames(std::span<void* const> returnAddresses) {
  std::vector<StackFrame> frames;
  frames.reserve(returnAddresses.size());
  auto& named = Named();
  for (void* frame : returnAddresses) {
    const auto address = reinterpret_cast<std::uintptr_t>(frame);
    {
      std::lock_guard lock(named.mutex);
      if (auto known = named.frames.find(address); known != named.frames.end()) {
        frames.push_back(known->second);
        continue;
      }
    }
    frames.push_back(DescribeUncached(frame));
    std::lock_guard lock(named.mutex);
    if (named.frames.size() >= 16384) named.frames.clear();
    named.frames.emplace(address, frames.back());
  }
  return frames;
}

std::string FrameLine(const StackFrame& frame) {
  if (frame.object.empty()) return "?" + Hex(frame.address);
  if (frame.function.empty()) return frame.object + "+" + Hex(frame.offset);
  if (frame.line > 0) {
    return frame.function + " in " + frame.object + " at " + std::string(BaseName(frame.file)) + ":" +
           std::to_string(frame.line);
  }
  return frame.function + " +" + Hex(frame.offset) + " in " + frame.object;
}

std::string StackFramesText(std::span<void* const> returnAddresses) {
  const std::vector<StackFrame> frames = ResolveFrames(returnAddresses);
  const Cut cut = FindCut(frames);
  std::string text;
  for (std::size_t i = 0; i < cut.at; ++i) {
    if (!IsPlumbing(frames[i])) {
      text.append(FrameLine(frames[i])).push_back('\n');
    } else if (!frames[i].file.empty() && frames[i].file.find("/c++/") == std::string::npos &&
               OwnName(frames[i].function).starts_with("std::")) {
      // The function called through the plumbing was built into it (a lambda): the line is its own.
      StackFrame reached = frames[i];
      reached.function = CalleeOf(frames[i].function);
      if (reached.function.find(" (") == std::string::npos)  // a callable's name, not a function's type
        text.append(FrameLine(reached)).push_back('\n');
    }
  }
  if (cut.owner != nullptr) {
    const std::size_t left = frames.size() - cut.at;
    text.append("… ").append(std::to_string(left)).append(left == 1 ? " frame of the " : " frames of the ");
    text.append(cut.owner).push_back('\n');
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// StackTrace

struct StackTrace::Data {
  std::vector<void*> frames;
  std::once_flag made;
  std::string text;
};

namespace {

constexpr int kMaxFrames = 64;

/// The stacks this thread captured lately, by the return addresses its frame-pointer chain gives.
/// Walking that chain costs a nanosecond or two a frame, but it skips the frames of code built
/// without frame pointers (the C library, a module built without them), and it may read on into
/// what is not a frame below them. So the first capture of a chain unwinds properly (from the
/// binaries' unwind tables, several times slower) and the result is kept for that chain; a chain
/// seen again reuses it, text included. Two stacks can share a chain only where they differ in a
/// frame without a frame pointer, called from the same place in a frame with one.
struct RecentStacks {
  struct Slot {
    std::array<void*, kMaxFrames> chain{};
    int length = -1;
    int skipped = 0;
    StackTrace stack;
  };
  std::uintptr_t stackLow = 0, stackTop = 0;  // this thread's stack: frames are walked only inside it
  std::array<Slot, 64> slots{};
};

// Initial-exec: the engine is loaded with the program, and this is read on every log call.
[[gnu::tls_model("initial-exec")]] thread_local std::unique_ptr<RecentStacks> recent;

RecentStacks& Recent() {
  if (recent == nullptr) {
    recent = std::make_unique<RecentStacks>();
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
      void* low = nullptr;
      std::size_t size = 0;
      if (::pthread_attr_getstack(&attributes, &low, &size) == 0) {
        recent->stackLow = reinterpret_cast<std::uintptr_t>(low);
        recent->stackTop = recent->stackLow + size;
      }
      ::pthread_attr_destroy(&attributes);
    }
  }
  return *recent;
}

/// The return addresses of the frame-pointer chain from `frame` up, within this thread's stack.
[[gnu::always_inline]] inline int WalkChain(void** frame, std::uintptr_t stackTop, std::array<void*, kMaxFrames>& out) {
  int count = 0;
  while (count < kMaxFrames) {
    const auto at = reinterpret_cast<std::uintptr_t>(frame);
    if (at % sizeof(void*) != 0 || at + 2 * sizeof(void*) > stackTop || frame[1] == nullptr) break;
    out[count++] = frame[1];
    auto** next = static_cast<void**>(frame[0]);
    if (next <= frame) break;  // frames lie ever higher: anything else is not one
    frame = next;
  }
  return count;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kBacktraceInterceptorFrames = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kBacktraceInterceptorFrames = 1;
#else
constexpr int kBacktraceInterceptorFrames = 0;
#endif
#else
constexpr int kBacktraceInterceptorFrames = 0;
#endif

}  // namespace

StackTrace StackTrace::Capture(int skipFrames) {
  skipFrames = std::max(skipFrames, 0);
  RecentStacks& recent = Recent();
  std::array<void*, kMaxFrames> chain;
  // Starts at this function's caller, as the unwinder below starts at this function. Only on the
  // thread's own stack (not a signal's or a coroutine library's), where everything from this frame
  // up to the stack's end is mapped, so that no read of the walk can fault.
  void* const start = __builtin_frame_address(0);
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  const int length =
      at >= recent.stackLow && at < recent.stackTop ? WalkChain(static_cast<void**>(start), recent.stackTop, chain) : 0;
  std::uintptr_t hash = static_cast<std::uintptr_t>(length * kMaxFrames + skipFrames) * 0x9E3779B97F4A7C15u;
  for (int i = 0; i < length; ++i) hash = (hash ^ reinterpret_cast<std::uintptr_t>(chain[i])) * 0x100000001B3u;
  RecentStacks::Slot& slot = recent.slots[(hash >> 20) % recent.slots.size()];
  if (length > 0 && slot.length == length && slot.skipped == skipFrames &&
      std::equal(chain.begin(), chain.begin() + length, slot.chain.begin()))
    return slot.stack;
  std::array<void*, kMaxFrames> frames{};
  const Unwinder* unwinder = OpenUnwinder();
  const int count =
      unwinder != nullptr ? unwinder->unw_backtrace(frames.data(), kMaxFrames) : ::backtrace(frames.data(), kMaxFrames);
  // This function's own frame, and under a sanitizer the C library's backtrace also counts the
  // runtime's interceptor of it.
  const int own = unwinder != nullptr ? 1 : 1 + kBacktraceInterceptorFrames;
  const int first = std::min(own + skipFrames, std::max(count, 0));
  StackTrace stack = Of(std::vector<void*>(frames.begin() + first, frames.begin() + std::max(count, 0)));
  if (length > 0) {
    slot.chain = chain;
    slot.length = length;
    slot.skipped = skipFrames;
    slot.stack = stack;
  }
  return stack;
}

StackTrace StackTrace::Of(std::vector<void*> returnAddresses) {
  StackTrace stack;
  stack.data_ = std::make_shared<Data>();
  stack.data_->frames = std::move(returnAddresses);
  return stack;
}

StackTrace StackTrace::FromText(std::string text) {
  StackTrace stack;
  stack.data_ = std::make_shared<Data>();
  std::call_once(stack.data_->made, [&] { stack.data_->text = std::move(text); });
  return stack;
}

std::span<void* const> StackTrace::Frames() const {
  return data_ != nullptr ? std::span<void* const>(data_->frames) : std::span<void* const>();
}

const std::string& StackTrace::Text() const {
  static const std::string kNone;
  if (data_ == nullptr) return kNone;
  std::call_once(data_->made, [this] { data_->text = StackFramesText(data_->frames); });
  return data_->text;
}

}  // namespace engine
