// Threaded: a writer thread feeds the FIFO the bounded read takes
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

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

// The new content's temporary name is longer than the target's: a target whose name is of the
// longest kind is replaced all the same, and leaves nothing beside it.
TEST(AtomicFileWriter, ReplacesAFileWhoseNameIsOfTheLongestKind) {
  TempDir dir;
  for (const std::size_t length : {250, 251, 255}) {
    const auto file = dir.Path() / std::string(length, 'n');
    engine::WriteFileAtomically(file, Bytes("old"));
    engine::WriteFileAtomically(file, Bytes("new"));
    EXPECT_EQ(ReadAll(file), "new") << length;
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{file.filename().string()}) << length;
    std::filesystem::remove(file);
  }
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
  std::filesystem::create_symlink("loop", dir.Path() / "loop");
  EXPECT_THAT(reason(dir.Path() / "loop"), HasSubstr("Too many levels of symbolic links"));
  // A full device of the test's own, never the machine's: it is written to, not replaced.
  const auto full = dir.Path() / "full";
  if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "making a device node is not permitted here (" << std::strerror(errno)
                 << "): the full device's row is not run";
  EXPECT_EQ(reason(full), "cannot write " + full.string() + ": No space left on device");
  struct stat status {};
  ASSERT_EQ(::stat(full.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// A bounded read stops at its bound whatever the input: a regular file is judged by its size
// before a byte is read (a sparse one stands for a huge file), a FIFO by what it has given.
TEST(ReadWholeFile, GivesNothingForAnInputPastItsBound) {
  TempDir dir;
  const auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  const auto before = descriptors();
  const auto file = dir.Path() / "file";
  std::ofstream(file) << std::string(1000, 'a');
  EXPECT_EQ(engine::ReadWholeFile(file, 1000), engine::Bytes(1000, 'a'));
  EXPECT_EQ(engine::ReadWholeFile(file, 999), std::nullopt);
  const auto huge = dir.Path() / "huge";
  std::ofstream{huge}.close();
  ASSERT_EQ(::truncate(huge.c_str(), off_t{8} << 30), 0);
  EXPECT_EQ(engine::ReadWholeFile(huge, 1 << 20), std::nullopt);
  EXPECT_EQ(descriptors(), before) << "a refused file is closed";

  const auto fifo = dir.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string bytes(2000, 'f');
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), 2000);  // within the pipe's buffer: no reader needed
    ::close(fd);
  });
  EXPECT_EQ(engine::ReadWholeFile(fifo, 1000), std::nullopt);
  writer.join();
}

// A name a writer killed between naming its content and renaming it left beside the target is
// removed by the next writer of that target; what is not such a leftover is left alone.
TEST(AtomicFileWriter, TheNextWriterRemovesALeftoverOfTheSameTargetAndNothingElse) {
  TempDir dir;
  const auto file = dir.Path() / "file";
  const auto leftover = dir.Path() / ".file.tmp";
  struct Case {
    const char* situation;
    std::function<int()> make;  // makes `leftover`; a descriptor to keep open while writing, or -1
    bool removed;
  };
  const std::vector<Case> cases{
      {"a file no one holds",
       [&] {
         std::ofstream(leftover) << "plain text";
         return -1;
       },
       true},
      {"a file another writer holds",
       [&] {
         std::ofstream(leftover) << "theirs";
         const int fd = ::open(leftover.c_str(), O_RDONLY | O_CLOEXEC);
         ::flock(fd, LOCK_EX);
         return fd;
       },
       false},
      {"a file of another user, which root clears too (for anyone else chown fails: it stays theirs)",
       [&] {
         std::ofstream(leftover) << "another user's";
         [[maybe_unused]] const int changed = ::chown(leftover.c_str(), 4242, 4242);
         return -1;
       },
       true},
      {"a link",
       [&] {
         std::filesystem::create_symlink("file", leftover);
         return -1;
       },
       false},
      {"a folder",
       [&] {
         std::filesystem::create_directory(leftover);
         return -1;
       },
       false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(leftover);
    engine::WriteFileAtomically(file, Bytes("old"));
    const int held = c.make();
    engine::WriteFileAtomically(file, Bytes("new"));
    EXPECT_EQ(ReadAll(file), "new") << c.situation;
    EXPECT_EQ(std::filesystem::symlink_status(leftover).type() != std::filesystem::file_type::not_found, !c.removed)
        << c.situation;
    if (held >= 0) ::close(held);
  }
}

// The content is named beside the target before the rename; when the rename fails that name goes
// too, and a replaced file keeps its owner (which only root can give away).
TEST(AtomicFileWriter, AFailedRenameLeavesNoTemporaryAndAReplacedFileKeepsItsOwner) {
  TempDir dir;
  const auto file = dir.Path() / "file";
  engine::WriteFileAtomically(file, Bytes("old"));
  {
    engine::AtomicFileWriter writer(file);
    writer.Write(Bytes("new"));
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // in the old file's place, and not empty
    std::ofstream(file / "inside") << "x";
    try {
      writer.Commit();
      ADD_FAILURE() << "a rename over a folder succeeded";
    } catch (const engine::Error& error) {
      EXPECT_THAT(error.what(), HasSubstr("cannot replace " + file.string() + ": "));
    }
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"file"});
  }
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"file"});

  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const auto owned = dir.Path() / "owned";
  engine::WriteFileAtomically(owned, Bytes("old"));
  ASSERT_EQ(::chown(owned.c_str(), 4242, 4343), 0);
  engine::WriteFileAtomically(owned, Bytes("new"));
  struct stat status {};
  ASSERT_EQ(::stat(owned.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4242U);
  EXPECT_EQ(status.st_gid, 4343U);
  EXPECT_EQ(ReadAll(owned), "new");
}

}  // namespace
