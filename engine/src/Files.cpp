// Replacing a file whole. The new content is written to an unnamed file (O_TMPFILE) in the
// target's folder, so a process killed while writing, even by SIGKILL, leaves no trace; only when
// it is complete and on disk is it given a name and renamed over the old file. Where the file
// system has no unnamed files, a named one is removed on failure and from a signal handler.
//
// The name it is given (".NAME.tmp" beside the target) is held under an exclusive flock by the
// writer. Between the link and the rename every signal that could end the process waits; SIGKILL
// cannot, and the name it leaves behind is never readable by more than the new file may be. The
// next writer of the same target finds it unlocked and removes it.
#include "engine/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "engine/Errors.h"

namespace engine {
namespace {

[[noreturn]] void ThrowFileError(const char* what, const std::filesystem::path& path, int error) {
  throw Error(std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(error));
}

/// `file` with every symbolic link in its last component followed, dangling ones included.
std::filesystem::path FollowLinks(const std::filesystem::path& file) {
  std::filesystem::path path = file;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) ThrowFileError("follow the link", path, errno);
    link.resize(static_cast<std::size_t>(n));
    const std::filesystem::path next(link);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  ThrowFileError("write", file, ELOOP);
}

/// The name a new content takes beside `file` before it is renamed over it: ".NAME.tmp", or while
/// another writer holds that one (`unique`), ".NAME.RANDOM.tmp". NAME is cut where the whole would
/// be longer than a name may be, so that a file with a name of the longest kind can be replaced.
std::filesystem::path TemporaryName(const std::filesystem::path& folder, const std::filesystem::path& file,
                                    bool unique) {
  static std::random_device random;
  std::string middle;  // appended piece by piece: GCC 12 misreports a + of a literal here
  if (unique) middle.append(".").append(std::to_string(random()));
  const std::string target = file.filename().string();
  const std::size_t room = NAME_MAX - std::string_view("..tmp").size() - middle.size();
  std::string name = ".";
  name.append(target, 0, std::min(target.size(), room)).append(middle).append(".tmp");
  return folder / name;
}

/// Removes `name` when it is a regular file of this user that no live writer holds: what a writer
/// killed between naming its content and renaming it left. Anything else there is left alone.
void RemoveLeftover(const std::filesystem::path& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && (held.st_uid == ::geteuid() || ::geteuid() == 0) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino)
    ::unlink(name.c_str());
  ::close(fd);
}

// Named temporary files to remove when the process is interrupted. The handler only reads a
// slot whose path was complete before it was armed, and unlink is async-signal-safe. The signals
// are those whose default action ends the process and that come from outside the code running:
// the faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS) are the crash handler's.
constexpr int kCleanupSlots = 16;
constexpr int kCleanupSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGABRT,   SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
char cleanupPaths[kCleanupSlots][PATH_MAX];
std::atomic<bool> slotTaken[kCleanupSlots];
std::atomic<bool> slotArmed[kCleanupSlots];
struct sigaction previousActions[NSIG];

void RemoveTemporariesThenPassOn(int signal, siginfo_t* info, void* context) {
  for (int slot = 0; slot < kCleanupSlots; ++slot)
    if (slotArmed[slot].exchange(false)) ::unlink(cleanupPaths[slot]);
  const struct sigaction& previous = previousActions[signal];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
}

/// Registers `path` for removal on a signal; the slot, or -1 when every slot is taken.
int ArmCleanup(const std::filesystem::path& path) {
  if (path.native().size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < kCleanupSlots; ++slot) {
    if (slotTaken[slot].exchange(true)) continue;
    std::memcpy(cleanupPaths[slot], path.c_str(), path.native().size() + 1);
    // Installed again whenever someone else's handler has replaced it; theirs is still called. An
    // ignored signal ends nothing, so it stays ignored.
    for (const int signal : kCleanupSignals) {
      struct sigaction current {};
      ::sigaction(signal, nullptr, &current);
      if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == RemoveTemporariesThenPassOn) continue;
      if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
      previousActions[signal] = current;
      struct sigaction ours {};
      ours.sa_sigaction = RemoveTemporariesThenPassOn;
      ours.sa_flags = SA_SIGINFO | SA_RESTART;
      sigfillset(&ours.sa_mask);
      ::sigaction(signal, &ours, nullptr);
    }
    slotArmed[slot].store(true);
    return slot;
  }
  return -1;
}

/// Keeps the interrupting signals waiting while a name changes hands.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kCleanupSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace

