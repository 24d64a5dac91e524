// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
// `launcher run --watch`, as a game team runs it: real builds of one entry module replace each
// other the ways linkers write them, and the host reboots the app at each good one.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "BackgroundLauncher.h"
#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "Main/AMComm/Crc32.h"
#include "RemoteClient.h"
#include "engine/Files.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing_support::BackgroundLauncher;
using testing_support::FreePort;
using testing_support::TempDir;
constexpr auto npos = std::string::npos;

std::vector<std::uint8_t> Module(const std::string& name) {
  auto bytes = engine::ReadWholeFile(std::string(TESSERA_MODULE_DIR) + "/" + name);
  EXPECT_TRUE(bytes) << name << " is not built";
  return bytes.value_or(std::vector<std::uint8_t>{});
}

/// What the host calls a build: its bytes' CRC-32 in hex.
std::string BuildName(const std::vector<std::uint8_t>& bytes) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x", Main::AMComm::Crc32::GetBytesCRC32(bytes));
  return name;
}

/// A linker that writes a new file beside the old one and renames it over it.
void WriteAndRename(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  const auto temporary = file.parent_path() / (file.filename().string() + ".tmp");
  std::ofstream(temporary, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::rename(temporary, file);
}

/// A linker that truncates the old file and writes it again in pieces, pausing between them.
void RewriteInPieces(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::size_t piece = bytes.size() / 8 + 1;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    out.write(reinterpret_cast<const char*>(bytes.data() + at),
              static_cast<std::streamsize>(std::min(piece, bytes.size() - at)));
    out.flush();
    std::this_thread::sleep_for(5ms);
  }
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The entry module's two builds each report what of an earlier build they can still reach; the
// remote console's client reconnects after every reboot; preferences carry over, the module's
// own state does not.
TEST(WatchCommand, BootsEachNewBuildReportsBadOnesAndGoesOnWatching) {
  TempDir dir;
  const auto module = dir.Path() / "out" / "Game.so";
  std::filesystem::create_directories(module.parent_path());
  std::filesystem::create_directories(dir.Path() / "app");
  const auto first = Module("WatchEntry_first.so");
  const auto second = Module("WatchEntry_second.so");
  const auto throws = Module("BootEntryThrows.so");
  const std::string port = std::to_string(FreePort());

  BackgroundLauncher host("run --fps 120 --watch " + module.string() + " --app " + (dir.Path() / "app").string() +
                          " --exec \"remote " + port + "\"");
  // Not built yet: the loop waits for the first build.
  std::size_t at = host.WaitFor("cannot be read; waiting for the next build");
  ASSERT_NE(at, npos) << host.Output();
  RewriteInPieces(module, first);
  at = host.WaitFor("watch entry first: boot 1, preference 0, leftovers: none", at);
  ASSERT_NE(at, npos) << host.Output();
  at = host.WaitFor("[watch] build " + BuildName(first) + ", written ", at);
  ASSERT_NE(at, npos) << host.Output();
  EXPECT_NE(host.WaitFor(" booted in ", at), npos);
  BackgroundLauncher remote("remote 127.0.0.1:" + port + " --retry --no-color");
  ASSERT_NE(remote.WaitFor("first was here"), npos) << remote.Output();
  EXPECT_NE(host.WaitFor("] first was here"), npos) << "the console on the host's terminal: " << host.Output();

  WriteAndRename(module, second);
  const std::size_t secondBoot = host.WaitFor("watch entry second: boot 1, preference 1, leftovers: none", at);
  ASSERT_NE(secondBoot, npos) << host.Output();
  at = host.WaitFor("[watch] build " + BuildName(second) + ", written ", secondBoot);
  ASSERT_NE(at, npos) << host.Output();
  EXPECT_NE(host.WaitFor(" booted in ", at), npos);
  EXPECT_NE(host.WaitFor("watch entry second: hook", secondBoot), npos);  // the slot on the console's events ran
  ASSERT_NE(remote.WaitFor("second was here"), npos) << remote.Output();

  // An entry point that raises: reported, and the loop waits.
  WriteAndRename(module, throws);
  at = host.WaitFor("[exception] Error: the game could not start", at);
  ASSERT_NE(at, npos) << host.Output();
  at = host.WaitFor("[watch] build " + BuildName(throws) + ", written ", at);
  ASSERT_NE(at, npos) << host.Output();
  EXPECT_NE(host.WaitFor(" failed to boot", at), npos);
  // Nothing of the second build ran after its run ended: no routine, hook or SDK handler.
  const std::size_t thirdBoot = host.Output().find("[info] Resources Load AM Start", secondBoot);
  ASSERT_NE(thirdBoot, npos);
  EXPECT_EQ(host.Output().find("watch entry second:", thirdBoot), npos) << host.Output().substr(thirdBoot);
  EXPECT_EQ(host.Output().substr(secondBoot, thirdBoot - secondBoot).find("watch entry first:"), npos)
      << host.Output().substr(secondBoot, thirdBoot - secondBoot);

  // A file that is no module: reported, and the current run goes on.
  WriteAndRename(module, std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'});
  at = host.WaitFor("is not a module: ", at);
  ASSERT_NE(at, npos) << host.Output();
  EXPECT_NE(host.WaitFor("; waiting for the next build", at), npos);
  EXPECT_TRUE(host.Running());

  // Written again in pieces, the first build boots whole: no piece is ever read as a build.
  RewriteInPieces(module, first);
  at = host.WaitFor("watch entry first: boot 1, preference 2, leftovers: none", at);
  ASSERT_NE(at, npos) << host.Output();
  EXPECT_NE(host.WaitFor("[watch] build " + BuildName(first) + ", written ", at), npos);
  EXPECT_EQ(Count(host.Output(), "is not a module"), 1u) << host.Output();
  EXPECT_NE(remote.WaitFor("first was here", remote.Output().find("second was here")), npos) << remote.Output();

  EXPECT_EQ(host.Interrupt(), 0) << host.Output();
}

TEST(WatchCommand, RefusesWhatItCannotWatch) {
  const auto missing = testing_support::RunLauncher("run --watch /nonexistent-folder/Game.so");
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.output, HasSubstr("launcher run --watch: cannot watch /nonexistent-folder: "));
  // A watched run has no end of its own.
  const auto frames = testing_support::RunLauncher("run --watch Game.so --frames 3");
  EXPECT_NE(frames.status, 0);
  EXPECT_THAT(frames.output, HasSubstr("excludes"));
}

}  // namespace
