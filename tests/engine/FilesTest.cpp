/*
 * Checks that a file is replaced in one step or not at all, and that a failed write names its
 * target and the system's reason. The tests compare both the content of the target and the names
 * in its folder, so a leftover temporary file would show up.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "EngineFixture.h"
#include "engine/Errors.h"
#include "engine/Files.h"

using testing::HasSubstr;
using testing_support::ReadAll;
using testing_support::TempDir;

namespace {

// A set, because directory iteration has no specified order.
std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Returns a view and copies nothing, so the text must outlive its use; the callers pass literals.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(AtomicFileWriter, TheOldFileStaysUntilCommitAndAnAbandonedWriteLeavesNothing) {
  TempDir dir;
  const auto file = dir.Path() / "file";
  engine::WriteFileAtomically(file, Bytes("old"));
  {
    engine::AtomicFileWriter writer(file);
    writer.Write(Bytes("new content, "));
    EXPECT_EQ(ReadAll(file), "old");
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"file"}) << "the new content has no name yet";
    writer.Write(Bytes("in two parts"));
    writer.Commit();
  }
  EXPECT_EQ(ReadAll(file), "new content, in two parts");
  {
    engine::AtomicFileWriter abandoned(file);
    // The writer goes out of scope without Commit, which must discard what was written.
    abandoned.Write(Bytes("never seen"));
  }
  EXPECT_EQ(ReadAll(file), "new content, in two parts");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"file"});
}

TEST(AtomicFileWriter, FailuresNameTheTargetAndTheReason) {
  TempDir dir;
  auto reason = [](const std::filesystem::path& file) {
    try {
      engine::WriteFileAtomically(file, Bytes("x"));
    } catch (const engine::Error& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(reason(dir.Path()), "cannot write " + dir.Path().string() + ": Is a directory");
  EXPECT_EQ(reason(dir.Path() / "no-folder" / "file"),
            "cannot write " + (dir.Path() / "no-folder" / "file").string() + ": No such file or directory");
  // On Linux this device refuses data with "no space left", which gives a full disk without
  // filling one.
  EXPECT_EQ(reason("/dev/full"), "cannot write /dev/full: No space left on device");
  // The link's relative target is its own name, so resolving it never ends and the system reports
  // a loop.
  std::filesystem::create_symlink("loop", dir.Path() / "loop");
  EXPECT_THAT(reason(dir.Path() / "loop"), HasSubstr("Too many levels of symbolic links"));
  // The device must still be a character device afterwards; a writer that renamed a new file over
  // it would have left a regular file in its place.
  struct stat status {};
  ASSERT_EQ(::stat("/dev/full", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

}  // namespace
