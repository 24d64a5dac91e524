/*
 * Turns the raw report files that a crashed run left behind into readable ones, and lists or
 * describes them later. At boot, files left open by dead runs are renamed first, then each raw
 * report is parsed, its addresses are turned into stack lines and a summary, and the text is
 * written back with those results appended, so that later reads need no naming. Naming leans on
 * copies of modules loaded from bytes, which a load hook stores by build key while the game runs.
 * Boot ties this together: past reports first, then the handler, the copies' folder and the hook.
 */
#include "Main/CrashReports.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "Debuger/Console.h"
#include "Main/AMComm/Crc32.h"
#include "Main/CrashHandler.h"
#include "Main/ShellInfo.h"
#include "engine/App.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/StackText.h"
#include "runtime/ModuleSymbols.h"
#include "runtime/Runtime.h"

namespace Main::Crash {
namespace {

// 1 MiB. ReadPrefix reads no further, so a longer file loses its tail, and with it possibly the
// "end" line that marks a report complete.
constexpr std::size_t kMaxReportBytes = std::size_t{1} << 20;
// Counts only copies that no report refers to; those a report needs are kept on top of these.
constexpr std::size_t kNewestModuleCopies = 4;
// A report's first line must equal this exactly, or ParseReport reads nothing more of the file. It
// also stands in for the raw text when a damaged file is kept.
constexpr std::string_view kHead = "tessera crash report 1";

std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The longest result for a 64-bit value is "0x", 16 digits and the terminator, 19 characters, so
// the buffer has room.
std::string Hex(std::uintptr_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zx", static_cast<std::size_t>(value));
  return text;
}

// Takes only text that is "0x" and digits to its end: "0x1f" gives 31, while "0x", "1f" and "0x1g"
// give nothing, as does a value too large for the type. The prefix is skipped by hand because
// from_chars does not accept it.
std::optional<std::uintptr_t> ParseHex(std::string_view text) {
  if (text.size() < 3 || text.substr(0, 2) != "0x") return std::nullopt;
  std::uintptr_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The whole text must be one number that fits T: "12" parses, while "", "12x", " 12" and an
// overflowing value give nothing.
template <class T>
std::optional<T> ParseDecimal(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// The next space-separated word of `rest`, which loses it.
std::string_view Word(std::string_view& rest) {
  const auto space = rest.find(' ');
  const std::string_view word = rest.substr(0, space);
  // Exactly one space is dropped, so "812 main loop" gives "812" and leaves "main loop", and a
  // doubled space gives an empty word next. Without a space the whole text is the word and `rest`
  // becomes empty.
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  return word;
}

// A C++ type name such as "St13runtime_error" becomes "std::runtime_error"; a name that does not
// demangle comes back as it was. The demangler allocates its result with malloc, hence the free.
std::string Demangled(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) return name;
  std::string demangled(text);
  std::free(text);
  return demangled;
}

// A time whose year does not fit the calendar fields is given as its plain count of seconds.
std::string UtcText(long long seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::gmtime_r(&time, &parts) == nullptr) return std::to_string(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// ---- Naming frames -------------------------------------------------------------------------------

/// Where each module image kept for naming is mapped in this process, by build id: address space
/// reserved and never touched, so that the engine's stack texts know the image's frames there.
std::mutex imagesLock;
// Guarded by imagesLock. Entries are never removed, because the mappings behind them stay for the
// life of the process.
std::map<std::string, std::uintptr_t> namedImages;

// Gives the address in this process that stands for the module's load address, or nothing when no
// usable copy is kept. The lock is held from the lookup to the insertion, so two threads cannot
// map the same build twice. Failures are not remembered: the next frame of that module tries the
// file again.
std::optional<std::uintptr_t> NamedImage(const Report::Module& module, const std::filesystem::path& folder) {
  // A report writes "-" where there is no build id, and without one there is no file name to look
  // for.
  if (module.buildId.empty() || module.buildId == "-") return std::nullopt;
  std::lock_guard lock(imagesLock);
  if (auto known = namedImages.find(module.buildId); known != namedImages.end()) return known->second;
  // The copy is mapped for good: stack texts read the image's lines from it whenever they are asked.
  const std::filesystem::path copy = folder / "modules" / (module.buildId + ".so");
  const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat facts {};
  // mmap refuses a length of zero, so an empty file counts as a failure here along with one that
  // cannot be examined.
  void* mapped = ::fstat(fd, &facts) == 0 && facts.st_size > 0
                     ? ::mmap(nullptr, static_cast<std::size_t>(facts.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                     : MAP_FAILED;
  ::close(fd);
  if (mapped == MAP_FAILED) return std::nullopt;
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(mapped),
                                            static_cast<std::size_t>(facts.st_size));
  const runtime::ImageExtent extent = runtime::LoadedExtent(bytes);
  // The reservation runs from offset 0 to the extent's end, not from its begin, so that base plus
  // an offset from the load address lands in it. PROT_NONE and MAP_NORESERVE make it cost address
  // space, not memory; holding it keeps other mappings from taking these addresses.
  void* reserved = extent.end > extent.begin
                       ? ::mmap(nullptr, extent.end, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                       : MAP_FAILED;
  // Without a reservation nothing refers to the copy's bytes yet, so this is the last point where
  // they can be unmapped.
  if (reserved == MAP_FAILED) {
    ::munmap(mapped, bytes.size());
    return std::nullopt;
  }
  const auto base = reinterpret_cast<std::uintptr_t>(reserved);
  // From here on ResolveFrames, called through LineOf, can name addresses counted from `base`.
  runtime::NameImageCode(module.name, bytes, base, bytes);
  namedImages.emplace(module.buildId, base);
  return base;
}

/// One frame's line, as stack texts name it.
std::string LineOf(std::uintptr_t returnAddress) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): where the past run's frame lies in this process
  void* frame = reinterpret_cast<void*>(returnAddress);
  // A frame the engine returns nothing for is shown as its bare address.
  const std::vector<engine::StackFrame> named = engine::ResolveFrames(std::span<void* const>(&frame, 1));
  return named.empty() ? Hex(returnAddress) : engine::FrameLine(named.front());
}

// What is needed to carry an address from a past run over to the same library here: its lowest
// mapped address, and the build id that shows it is the same file.
struct LoadedObject {
  std::uintptr_t begin = 0;
  std::string buildId;
};

/// This process's loaded objects by path (the program under its own path).
std::map<std::string, LoadedObject> ObjectsHere() {
  struct Filling {
    std::map<std::string, LoadedObject> objects;
    std::string program;
    bool first = true;
  } filling;
  std::error_code ignored;
  filling.program = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& filling = *static_cast<Filling*>(data);
        // dl_iterate_phdr reports the main program first, usually with an empty name, so only the
        // first entry may take the program's own path. Later entries without a name are skipped.
        const bool first = std::exchange(filling.first, false);
        std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (path.empty() && first) path = filling.program;
        if (path.empty()) return 0;
        // The lowest address of the PT_LOAD segments is the object's begin. UINTPTR_MAX surviving
        // the loop means it has none, and the object is left out.
        std::uintptr_t begin = UINTPTR_MAX;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD)
            begin = std::min<std::uintptr_t>(begin, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        if (begin != UINTPTR_MAX) filling.objects.emplace(path, LoadedObject{begin, LoadedBuildId(*info)});
        return 0;
      },
      &filling);
  return std::move(filling.objects);
}

/// `address` as a return address (`interrupted`: the instruction itself) of the report's run.
std::string NameFrame(const Report& report, std::uintptr_t address, bool interrupted,
                      const std::filesystem::path& folder, const std::map<std::string, LoadedObject>& here,
                      bool& inModule) {
  // The engine's stack texts take return addresses: the instruction itself is named as the address after it.
  const std::uintptr_t asReturn = address + (interrupted ? 1 : 0);
  // Modules loaded from bytes are looked up before ordinary objects. `inModule` is set even when
  // no copy is found, since Resolve uses it to choose the frame for the summary.
  inModule = false;
  for (const Report::Module& module : report.modules) {
    if (address < module.begin || address >= module.end) continue;
    inModule = true;
    if (const std::optional<std::uintptr_t> base = NamedImage(module, folder)) {
      // Only the distance from the load address carries over between runs: with load 0x7000 and
      // return address 0x7120, the line asked for is the one at base + 0x120.
      return LineOf(*base + (asReturn - module.load));
    }
    // The offset shown is of `address` itself, without the one added for an interrupted
    // instruction.
    return module.name + "+" + Hex(address - module.load) + " (no copy of build " + module.buildId + " is kept)";
  }
  for (const Report::Object& object : report.objects) {
    if (address < object.begin || address >= object.end) continue;
    const auto same = here.find(object.path);
    // The same path may hold another build by now, whose code lies elsewhere, so the build ids
    // must match. Two empty ids are equal too but prove nothing, hence the last test.
    if (same != here.end() && same->second.buildId == object.buildId && !object.buildId.empty()) {
      return LineOf(same->second.begin + (asReturn - object.begin));
    }
    return std::string(BaseName(object.path)) + "+" + Hex(address - object.begin);
  }
  return Hex(address);
}

// ---- The folder ----------------------------------------------------------------------------------

std::vector<std::filesystem::path> FilesEndingIn(const std::filesystem::path& folder, std::string_view extension) {
  // A folder that is missing or cannot be read gives an empty list, or what was found up to the
  // error, without raising. Directory order is arbitrary, so the result is sorted by path.
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == extension && it->is_regular_file(error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

/// A report file a dead run left open: the handler started it and died before renaming it.
void TakeLeftOpenFiles(const std::filesystem::path& folder) {
  for (const auto& file : FilesEndingIn(folder, ".open")) {
    const std::string stem = file.stem().string();
    // Skips the four characters of "run-": "run-123" gives 123. The min keeps substr from throwing
    // on a shorter stem, which then parses as no number and is passed over.
    const auto pid = ParseDecimal<pid_t>(std::string_view(stem).substr(std::min<std::size_t>(stem.size(), 4)));
    if (!pid || *pid == ::getpid()) continue;
    // Signal 0 sends nothing and only asks whether the process exists; EPERM means that it does
    // but belongs to another user.
    if (::kill(*pid, 0) == 0 || errno == EPERM) continue;  // another live run of this app
    std::error_code error;
    // An empty file means the run ended without the handler writing a word, so there is nothing to
    // report.
    if (std::filesystem::file_size(file, error) == 0 || error) {
      std::filesystem::remove(file, error);
      continue;
    }
    struct stat facts {};
    // The last write stands in for the time of the crash, as the handler did not get as far as the
    // rename.
    const long long seconds = ::stat(file.c_str(), &facts) == 0 ? facts.st_mtime : 0;
    char name[64];
    // Zero padding to 12 digits makes the order of names the order of time: second 1700000000 of
    // process 42 gives "crash-001700000000-42.crash".
    std::snprintf(name, sizeof name, "crash-%012lld-%d.crash", seconds, *pid);
    std::filesystem::rename(file, folder / name, error);
  }
}

// The added "summary" and "at" lines are keys ParseReport knows, so a kept report reads back with
// its names filled in and Resolve leaves it alone. The newline is added first because a report cut
// short may end in the middle of a line.
std::string KeptText(const Report& report, std::string_view raw) {
  std::string text(raw);
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  text += "summary " + report.summary + "\n";
  for (const std::string& line : report.stack) text += "at " + line + "\n";
  return text;
}

// The buffer starts at full size and shrinks to what was read; a file that cannot be opened gives
// empty text.
std::string ReadPrefix(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text(kMaxReportBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return text;
}

// Removes module copies that no report in `kept` names, except for the most recently used ones.
// Six such copies lose the two oldest.
void PruneModuleCopies(const std::filesystem::path& folder, const std::vector<Report>& kept) {
  std::set<std::string> needed;
  for (const Report& report : kept)
    for (const Report::Module& module : report.modules) needed.insert(module.buildId + ".so");
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> others;
  for (const auto& copy : FilesEndingIn(folder / "modules", ".so")) {
    if (needed.count(copy.filename().string()) != 0) continue;
    std::error_code error;
    // If the time cannot be read, the call gives the earliest possible time, so that copy sorts as
    // the oldest.
    others.emplace_back(std::filesystem::last_write_time(copy, error), copy);
  }
  std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = kNewestModuleCopies; i < others.size(); ++i) {
    std::error_code error;
    std::filesystem::remove(others[i].second, error);
  }
}

// ---- The boot's hook on modules loaded from bytes -------------------------------------------------

std::mutex folderLock;
// Guarded by folderLock; empty until Boot sets it. OnImageLoaded takes a copy so that its file
// work runs without the lock.
std::filesystem::path copiesFolder;

// The same key goes into the report's module line and the copy's file name, which is how
// NamedImage finds one from the other. An image without a build id is keyed by its checksum, as in
// "crc32-0012ab34".
std::string BuildKey(std::span<const std::uint8_t> bytes) {
  std::string id = runtime::BuildId(bytes);
  if (!id.empty()) return id;
  char crc[24];
  std::snprintf(crc, sizeof crc, "crc32-%08x",
                Main::AMComm::Crc32::GetBytesCRC32(engine::Bytes(bytes.begin(), bytes.end())));
  return crc;
}

void OnImageLoaded(const runtime::LoadedImage& image) {
  try {
    const std::string key = BuildKey(image.bytes);
    const runtime::ImageExtent extent = runtime::LoadedExtent(image.bytes);
    // Comes before the copying, so that a crash report still maps this module when the copy cannot
    // be written.
    AddLoadedModule(image.name, key, image.loadAddress, image.loadAddress + extent.begin,
                    image.loadAddress + extent.end);
    std::filesystem::path folder;
    {
      std::lock_guard lock(folderLock);
      folder = copiesFolder;
    }
    if (folder.empty()) return;
    const std::filesystem::path copy = folder / "modules" / (key + ".so");
    std::error_code error;
    if (std::filesystem::exists(copy, error)) {
      // The modification time serves as the time of last use, by which PruneModuleCopies decides
      // which copies to drop.
      std::filesystem::last_write_time(copy, std::filesystem::file_time_type::clock::now(), error);
      return;
    }
    std::filesystem::create_directories(copy.parent_path(), error);
    engine::WriteFileAtomically(copy, image.bytes, 0600);
  } catch (const std::exception& error) {
    // A report then names this module's frames by offset only; the game runs on.
    engine::Log::Warning(std::string("crash reports: ") + error.what());
  }
}

}  // namespace

// Reads one "key value" line at a time and ignores unknown keys, so a report cut off anywhere
// still yields the lines before the cut. A number that does not parse becomes 0, which Resolve and
// Describe take as absent for the pc, time and thread.
Report ParseReport(std::string_view text) {
  Report report;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const auto newline = text.find('\n', at);
    std::string_view line = text.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
    at = newline == std::string_view::npos ? text.size() : newline + 1;
    if (std::exchange(first, false)) {
      report.recognised = line == kHead;
      if (!report.recognised) break;
      continue;
    }
    std::string_view rest = line;
    const std::string_view key = Word(rest);
    if (key == "signal") {
      report.signal = std::string(Word(rest));
      report.signalNumber = ParseDecimal<int>(rest).value_or(0);
    } else if (key == "code") {
      report.code = ParseDecimal<int>(rest).value_or(0);
    } else if (key == "address") {
      report.address = ParseHex(rest).value_or(0);
    } else if (key == "thread") {
      // The number is taken as a word and the remainder kept whole, since a thread's name may hold
      // spaces.
      report.thread = ParseDecimal<long long>(Word(rest)).value_or(0);
      report.threadName = std::string(rest);
    } else if (key == "time") {
      report.time = ParseDecimal<long long>(rest).value_or(0);
    } else if (key == "build") {
      report.build = std::string(rest);
    } else if (key == "cause") {
      report.cause = std::string(rest);
    } else if (key == "exception") {
      report.exceptionType = Demangled(std::string(rest));
    } else if (key == "what") {
      report.what = std::string(rest);
    } else if (key == "pc") {
      report.pc = ParseHex(rest).value_or(0);
    } else if (key == "frame") {
      if (const auto frame = ParseHex(rest)) report.frames.push_back(*frame);
    } else if (key == "module") {
      Report::Module module;
      // Declarators in one declaration are evaluated from left to right, so the three words are
      // taken in the order begin, end, load. Splitting or reordering them must keep that order.
      const auto begin = ParseHex(Word(rest)), end = ParseHex(Word(rest)), load = ParseHex(Word(rest));
      module.buildId = std::string(Word(rest));
      module.name = std::string(rest);
      // A line with a missing or malformed part is dropped whole, so NameFrame never compares
      // against a half-read range.
      if (begin && end && load && !module.name.empty()) {
        module.begin = *begin, module.end = *end, module.load = *load;
        report.modules.push_back(std::move(module));
      }
    } else if (key == "object") {
      Report::Object object;
      const auto begin = ParseHex(Word(rest)), end = ParseHex(Word(rest));
      object.buildId = std::string(Word(rest));
      // Objects have the "-" cleared so that NameFrame's test for an empty id applies; modules
      // keep it, and NamedImage tests for it.
      if (object.buildId == "-") object.buildId.clear();
      object.path = std::string(rest);
      if (begin && end && !object.path.empty()) {
        object.begin = *begin, object.end = *end;
        report.objects.push_back(std::move(object));
      }
    } else if (key == "line") {
      report.lines.emplace_back(rest);
    } else if (key == "end") {
      report.complete = true;
    } else if (key == "summary") {
      report.summary = std::string(rest);
    } else if (key == "at") {
      report.stack.emplace_back(rest);
    }
  }
  return report;
}

Report ReadReport(const std::filesystem::path& file) {
  const std::string text = ReadPrefix(file);
  Report report = ParseReport(text);
  report.file = file;
  return report;
}

// Fills in the stack lines and the summary. Frames are named against this process's libraries and
// the module copies in `folder`, so the result can differ as those change; TakeNewReports
// therefore stores it.
void Resolve(Report& report, const std::filesystem::path& folder) {
  if (!report.summary.empty()) return;  // named when it was kept
  if (!report.recognised) {
    report.summary = "the previous run crashed, but its report is damaged";
    return;
  }
  const auto here = ObjectsHere();
  // Index in `stack` of the first frame inside a module loaded from bytes. An abort, for example,
  // has library frames on top; if the module's first frame is the third line, the summary names
  // index 2 rather than 0.
  std::optional<std::size_t> firstInModule;
  const auto add = [&](std::uintptr_t address, bool interrupted) {
    bool inModule = false;
    report.stack.push_back(NameFrame(report, address, interrupted, folder, here, inModule));
    if (inModule && !firstInModule) firstInModule = report.stack.size() - 1;
  };
  // The pc is the interrupted instruction itself, while the frames are return addresses, which
  // NameFrame must treat differently.
  if (report.pc != 0) add(report.pc, true);
  for (const std::uintptr_t frame : report.frames) add(frame, false);

  std::string what = report.signal.empty() ? "an unknown signal" : report.signal;
  // std::terminate ends in an abort, so the signal says little; the exception's type and text take
  // its place in the summary.
  if (report.cause == "terminate") {
    what = report.exceptionType.empty() ? "std::terminate" : "an uncaught " + report.exceptionType;
    if (!report.what.empty()) what += " (\"" + report.what + "\")";
  }
  report.summary = "the previous run crashed: " + what;
  if (!report.stack.empty()) report.summary += " in " + report.stack[firstInModule.value_or(0)];
  if (!report.complete) report.summary += " (the report was cut short)";
}

// Leaves out each part the report lacks. A damaged report gives only its file name and summary.
std::string Describe(const Report& report) {
  std::string text = report.file.filename().string() + ": " + report.summary + "\n";
  if (!report.recognised) return text;
  if (report.time != 0) text += "  when:    " + UtcText(report.time) + "\n";
  if (!report.signal.empty()) {
    text += "  signal:  " + report.signal + " (" + std::to_string(report.signalNumber) + ")";
    if (report.cause.empty()) text += ", code " + std::to_string(report.code) + ", address " + Hex(report.address);
    text += "\n";
  }
  if (!report.exceptionType.empty()) text += "  exception: " + report.exceptionType + "\n";
  if (!report.what.empty()) text += "  what:    " + report.what + "\n";
  if (report.thread != 0) text += "  thread:  " + std::to_string(report.thread) + " " + report.threadName + "\n";
  if (!report.build.empty()) text += "  build:   " + report.build + "\n";
  if (!report.stack.empty()) {
    text += "  stack:\n";
    for (const std::string& line : report.stack) text += "    " + line + "\n";
  }
  if (!report.modules.empty()) {
    text += "  modules loaded from bytes:\n";
    for (const Report::Module& module : report.modules)
      text += "    " + module.name + " at " + Hex(module.load) + ", build " + module.buildId + "\n";
  }
  if (!report.lines.empty()) {
    text += "  last console lines:\n";
    for (const std::string& line : report.lines) text += "    " + line + "\n";
  }
  return text;
}

std::filesystem::path DefaultFolder() { return engine::App::PersistentDataPath() / "Crashes"; }

// Gives only the reports new since the last boot, each with its summary and stack. A failure part
// way is logged, and the reports taken so far are still returned.
std::vector<Report> TakeNewReports(const std::filesystem::path& folder) {
  std::vector<Report> taken;
  try {
    // Must come first: it renames left-open files to ".crash", which the loop below then picks up
    // in the same boot.
    TakeLeftOpenFiles(folder);
    for (const auto& file : FilesEndingIn(folder, ".crash")) {
      const std::string raw = ReadPrefix(file);
      Report report = ParseReport(raw);
      report.file = file;
      Resolve(report, folder);
      std::filesystem::path kept = file;
      kept.replace_extension(".report");
      try {
        // A damaged file is kept as its summary: nothing else of it can be read.
        const std::string text = KeptText(report, report.recognised ? std::string_view(raw) : kHead);
        engine::WriteFileAtomically(kept, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                    0600);
        std::error_code error;
        // The raw file goes only after the kept one is written. If the process dies in between,
        // the next boot takes the raw file again and writes over the same ".report" name.
        std::filesystem::remove(file, error);
        report.file = kept;
      } catch (const std::exception& error) {
        // A full disk: the raw report stays and is taken again at the next boot.
        engine::Log::Warning(std::string("crash reports: ") + error.what());
      }
      taken.push_back(std::move(report));
    }
    std::vector<std::filesystem::path> kept = FilesEndingIn(folder, ".report");
    // Files ending in ".shipping" count towards the same limit as ".report" files.
    for (auto& file : FilesEndingIn(folder, ".shipping")) kept.push_back(std::move(file));
    std::sort(kept.begin(), kept.end(),
              [](const auto& a, const auto& b) { return a.filename().stem() < b.filename().stem(); });
    // Names sort by time, so the front of the list is the oldest. Adding to `i` instead of
    // subtracting from the size avoids unsigned wrap-around when there are fewer files than the
    // limit.
    for (std::size_t i = 0; i + kMaxKeptReports < kept.size(); ++i) {
      std::error_code error;
      std::filesystem::remove(kept[i], error);
    }
    // Runs after old reports are deleted, so that copies only they needed can go too.
    PruneModuleCopies(folder, ListReports(folder));
  } catch (const std::exception& error) {
    engine::Log::Warning(std::string("crash reports: ") + error.what());
  }
  return taken;
}

// Lists kept reports and raw ones not yet taken, in order of file name. Raw ones are named in
// memory only; their files stay unchanged.
std::vector<Report> ListReports(const std::filesystem::path& folder) {
  std::vector<Report> reports;
  try {
    std::vector<std::filesystem::path> files = FilesEndingIn(folder, ".report");
    for (const char* more : {".crash", ".shipping"})
      for (auto& file : FilesEndingIn(folder, more)) files.push_back(std::move(file));
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().stem() < b.filename().stem(); });
    for (const auto& file : files) {
      Report report = ReadReport(file);
      Resolve(report, folder);
      reports.push_back(std::move(report));
    }
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): what was read is the answer
  }
  return reports;
}

