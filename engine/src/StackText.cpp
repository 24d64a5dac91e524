// Frames are named from, in order: the regions of code loaded from bytes (their own symbol tables),
// then the debugging session over the process's mapped files (elfutils' libdwfl: full symbol tables
// and DWARF line tables where the files carry them), then the dynamic loader's exported symbols.
#include "engine/StackText.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

#include "LateLibrary.h"

namespace engine {
namespace {

struct CodeRegion {
  std::string name;
  std::uintptr_t begin = 0, end = 0;
  std::vector<CodeSymbol> symbols;  // sorted by address
};

struct Regions {
  std::shared_mutex mutex;
  std::vector<CodeRegion> list;
};

Regions& AllRegions() {
  static Regions* regions = new Regions();  // never destroyed: threads may log during exit
  return *regions;
}

std::string Demangle(const char* symbol) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return symbol;
  std::string text(demangled);
  std::free(demangled);
  return text;
}

std::string Hex(std::uintptr_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zx", static_cast<std::size_t>(value));
  return text;
}

std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// `pc` is an address inside the calling instruction (a return address less one).
bool DescribeRegistered(std::uintptr_t pc, std::string& line) {
  auto& regions = AllRegions();
  std::shared_lock lock(regions.mutex);
  for (auto region = regions.list.rbegin(); region != regions.list.rend(); ++region) {
    if (pc < region->begin || pc >= region->end) continue;
    const auto& symbols = region->symbols;
    auto after = std::upper_bound(symbols.begin(), symbols.end(), pc,
                                  [](std::uintptr_t at, const CodeSymbol& symbol) { return at < symbol.address; });
    if (after != symbols.begin()) {
      const CodeSymbol& symbol = *std::prev(after);
      if (pc < symbol.address + std::max<std::uintptr_t>(symbol.size, 1)) {
        line = Demangle(symbol.name.c_str()) + " +" + Hex(pc + 1 - symbol.address) + " in module " + region->name;
        return true;
      }
    }
    line = region->name + "+" + Hex(pc + 1 - region->begin);
    return true;
  }
  return false;
}

/// elfutils' libdw, opened the first time a frame is named: programs that never write a stack text
/// (most of the host's subcommands) start without it and the libraries it pulls in. None when it
/// cannot be opened; frames are then named from the dynamic loader's symbols alone.
// The entry points as a table, laid out by hand.
// clang-format off
#define TESSERA_LIBDW_ENTRY_POINTS(X)                                                                        \
  X(dwfl_begin) X(dwfl_end) X(dwfl_report_begin) X(dwfl_report_begin_add) X(dwfl_report_end)               \
  X(dwfl_linux_proc_report) X(dwfl_linux_proc_find_elf) X(dwfl_standard_find_debuginfo) X(dwfl_addrmodule) \
  X(dwfl_module_info) X(dwfl_module_addrinfo) X(dwfl_module_getsrc) X(dwfl_lineinfo)
// clang-format on

struct Libdw {
  TESSERA_LIBDW_ENTRY_POINTS(TESSERA_LATE_FIELD)
};

/// Null too while another thread is opening it: that thread may be waiting for the dynamic loader's
/// lock, held by this one while a library it opens logs from its constructor, so nobody waits here.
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

/// One debugging session over the process, reported again when an address lies in no file it knows
/// (a library opened since). Used under its mutex only: libdwfl is not thread-safe.
class ProcessSymbols {
 public:
  ~ProcessSymbols() {
    if (dwfl_ != nullptr) dw_->dwfl_end(dwfl_);
  }

