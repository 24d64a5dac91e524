// The report is lines of "key value" (CrashReports.cpp reads them):
//   tessera crash report 1
//   signal SIGSEGV 11 | code N | address 0xA | thread TID NAME | time SECONDS | build TEXT
//   cause terminate | exception MANGLED-TYPE | what TEXT       (std::terminate only)
//   pc 0xA                                                     (the interrupted instruction)
//   frame 0xA ...                                              (return addresses, innermost first)
//   module BEGIN END LOAD BUILD-ID NAME                        (each module loaded from bytes)
//   object BEGIN END BUILD-ID PATH                             (each other loaded object)
//   line TEXT ...                                              (the last console lines, oldest first)
//   end
#include "Main/CrashHandler.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cxxabi.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <typeinfo>

#include "engine/Errors.h"
#include "engine/StackText.h"

namespace Main::Crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char* kSignalNames[] = {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"};
constexpr std::size_t kSignalCount = std::size(kSignals);

constexpr std::size_t kRingLines = 32;
constexpr std::size_t kLineBytes = 240;
constexpr std::size_t kMaxModules = 64;
constexpr std::size_t kMaxObjects = 192;
constexpr std::size_t kPathBytes = 224;
constexpr std::size_t kIdBytes = 72;
constexpr int kMaxFrames = 64;

struct RingSlot {
  // Odd while a line is being written into `text`; a reader that sees it odd or changed skips it.
  std::atomic<std::uint32_t> sequence{0};
  std::uint32_t length = 0;
  char text[kLineBytes]{};
};

struct ModuleEntry {
  std::uintptr_t begin = 0, end = 0, load = 0;
  char buildId[kIdBytes]{};
  char name[kPathBytes]{};
};

struct ObjectEntry {
  std::uintptr_t begin = 0, end = 0;
  char buildId[kIdBytes]{};
  char path[kPathBytes]{};
};

struct ObjectMap {
  std::size_t count = 0;
  ObjectEntry objects[kMaxObjects];
};

/// Everything the handler reads, made before any crash and never freed.
struct State {
  std::atomic<int> reportFd{-1};
  char openPath[PATH_MAX]{};
  char folder[PATH_MAX]{};
  char build[512]{};
  struct sigaction previous[kSignalCount] {};
  // The previous handler is a virtual machine's, which faults on purpose (null checks, safepoints)
  // and handles those itself: it is asked first, and a fault that is not its own it reports by aborting.
  bool previousFirst[kSignalCount]{};
  std::terminate_handler previousTerminate = nullptr;
  // The thread that writes the report; a second thread that crashes meanwhile waits for the end.
  std::atomic<pid_t> reporter{0};

  std::atomic<std::uint64_t> nextLine{0};
  RingSlot ring[kRingLines];

  std::atomic<std::size_t> moduleCount{0};
  ModuleEntry modules[kMaxModules];

  // Two maps, the handler reads the published one while the next is filled.
  std::mutex objectsLock;
  std::atomic<int> publishedObjects{0};
  ObjectMap objectMaps[2];

  void* frames[kMaxFrames]{};
  char buffer[4096]{};
  std::size_t used = 0;
};

State& TheState() {
  static State* state = new State();  // never destroyed: a crash may come during exit
  return *state;
}

std::string HexOf(const unsigned char* bytes, std::size_t count) {
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex.push_back("0123456789abcdef"[bytes[i] >> 4]);
    hex.push_back("0123456789abcdef"[bytes[i] & 15]);
  }
  return hex;
}

std::atomic<bool> installed{false};
std::mutex installLock;

// ---- Async-signal-safe output: one buffer, flushed by write(2) ----------------------------------

