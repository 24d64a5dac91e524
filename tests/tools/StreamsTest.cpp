#include "Streams.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "EngineFixture.h"
#include "SystemCalls.h"
#include "engine/Errors.h"

using testing_support::TempDir;

namespace {

TEST(SizeText, NamesTheLargestWholeUnit) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {256u << 20, "256 MiB"}, {(1u << 20) + 1024, "1025 KiB"},
      {64u << 10, "64 KiB"},   {1024, "1 KiB"},
      {1000, "1000 bytes"},    {(1u << 20) + 1, "1048577 bytes"},
      {1u << 20, "1 MiB"},     {3u << 20, "3 MiB"},
      {3u << 19, "1536 KiB"},  {0, "0 bytes"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(launcher::SizeText(bytes), text) << bytes;
}

TEST(ReadBoundedFile, TakesAFileOfExactlyItsBoundAndRefusesOneByteMore) {
  TempDir dir;
  const auto file = dir.Path() / "module";
  std::ofstream(file, std::ios::binary) << std::string(1000, 'm');
  EXPECT_EQ(launcher::ReadBoundedFile(file, 1000, "module"), engine::Bytes(1000, 'm'));
  try {
    launcher::ReadBoundedFile(file, 999, "module");
    ADD_FAILURE() << "a file past its bound was read";
  } catch (const engine::Error& error) {
    EXPECT_STREQ(error.what(),
                 ("the module " + file.string() + " is 1000 bytes, more than the 999 bytes a module may be").c_str());
  }
}

// A file cut while it is read (a build writing it again) gives what it still holds and ends there:
// not its old size padded with zeros, and no endless wait for bytes that will not come. The reader
// runs in a traced child, and the file is cut when the child is about to read it.
TEST(ReadBoundedFile, AFileCutWhileItIsReadGivesWhatItStillHolds) {
  if (TESSERA_UNDER_EMULATOR) GTEST_SKIP() << "an emulated program's system calls cannot be traced";
  TempDir dir;
  const auto file = dir.Path() / "module";
  constexpr std::size_t kSize = (1 << 20) + 17, kCut = 300000;
  std::ofstream(file, std::ios::binary) << std::string(kSize, 'm');
  const pid_t child = ::fork();
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0) ::_exit(126);
    ::alarm(20);  // a reader that waits for ever is ended, and the test fails
    const engine::Bytes read = launcher::ReadBoundedFile(file, kSize, "module");
    ::_exit(read == engine::Bytes(kCut, 'm') ? 0 : read.size() == kSize ? 2 : 3);
  }
  ASSERT_GT(child, 0);
  const bool atRead = testing_support::RunToSystemCall(
      child, [](long number, const std::uint64_t* arguments) { return number == SYS_read && arguments[2] == kSize; });
  const int traceError = errno;
  const bool cut = atRead && ::truncate(file.c_str(), kCut) == 0;
  ::ptrace(PTRACE_DETACH, child, nullptr, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!atRead && traceError == EPERM) GTEST_SKIP() << "tracing is not permitted here";
  ASSERT_TRUE(atRead) << "the child ended before reading";
  ASSERT_TRUE(cut);
  EXPECT_TRUE(WIFEXITED(status)) << "the reader did not end by itself: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the old size, padded; 3: anything else";
}

}  // namespace
