// Whole-file reads and crash-safe whole-file writes, for everything that keeps a file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>

#include "engine/Export.h"
#include "engine/Nullable.h"

namespace engine {

/// The whole file, read until its end (short reads included); none when it cannot be read or holds
/// more than `largest` bytes (a regular file that does is not read at all).
TESSERA_ENGINE_API std::optional<Bytes> ReadWholeFile(
    const std::filesystem::path& file, std::uint64_t largest = std::numeric_limits<std::uint64_t>::max());

/// The one way a file is written whole. A symbolic link is followed and the file it names is
/// replaced; a target that is not a regular file (a device, a FIFO) is written to in place, never
/// replaced. Otherwise the content goes into an unnamed file in the target's folder (a named one
/// where the file system has none, removed on failure and on every signal from outside that ends
/// the process), flushed to disk, and only `Commit` puts it in place, keeping the old file's
/// permission bits and owner. Until then the old file is untouched, and a writer destroyed
/// uncommitted leaves nothing behind. Named on its way into place, the content is never readable
/// by more than `newFileMode` allows; a name left there by a writer killed in that moment is
/// removed by the next writer of the same target.
/// Every failure raises `engine::Error` naming the target and the reason.
class TESSERA_ENGINE_API AtomicFileWriter {
 public:
  /// Starts replacing `file`; a file that does not exist yet is made with `newFileMode` (less the umask).
  explicit AtomicFileWriter(const std::filesystem::path& file, mode_t newFileMode = 0666);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  /// Appends bytes to the new content.
  void Write(std::span<const std::uint8_t> bytes);
  /// Makes the new content the file's, durably; nothing may be written after it.
  void Commit();
  /// The file that is written: the target with its symbolic links followed.
  const std::filesystem::path& Target() const noexcept { return target_; }

 private:
  void Abandon() noexcept;

  std::filesystem::path target_;
  std::filesystem::path folder_;
  std::filesystem::path named_;  // the named temporary file, when the file system has no unnamed ones
  int fd_ = -1;
  int cleanupSlot_ = -1;  // where the named file is registered for removal on a signal
  bool inPlace_ = false;  // a device or FIFO, written to directly
  bool existed_ = false;
  mode_t newFileMode_ = 0;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

/// Writes `bytes` as the whole content of `file` through an `AtomicFileWriter`, so a failure or
/// crash at any point leaves either the old file or the new one, never a mix.
TESSERA_ENGINE_API void WriteFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                                            mode_t newFileMode = 0666);

}  // namespace engine