void Flush(State& state) {
  const int fd = state.reportFd.load(std::memory_order_relaxed);
  std::size_t done = 0;
  while (fd >= 0 && done < state.used) {
    const ssize_t n = ::write(fd, state.buffer + done, state.used - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a full disk: what fits is the report
    done += static_cast<std::size_t>(n);
  }
  state.used = 0;
}

void Put(State& state, const char* text, std::size_t length) {
  while (length > 0) {
    if (state.used == sizeof state.buffer) Flush(state);
    const std::size_t room = std::min(length, sizeof state.buffer - state.used);
    std::memcpy(state.buffer + state.used, text, room);
    state.used += room;
    text += room;
    length -= room;
  }
}

void Put(State& state, const char* text) { Put(state, text, std::strlen(text)); }

/// Text without line breaks, so that one value stays one line.
void PutValue(State& state, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
    Put(state, &c, 1);
  }
}

void PutHex(State& state, std::uintptr_t value) {
  char digits[2 + 2 * sizeof value];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  digits[--at] = 'x';
  digits[--at] = '0';
  Put(state, digits + at, sizeof digits - at);
}

void PutDecimal(State& state, long long value) {
  char digits[24];
  std::size_t at = sizeof digits;
  const bool negative = value < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[--at] = '-';
  Put(state, digits + at, sizeof digits - at);
}

void Copy(char* to, std::size_t room, std::string_view from) {
  const std::size_t length = std::min(from.size(), room - 1);
  std::memcpy(to, from.data(), length);
  to[length] = '\0';
}

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// ---- The report's parts -------------------------------------------------------------------------

void PutHead(State& state, int signal, int signalIndex) {
  Put(state, "tessera crash report 1\nsignal ");
  Put(state, kSignalNames[signalIndex]);
  Put(state, " ");
  PutDecimal(state, signal);
  Put(state, "\nthread ");
  PutDecimal(state, ThreadId());
  char name[17]{};
  ::prctl(PR_GET_NAME, name, 0, 0, 0);
  Put(state, " ");
  PutValue(state, name, std::strlen(name));
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  Put(state, "\ntime ");
  PutDecimal(state, now.tv_sec);
  Put(state, "\nbuild ");
  Put(state, state.build);
  Put(state, "\n");
}

void PutFrames(State& state, void* const* frames, int count) {
  for (int i = 0; i < count; ++i) {
    Put(state, "frame ");
    PutHex(state, reinterpret_cast<std::uintptr_t>(frames[i]));
    Put(state, "\n");
  }
}

void PutTail(State& state) {
  const std::size_t modules = std::min(state.moduleCount.load(std::memory_order_acquire), kMaxModules);
  for (std::size_t i = 0; i < modules; ++i) {
    const ModuleEntry& module = state.modules[i];
    Put(state, "module ");
    PutHex(state, module.begin);
    Put(state, " ");
    PutHex(state, module.end);
    Put(state, " ");
    PutHex(state, module.load);
    Put(state, " ");
    Put(state, module.buildId[0] != '\0' ? module.buildId : "-");
    Put(state, " ");
    Put(state, module.name);
    Put(state, "\n");
  }
  const ObjectMap& map = state.objectMaps[state.publishedObjects.load(std::memory_order_acquire)];
  for (std::size_t i = 0; i < map.count; ++i) {
    const ObjectEntry& object = map.objects[i];
    Put(state, "object ");
    PutHex(state, object.begin);
    Put(state, " ");
    PutHex(state, object.end);
    Put(state, " ");
    Put(state, object.buildId[0] != '\0' ? object.buildId : "-");
    Put(state, " ");
    Put(state, object.path);
    Put(state, "\n");
  }
  const std::uint64_t next = state.nextLine.load(std::memory_order_acquire);
  for (std::uint64_t n = next > kRingLines ? next - kRingLines : 0; n < next; ++n) {
    const RingSlot& slot = state.ring[n % kRingLines];
    const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0) continue;
    char text[kLineBytes];
    const std::size_t length = std::min<std::size_t>(slot.length, kLineBytes);
    std::memcpy(text, slot.text, length);
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer takes no fences; its builds read the sequence again in full order.
    if (slot.sequence.load(std::memory_order_seq_cst) != before) continue;
#else
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
#endif
    Put(state, "line ");
    PutValue(state, text, length);
    Put(state, "\n");
  }
  Put(state, "end\n");
  Flush(state);
}

