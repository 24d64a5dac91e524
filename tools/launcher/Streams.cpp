/*
 * Moves bytes between descriptors and callers with raw POSIX calls, turning failures into
 * engine::Error with the system's reason. Input comes in pieces through InputFile, which
 * ReadBoundedFile uses to load a small enough regular file whole. Output goes to a file writer,
 * straight to standard output, or into a staging file that Commit copies to standard output.
 * Direct descriptor writes bypass std::cout, so it is flushed before them to keep the order.
 * StandardOutputBuffer drains through the same WriteAll loop and remembers its first error.
 */
#include "Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "engine/Errors.h"

namespace launcher {
namespace {

[[noreturn]] void Fail(const std::string& what, int error) { throw engine::Error(what + ": " + std::strerror(error)); }

}  // namespace

// write may take only part of the bytes, so the span shrinks by what was taken until it is empty.
// An interrupted call is repeated; a result of 0 sets no errno and is reported as EIO, which also
// keeps the loop from spinning.
void WriteAll(int fd, std::span<const std::uint8_t> bytes, const char* what) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(what, n < 0 ? errno : EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

bool StandardOutputBuffer::Flush() {
  const auto pending = static_cast<std::size_t>(pptr() - pbase());
  // The put area is emptied before the write, so a failed flush discards its bytes and leaves room
  // for more. The bytes stay in buffer_ until WriteAll has used them.
  setp(buffer_, buffer_ + sizeof buffer_);
  // After one failure nothing more is written, and error_ keeps the first reason.
  if (error_ != 0) return false;
  try {
    WriteAll(STDOUT_FILENO, std::span(reinterpret_cast<const std::uint8_t*>(buffer_), pending), "standard output");
  } catch (const engine::Error&) {
    error_ = errno != 0 ? errno : EIO;
  }
  return error_ == 0;
}

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c) {
  // The buffer begins without a put area, so the first character lands here and sets it up.
  if (pbase() == nullptr) setp(buffer_, buffer_ + sizeof buffer_);
  if (pptr() == epptr() && !Flush()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  // Passing eof stores nothing and only makes room; not_eof then turns it into another value, so
  // that success differs from failure.
  return traits_type::not_eof(c);
}

std::streamsize StandardOutputBuffer::xsputn(const char* data, std::streamsize size) {
  std::streamsize done = 0;
  while (done < size) {
    if (pbase() == nullptr || pptr() == epptr()) {
      if (traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof())) return done;
    }
    // Copies what fits: 100000 bytes into an empty buffer go as 65536, a flush, then 34464. The
    // room never exceeds the buffer's 65536, so pbump's int holds it.
    const std::streamsize room = std::min<std::streamsize>(epptr() - pptr(), size - done);
    std::memcpy(pptr(), data + done, static_cast<std::size_t>(room));
    pbump(static_cast<int>(room));
    done += room;
  }
  return done;
}

int StandardOutputBuffer::sync() { return Flush() ? 0 : -1; }

InputFile::InputFile(const std::filesystem::path& file) : file_(file) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) Fail("cannot read " + file.string(), errno);
  struct stat status {};
  // Anything but a regular file keeps Regular() false and Size() 0, so a size of 0 alone does not
  // mean an empty file.
  if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
    regular_ = true;
    size_ = static_cast<std::uint64_t>(status.st_size);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::Read(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) Fail("cannot read " + file_.string(), errno);
  }
}

void InputFile::Rewind() {
  // Descriptors that cannot seek, such as pipes, fail here.
  if (::lseek(fd_, 0, SEEK_SET) != 0) Fail("cannot read " + file_.string() + " again", errno);
}

/// `bytes` for people: "256 MiB", "3 KiB", "12 bytes".
std::string SizeText(std::uint64_t bytes) {
  // A larger unit is used only when it divides exactly: 1572864 gives "1536 KiB", 1536 gives "1536
  // bytes".
  if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

engine::Bytes ReadBoundedFile(const std::filesystem::path& file, std::uint64_t largest, std::string_view what) {
  const std::string named = "the " + std::string(what) + " " + file.string();
  // Looked at before it is opened: opening a FIFO waits for a writer.
  std::error_code error;
  // A missing file passes this test, so that opening it reports the system's reason.
  if (std::filesystem::exists(file, error) && !std::filesystem::is_regular_file(file, error))
    throw engine::Error(named + " is not a regular file (a device or FIFO is not read: it may never end)");
  InputFile input(file);
  // Asked again of the open descriptor, since the path may have come to name something else after
  // the first look.
  if (!input.Regular())
    throw engine::Error(named + " is not a regular file (a device or FIFO is not read: it may never end)");
  if (input.Size() > largest) {
    throw engine::Error(named + " is " + std::to_string(input.Size()) + " bytes, more than the " + SizeText(largest) +
                        " a " + std::string(what) + " may be");
  }
  // What it held when it was opened: a file that grows meanwhile is read no further.
  engine::Bytes content(static_cast<std::size_t>(input.Size()));
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t n = input.Read(std::span(content).subspan(at));
    // The file ended before its recorded size; the resize below cuts the unread tail.
    if (n == 0) break;
    at += n;
  }
  content.resize(at);
  return content;
}

Output::Output(const std::optional<std::filesystem::path>& file, mode_t newFileMode, bool staged) {
  if (file) {
    file_ = std::make_unique<engine::AtomicFileWriter>(*file, newFileMode);
    return;
  }
  // Unstaged standard output leaves staging_ at -1, which Write and Commit test for.
  if (!staged) return;
  const auto folder = std::filesystem::temp_directory_path();
  staging_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (staging_ < 0) {
    // No unnamed files there: a named one, removed at once, is as good while it is open.
    std::string name = (folder / "launcher.XXXXXX").string();
    // mkostemp fills in the X's inside name itself, so the unlink below removes the file really
    // made.
    staging_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (staging_ < 0) Fail("cannot make a temporary file in " + folder.string(), errno);
    ::unlink(name.c_str());
  }
}

Output::~Output() {
  if (staging_ >= 0) ::close(staging_);
}

void Output::Write(std::span<const std::uint8_t> bytes) {
  if (file_) {
    file_->Write(bytes);
    return;
  }
  if (staging_ < 0) std::cout.flush();  // what went before through the stream comes first
  WriteAll(staging_ >= 0 ? staging_ : STDOUT_FILENO, bytes,
           staging_ >= 0 ? "cannot write a temporary file" : "cannot write to standard output");
}

void Output::Commit() {
  if (file_) {
    file_->Commit();
    return;
  }
  // Unstaged output was already written by Write, leaving nothing to do.
  if (staging_ < 0) return;
  // Writing left the shared offset at the end; without this the first read would find nothing.
  if (::lseek(staging_, 0, SEEK_SET) != 0) Fail("cannot read a temporary file", errno);
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(staging_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read a temporary file", errno);
    if (n == 0) break;
    std::cout.flush();
    WriteAll(STDOUT_FILENO, std::span(buffer).first(static_cast<std::size_t>(n)), "cannot write to standard output");
  }
}

}  // namespace launcher