std::optional<Bytes> ReadWholeFile(const std::filesystem::path& file, std::uint64_t largest) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // A regular file too large is refused before a byte is read; anything else (a FIFO, a device, a
  // file still growing) once it has given more than `largest`.
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > largest) {
    ::close(fd);
    return std::nullopt;
  }
  Bytes content;
  std::uint8_t chunk[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || static_cast<std::uint64_t>(n) > largest - content.size()) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.insert(content.end(), chunk, chunk + n);
  }
  ::close(fd);
  return content;
}

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& file, mode_t newFileMode) : target_(FollowLinks(file)) {
  folder_ = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  struct stat status {};
  if (::stat(target_.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) ThrowFileError("write", target_, EISDIR);
    if (!S_ISREG(status.st_mode)) {
      // A device or FIFO is the destination itself; replacing it would destroy it.
      inPlace_ = true;
      fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) ThrowFileError("write", target_, errno);
      return;
    }
    existed_ = true;
    mode_ = status.st_mode & 07777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
  } else if (errno != ENOENT) {
    ThrowFileError("write", target_, errno);
  }
  newFileMode_ = newFileMode;
  RemoveLeftover(TemporaryName(folder_, target_, false));
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileMode);
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_EX);  // its own, new file: this does not wait
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ThrowFileError("write", target_, errno);
  for (bool unique = false;; unique = true) {
    named_ = TemporaryName(folder_, target_, unique);
    fd_ = ::open(named_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    named_.clear();
    ThrowFileError("write", target_, errno);
  }
  ::flock(fd_, LOCK_EX);
  cleanupSlot_ = ArmCleanup(named_);
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

void AtomicFileWriter::Abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!named_.empty()) ::unlink(named_.c_str());
  named_.clear();
  if (cleanupSlot_ >= 0) {
    slotArmed[cleanupSlot_].store(false);
    slotTaken[cleanupSlot_].store(false);
    cleanupSlot_ = -1;
  }
}

void AtomicFileWriter::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) throw Error("cannot write " + target_.string() + ": already finished");
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      Abandon();
      ThrowFileError("write", target_, error);
    }
    written += static_cast<std::size_t>(n);
  }
}

void AtomicFileWriter::Commit() {
  if (fd_ < 0) throw Error("cannot write " + target_.string() + ": already finished");
  auto fail = [this](const char* what, int error) {
    Abandon();
    ThrowFileError(what, target_, error);
  };
  if (inPlace_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowFileError("write", target_, errno);
    return;
  }
  // Named, the new content allows no more than a new file would (0600 for a secret) until it has
  // taken the old file's place; then it gets the old file's bits.
  const mode_t named = mode_ & newFileMode_ & 0777;
  if (existed_) {
    // Owner first: changing it clears the set-id bits that the mode then restores.
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && (status.st_uid != owner_ || status.st_gid != group_) &&
        ::fchown(fd_, owner_, group_) != 0) {
      // Not ours to give away; the file is still written, owned by whoever writes it.
    }
    if (::fchmod(fd_, named) != 0) fail("write", errno);
  }
  if (::fsync(fd_) != 0) fail("write", errno);
  if (cleanupSlot_ >= 0 && !slotArmed[cleanupSlot_].load()) fail("write", EINTR);  // a signal removed it

  {
    const SignalsHeld held;
    std::filesystem::path from = named_;
    if (named_.empty()) {
      // Named for the first time: directly as the target when there is none, else beside it.
      char self[64];
      std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
      auto link = [&](const std::filesystem::path& to) {
        if (::linkat(AT_FDCWD, self, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != ENOENT) return errno;
        return ::linkat(fd_, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;  // no /proc
      };
      int error = existed_ ? EEXIST : link(target_);
      if (error == 0) {
        from.clear();
      } else if (error == EEXIST) {
        named_ = TemporaryName(folder_, target_, false);
        error = link(named_);
        while (error == EEXIST) {  // another writer's, in its own window
          named_ = TemporaryName(folder_, target_, true);
          error = link(named_);
        }
        if (error != 0) {
          named_.clear();
          fail("write", error);
        }
        from = named_;
      } else {
        fail("write", error);
      }
    }
    if (!from.empty() && ::rename(from.c_str(), target_.c_str()) != 0) fail("replace", errno);
    named_.clear();
    if (existed_ && named != mode_ && ::fchmod(fd_, mode_) != 0) fail("write", errno);
  }
  const int fd = fd_;
  fd_ = -1;
  Abandon();
  if (::close(fd) != 0) ThrowFileError("write", target_, errno);
  // Makes the new name itself durable; the content is complete under it already.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void WriteFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, mode_t newFileMode) {
  AtomicFileWriter writer(file, newFileMode);
  writer.Write(bytes);
  writer.Commit();
}

}  // namespace engine