/// Gives the filled file its report name; the next boot reads it.
void Finish(State& state) {
  const int fd = state.reportFd.exchange(-1);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char path[PATH_MAX + 64];
  std::size_t at = 0;
  const auto add = [&](const char* text, std::size_t length) {
    length = std::min(length, sizeof path - 1 - at);
    std::memcpy(path + at, text, length);
    at += length;
  };
  add(state.folder, std::strlen(state.folder));
  char number[24];
  const auto decimal = [&](unsigned long long value, std::size_t width) {
    std::size_t digits = sizeof number;
    do {
      number[--digits] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 || sizeof number - digits < width);
    add(number + digits, sizeof number - digits);
  };
  add("/crash-", 7);
  decimal(static_cast<unsigned long long>(now.tv_sec), 12);
  add("-", 1);
  decimal(static_cast<unsigned long long>(::getpid()), 1);
  add(".crash", 6);
  path[at] = '\0';
  ::rename(state.openPath, path);
}

/// True when this thread is to write the report; false when it already has (a terminate that
/// ends in abort). A thread that crashes while another writes waits for the process to end.
bool Claim(State& state) {
  const pid_t self = ThreadId();
  pid_t expected = 0;
  if (state.reporter.compare_exchange_strong(expected, self)) return true;
  if (expected == self) return false;
  for (;;) ::pause();
}

int IndexOf(int signal) {
  for (std::size_t i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == signal) return static_cast<int>(i);
  return -1;
}

std::uintptr_t InterruptedAt(void* context) {
  if (context == nullptr) return 0;
  const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(machine->uc_mcontext.pc);
#else
  return 0;
#endif
}

void WriteSignalReport(State& state, int signal, int index, const siginfo_t* info, void* context) {
  PutHead(state, signal, index);
  Put(state, "code ");
  PutDecimal(state, info != nullptr ? info->si_code : 0);
  Put(state, "\naddress ");
  PutHex(state, info != nullptr ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
  Put(state, "\n");
  Flush(state);  // what is known so far survives a fault in the unwinding below
  const std::uintptr_t pc = InterruptedAt(context);
  if (pc != 0) {
    Put(state, "pc ");
    PutHex(state, pc);
    Put(state, "\n");
  }
  // The unwinder steps through the signal frame: the interrupted instruction comes after the
  // handler's own frames, and the callers' return addresses after it.
  const int count = ::backtrace(state.frames, kMaxFrames);
  int first = 0;
  for (int i = 0; i < count && pc != 0; ++i)
    if (reinterpret_cast<std::uintptr_t>(state.frames[i]) == pc) first = i + 1;
  PutFrames(state, state.frames + first, count - first);
  Flush(state);
  PutTail(state);
  Finish(state);
}

/// The default action, or the handler that was there before.
void Chain(State& state, int signal, int index, siginfo_t* info, void* context) {
  const struct sigaction& before = state.previous[index];
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
    return;
  }
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler != nullptr) {
    before.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // A fault happens again when the handler returns, now to the default action; a signal that was
  // sent (kill, raise, abort) is sent again, and arrives as this handler returns.
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  State& state = TheState();
  const int index = IndexOf(signal);
  if (index < 0) return;
  if (state.previousFirst[index]) {
    Chain(state, signal, index, info, context);
    return;
  }
  if (Claim(state)) WriteSignalReport(state, signal, index, info, context);
  errno = savedErrno;
  Chain(state, signal, index, info, context);
}

