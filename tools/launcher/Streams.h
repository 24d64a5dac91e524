// The host's byte streams: a file read in steps, and a command's output (a file replaced whole, or
// standard output), so that no subcommand holds a whole file to read or write it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>

#include "engine/Files.h"

namespace launcher {

/// A file read from its start in steps. Failures raise `engine::Error` naming the file.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& file);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  /// Fills `buffer` with the next bytes; the count, 0 at the end.
  std::size_t Read(std::span<std::uint8_t> buffer);
  /// Starts again from the first byte (a regular file only).
  void Rewind();
  /// Whether it is a regular file, which can be read twice and has a size.
  bool Regular() const noexcept { return regular_; }
  /// The size of a regular file.
  std::uint64_t Size() const noexcept { return size_; }

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

/// The whole of `file`, a regular file of at most `largest` bytes. When it is larger, or is no
/// regular file (a device or FIFO may never end), `engine::Error` says so, naming it as the
/// `what` ("module"), before any of it is read.
engine::Bytes ReadBoundedFile(const std::filesystem::path& file, std::uint64_t largest, std::string_view what);

/// `bytes` for people: "256 MiB", "64 KiB", "12 bytes".
std::string SizeText(std::uint64_t bytes);

/// Where a command's output goes: `file` through an `engine::AtomicFileWriter`, or standard
/// output. Output that must be complete before any of it is shown (`staged`) waits in an unnamed
/// temporary file until `Commit`; nothing reaches the destination if it is never called.
class Output {
 public:
  Output(const std::optional<std::filesystem::path>& file, mode_t newFileMode, bool staged);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(std::span<const std::uint8_t> bytes);
  void Commit();

 private:
  std::unique_ptr<engine::AtomicFileWriter> file_;
  int staging_ = -1;  // the temporary file of staged standard output
};

/// Standard output as a stream buffer that keeps the reason of the first write that failed, which
/// the C library's buffering would otherwise lose by the time anyone looks.
class StandardOutputBuffer : public std::streambuf {
 public:
  /// The error number of the first failed write; 0 while every write has succeeded.
  int Error() const noexcept { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool Flush();
  char buffer_[1 << 16];
  int error_ = 0;
};

/// Writes all of `bytes` to the descriptor; raises `engine::Error` with `what` and the reason.
void WriteAll(int fd, std::span<const std::uint8_t> bytes, const char* what);

}  // namespace launcher
