#include "Main/AMComm/SuperJsonObject.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "engine/Errors.h"

namespace Main::AMComm {
namespace {

[[noreturn]] void ThrowFileError(const std::string& what, const std::filesystem::path& path, int error) {
  throw engine::Error("cannot " + what + " " + path.string() + ": " + std::strerror(error));
}

/// Writes `text` to `path` through a new file in the same folder that is renamed over it, so a
/// failure at any point leaves the old file as it was.
void ReplaceFile(const std::filesystem::path& path, std::string_view text) {
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::random_device random;
  const auto temporary = folder / ("." + path.filename().string() + "." + std::to_string(random()) + ".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) ThrowFileError("write", temporary, errno);
  auto fail = [&](const std::filesystem::path& shown, int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    ThrowFileError("write", shown, error);
  };
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(temporary, n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail(temporary, errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    ThrowFileError("write", temporary, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    ThrowFileError("replace", path, error);
  }
  // Makes the rename itself durable; the record is already complete under either name.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

void SuperJsonObject::FromStream(std::istream&) {}
void SuperJsonObject::ToStream(std::ostream&) const {}

std::string SuperJsonObject::ToJson(bool cool) const { return engine::WriteJson(*this, cool); }

engine::Bytes SuperJsonObject::ToBytes() const {
  const std::string json = ToJson(false);
  return engine::Bytes(json.begin(), json.end());
}

void SuperJsonObject::FromBytes(engine::BytesArg input) {
  if (!input) throw engine::ArgumentNullError("input");
  FromJson(std::string_view(reinterpret_cast<const char*>(input->data()), input->size()));
}

void SuperJsonObject::FromJson(std::string_view json) { engine::ReadJson(json, *this); }

void SuperJsonObject::Save(const std::filesystem::path& path, bool cooljson) const { ReplaceFile(path, ToJson(cooljson)); }

}  // namespace Main::AMComm