[[noreturn]] void OnTerminate() {
  State& state = TheState();
  if (Claim(state)) {
    PutHead(state, SIGABRT, IndexOf(SIGABRT));
    Put(state, "cause terminate\n");
    std::vector<void*> thrown;
    if (std::exception_ptr current = std::current_exception()) {
      if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        Put(state, "exception ");
        Put(state, type->name());
        Put(state, "\n");
      }
      // libstdc++'s exception_ptr holds the thrown object's address, the one its throw was filed by.
      static_assert(sizeof(std::exception_ptr) == sizeof(void*));
      void* object = nullptr;
      std::memcpy(&object, static_cast<const void*>(&current), sizeof object);
      thrown = engine::ThrowStackOf(object);
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& error) {
        const char* what = error.what();
        Put(state, "what ");
        PutValue(state, what, std::strlen(what));
        Put(state, "\n");
      } catch (...) {  // NOLINT(bugprone-empty-catch): no text to keep beside the type
      }
    }
    Flush(state);
    if (!thrown.empty()) {
      PutFrames(state, thrown.data(), static_cast<int>(std::min<std::size_t>(thrown.size(), kMaxFrames)));
    } else {
      const int count = ::backtrace(state.frames, kMaxFrames);
      PutFrames(state, state.frames + 1, count - 1);  // from the caller of this handler on
    }
    PutTail(state);
    Finish(state);
  }
  if (state.previousTerminate != nullptr) state.previousTerminate();
  std::abort();
}

void RemoveOpenReportAtExit() {
  State& state = TheState();
  const int fd = state.reportFd.exchange(-1);
  if (fd < 0) return;
  ::close(fd);
  ::unlink(state.openPath);
}

bool IsVirtualMachines(const struct sigaction& action) {
  const void* handler = (action.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<const void*>(action.sa_sigaction)
                                                            : reinterpret_cast<const void*>(action.sa_handler);
  if (handler == nullptr || action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) return false;
  Dl_info info{};
  if (::dladdr(handler, &info) == 0 || info.dli_fname == nullptr) return false;
  const std::string_view library = info.dli_fname;
  return library.find("libjvm") != std::string_view::npos || library.find("libart") != std::string_view::npos ||
         library.find("libsigchain") != std::string_view::npos;
}

}  // namespace

std::string LoadedBuildId(const dl_phdr_info& info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info.dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the loader gives the mapping's address as a number
    const auto* at = reinterpret_cast<const unsigned char*>(info.dlpi_addr + segment.p_vaddr);
    const unsigned char* end = at + segment.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) note{};
      std::memcpy(&note, at, sizeof note);
      const unsigned char* name = at + sizeof note;
      const unsigned char* description = name + ((note.n_namesz + 3) & ~3U);
      const unsigned char* next = description + ((note.n_descsz + 3) & ~3U);
      if (next > end) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
        return HexOf(description, note.n_descsz);
      at = next;
    }
  }
  return {};
}