// A file that is already gone, or cannot be removed, is passed over silently.
void ForgetReport(const Report& report) {
  std::error_code error;
  std::filesystem::remove(report.file, error);
}

void Boot() {
  try {
    const std::filesystem::path folder = DefaultFolder();
    // Past reports are taken before InstallHandler opens this run's own report file in the same
    // folder.
    std::vector<Report> reports = TakeNewReports(folder);
    InstallHandler(folder, engine::App::Identifier() + " " + engine::App::Version() + ", " + ShellInfo::Describe());
    {
      std::lock_guard lock(folderLock);
      copiesFolder = folder;
    }
    // Set after copiesFolder, since OnImageLoaded keeps no copy of a module while that is empty.
    runtime::SetLoadedImageHook(&OnImageLoaded);
    std::vector<std::string> summaries;
    for (const Report& report : reports) {
      std::string stack;
      for (const std::string& line : report.stack) stack += line + "\n";
      engine::Log::Write(engine::LogType::Error, report.summary, stack);
      summaries.push_back(report.summary);
    }
    if (!summaries.empty()) {
      // After the boot, so that a game that sets up its console first gets it as it wants it.
      engine::MainThread::Post([summaries = std::move(summaries)] {
        for (const std::string& summary : summaries) Zelvane::Debuger::Console::LogError(summary, "");
      });
    }
  } catch (const std::exception& error) {
    engine::Log::Warning(std::string("crash reports: ") + error.what());
  }
}

}  // namespace Main::Crash
