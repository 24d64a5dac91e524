/*
 * Reads a whole file into memory and replaces a file in one step. The replacement is written to a
 * temporary file in the target's folder, flushed and then renamed over the target, so a reader
 * finds the old bytes or the new ones, not a mixture.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "Commands.h"
#include "engine/Errors.h"

namespace launcher {

std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // No value means the file could not be opened; an empty file gives an empty vector.
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

void WriteFileAtomically(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  // A bare name such as "a.bytes" has no parent path, so "." stands in; rename needs both names on
  // one filesystem.
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::random_device random;
  std::string name = ".";  // appended piece by piece: GCC 12 misreports a chain of + here
  name.append(file.filename().string()).append(".tmp").append(std::to_string(random()));
  const auto temporary = folder / name;
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw engine::Error("cannot write " + temporary.string() + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take fewer bytes than offered, so the loop resumes at `written`.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept because close and unlink may change errno.
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw engine::Error("cannot write " + temporary.string() + ": " + std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temporary.c_str());
    throw engine::Error("cannot write " + file.string() + ": " + std::strerror(errno));
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw engine::Error("cannot write " + file.string() + ": " + std::strerror(error));
  }
}

}  // namespace launcher