void InstallHandler(const std::filesystem::path& folder, std::string_view build) {
  std::lock_guard lock(installLock);
  State& state = TheState();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw engine::Error("cannot make the crash reports' folder " + folder.string() + ": " + error.message());
  const std::string folderText = folder.string();
  const std::string openPath = (folder / ("run-" + std::to_string(::getpid()) + ".open")).string();
  if (folderText.size() >= sizeof state.folder || openPath.size() >= sizeof state.openPath)
    throw engine::Error("the crash reports' folder's path is too long: " + folderText);
  if (state.reportFd.load() >= 0 && openPath == state.openPath) {
    Copy(state.build, sizeof state.build, build);
    return;
  }
  const int fd = ::open(openPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw engine::Error("cannot open the crash report file " + openPath + ": " + std::strerror(errno));

  // The file changes before the paths do: a crash meanwhile writes into neither.
  const int old = state.reportFd.exchange(-1);
  if (old >= 0) {
    ::close(old);
    ::unlink(state.openPath);
  }
  Copy(state.build, sizeof state.build, build);
  Copy(state.folder, sizeof state.folder, folderText);
  Copy(state.openPath, sizeof state.openPath, openPath);
  state.reportFd.store(fd);

  if (installed.load()) return;
  // The unwinder's library is opened by the first backtrace; a crash must not be that first one.
  void* warmUp[2];
  ::backtrace(warmUp, 2);
  const std::size_t stackBytes = std::max<std::size_t>(SIGSTKSZ, std::size_t{64} << 10);
  static char* alternateStack = new char[stackBytes];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = stackBytes;
  ::sigaltstack(&stack, nullptr);
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction action {};
    action.sa_sigaction = &OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (int signal : kSignals) ::sigaddset(&action.sa_mask, signal);  // a fault in the handler kills
    ::sigaction(kSignals[i], &action, &state.previous[i]);
    state.previousFirst[i] = kSignals[i] != SIGABRT && IsVirtualMachines(state.previous[i]);
  }
  state.previousTerminate = std::set_terminate(&OnTerminate);
  std::atexit(&RemoveOpenReportAtExit);
  installed.store(true);
  RefreshLoadedObjects();
}

bool HandlerInstalled() noexcept { return installed.load(); }

void KeepConsoleLine(std::string_view line) noexcept {
  State& state = TheState();
  RingSlot& slot = state.ring[state.nextLine.fetch_add(1, std::memory_order_acq_rel) % kRingLines];
  slot.sequence.fetch_add(1, std::memory_order_acq_rel);
  const std::size_t length = std::min(line.size(), kLineBytes);
  std::memcpy(slot.text, line.data(), length);
  slot.length = static_cast<std::uint32_t>(length);
  slot.sequence.fetch_add(1, std::memory_order_release);
}

void AddLoadedModule(std::string_view name, std::string_view buildId, std::uintptr_t loadAddress, std::uintptr_t begin,
                     std::uintptr_t end) {
  State& state = TheState();
  {
    std::lock_guard lock(state.objectsLock);
    const std::size_t at = state.moduleCount.load();
    if (at < kMaxModules) {
      ModuleEntry& entry = state.modules[at];
      entry.begin = begin;
      entry.end = end;
      entry.load = loadAddress;
      Copy(entry.buildId, sizeof entry.buildId, buildId);
      Copy(entry.name, sizeof entry.name, name);
      state.moduleCount.store(at + 1, std::memory_order_release);
    }
  }
  RefreshLoadedObjects();
}

void RefreshLoadedObjects() {
  State& state = TheState();
  std::lock_guard lock(state.objectsLock);
  const int next = 1 - state.publishedObjects.load();
  struct Filling {
    ObjectMap& map;
    std::string program;
  } filling{state.objectMaps[next], {}};
  std::error_code ignored;
  filling.program = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
  filling.map.count = 0;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& [map, program] = *static_cast<Filling*>(data);
        // The program itself is listed first, with an empty name.
        const char* path = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name
                           : map.count == 0                                         ? program.c_str()
                                                                                    : "";
        if (map.count == kMaxObjects || path[0] == '\0') return 0;
        // A module loaded from bytes is listed as a module, by its name.
        if (std::strncmp(path, "/proc/self/fd/", 14) == 0) return 0;
        std::uintptr_t begin = UINTPTR_MAX, end = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          begin = std::min<std::uintptr_t>(begin, info->dlpi_addr + segment.p_vaddr);
          end = std::max<std::uintptr_t>(end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
        }
        if (end <= begin) return 0;
        ObjectEntry& entry = map.objects[map.count++];
        entry.begin = begin;
        entry.end = end;
        Copy(entry.buildId, sizeof entry.buildId, LoadedBuildId(*info));
        Copy(entry.path, sizeof entry.path, path);
        return 0;
      },
      &filling);
  state.publishedObjects.store(next, std::memory_order_release);
}

}  // namespace Main::Crash