  bool Describe(std::uintptr_t pc, std::string& line) {
    const Libdw* opened = OpenLibdw();  // before the lock, for the same reason
    if (opened == nullptr) return false;
    std::lock_guard lock(mutex_);
    if (dw_ == nullptr) {
      dw_ = opened;
      callbacks_ = {dw_->dwfl_linux_proc_find_elf, dw_->dwfl_standard_find_debuginfo, nullptr, &debugPath_};
    }
    Dwfl_Module* module = Find(pc);
    // Code in no mapped file (a virtual machine's generated code) must not cost a report per frame.
    if (module == nullptr && LoadedObjectCount() != reportedObjects_ && Report()) module = Find(pc);
    if (module == nullptr) return false;
    Dwarf_Addr base = 0;
    const char* file = dw_->dwfl_module_info(module, nullptr, &base, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::string library(BaseName(file != nullptr ? file : "?"));
    GElf_Off offset = 0;
    GElf_Sym symbol{};
    const char* name = dw_->dwfl_module_addrinfo(module, pc, &offset, &symbol, nullptr, nullptr, nullptr);
    if (name == nullptr) {
      line = library + "+" + Hex(pc + 1 - base);
      return true;
    }
    line = Demangle(name) + " +" + Hex(offset + 1) + " in " + library;
    if (Dwfl_Line* source = dw_->dwfl_module_getsrc(module, pc)) {
      int lineNumber = 0;
      if (const char* path = dw_->dwfl_lineinfo(source, nullptr, &lineNumber, nullptr, nullptr, nullptr);
          path != nullptr && lineNumber > 0)
        line.append(" at ").append(BaseName(path)).append(":").append(std::to_string(lineNumber));
    }
    return true;
  }

 private:
  Dwfl_Module* Find(std::uintptr_t pc) {
    if (dwfl_ == nullptr && !Report()) return nullptr;
    return dw_->dwfl_addrmodule(dwfl_, pc);
  }

  static std::size_t LoadedObjectCount() {
    std::size_t count = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info*, std::size_t, void* counted) { return ++*static_cast<std::size_t*>(counted), 0; }, &count);
    return count;
  }

  bool Report() {
    reportedObjects_ = LoadedObjectCount();
    if (dwfl_ == nullptr) {
      dwfl_ = dw_->dwfl_begin(&callbacks_);
      if (dwfl_ == nullptr) return false;
      dw_->dwfl_report_begin(dwfl_);
    } else {
      dw_->dwfl_report_begin_add(dwfl_);
    }
    const bool reported = dw_->dwfl_linux_proc_report(dwfl_, ::getpid()) == 0;
    dw_->dwfl_report_end(dwfl_, nullptr, nullptr);
    return reported;
  }

  std::mutex mutex_;
  char* debugPath_ = nullptr;
  const Libdw* dw_ = nullptr;
  Dwfl_Callbacks callbacks_{};
  Dwfl* dwfl_ = nullptr;
  std::size_t reportedObjects_ = 0;
};

ProcessSymbols& Process() {
  static ProcessSymbols* symbols = new ProcessSymbols();  // never destroyed: threads may log during exit
  return *symbols;
}

/// Lines already worked out, by return address: the same places log again and again, and naming a
/// frame may read a library's symbol and line tables. Emptied when a code region is registered.
struct DescribedFrames {
  std::mutex mutex;
  std::unordered_map<void*, std::string> lines;
};

DescribedFrames& Described() {
  static DescribedFrames* described = new DescribedFrames();  // never destroyed: threads may log during exit
  return *described;
}

std::string DescribeFrameUncached(void* frame) {
  // A return address is the instruction after the call; the call itself is one byte before it.
  const auto pc = reinterpret_cast<std::uintptr_t>(frame) - 1;
  std::string line;
  if (DescribeRegistered(pc, line) || Process().Describe(pc, line)) return line;
  Dl_info info{};
  if (::dladdr(frame, &info) == 0) return "?";
  const std::string library(BaseName(info.dli_fname != nullptr ? info.dli_fname : "?"));
  if (info.dli_sname != nullptr)
    return Demangle(info.dli_sname) + " +" + Hex(pc + 1 - reinterpret_cast<std::uintptr_t>(info.dli_saddr)) + " in " +
           library;
  return library + "+" + Hex(pc + 1 - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
}

std::string DescribeFrame(void* frame) {
  auto& described = Described();
  {
    std::lock_guard lock(described.mutex);
    if (auto known = described.lines.find(frame); known != described.lines.end()) return known->second;
  }
  std::string line = DescribeFrameUncached(frame);
  std::lock_guard lock(described.mutex);
  if (described.lines.size() >= 4096) described.lines.clear();
  return described.lines.emplace(frame, std::move(line)).first->second;
}

}  // namespace

void RegisterCodeRegion(std::string name, std::uintptr_t begin, std::uintptr_t end, std::vector<CodeSymbol> symbols) {
  std::sort(symbols.begin(), symbols.end(),
            [](const CodeSymbol& a, const CodeSymbol& b) { return a.address < b.address; });
  auto& regions = AllRegions();
  std::unique_lock lock(regions.mutex);
  std::erase_if(regions.list, [&](const CodeRegion& region) { return region.begin < end && begin < region.end; });
  regions.list.push_back({std::move(name), begin, end, std::move(symbols)});
  lock.unlock();
  auto& described = Described();
  std::lock_guard forget(described.mutex);
  described.lines.clear();
}

std::string StackFramesText(std::span<void* const> frames) {
  std::string text;
  for (void* frame : frames) text.append(DescribeFrame(frame)).push_back('\n');
  return text;
}

}  // namespace engine
