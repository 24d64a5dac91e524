// `pack` and the boot refuse an input too large to be a module, or one that may never end, by
// name and before reading it. A sparse file stands for a huge one; a FIFO that no one writes stands
// for an endless one (reading it would wait for ever, as reading /dev/zero would never stop).
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "Main/ModuleResource.h"

using testing::HasSubstr;
using testing_support::RunLauncher;
using testing_support::TempDir;

namespace {

/// A file of `size` bytes that takes no room.
void MakeSparse(const std::filesystem::path& file, std::uint64_t size) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream{file}.close();
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(size)), 0);
}

void MakeFifo(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
}

TEST(BoundedInput, PackAndTheBootRefuseAnOversizedOrEndlessInputByName) {
  TempDir dir;
  const auto module = dir.Path() / "Game.so";
  const auto key = dir.Path() / "key.pem";
  const std::string good = std::string(TESSERA_MODULE_DIR) + "/BootEntryOk.so";
  const std::string resource = "Resources/" + Main::ModuleResource::EntryModuleName() + ".bytes";
  const auto app = dir.Path() / "app";
  const std::string pack = "pack --out " + (dir.Path() / "out").string() + " --module ";
  const std::string run = "run --frames 3 --fps 240 --app " + app.string();
  struct Case {
    const char* situation;
    std::function<void()> make;
    std::string arguments;
    std::string line;  // the one line on standard error, the last the host prints
  };
  const std::vector<Case> cases{
      {"a module past the bound", [&] { MakeSparse(module, Main::ModuleResource::kLargestModule + 1); },
       pack + module.string(),
       "launcher pack: the module " + module.string() + " is 268435457 bytes, more than the 256 MiB a module may be"},
      {"a module that may never end", [&] { MakeFifo(module); }, pack + module.string(),
       "launcher pack: the module " + module.string() +
           " is not a regular file (a device or FIFO is not read: it may never end)"},
      {"a signing key past its bound", [&] { MakeSparse(key, 1 << 20); }, pack + good + " --sign " + key.string(),
       "launcher pack: the signing key " + key.string() +
           " is 1048576 bytes, more than the 64 KiB a signing key may be"},
      {"a resource past the bound", [&] { MakeSparse(app / resource, std::uint64_t{5} << 30); }, run,
       "launcher run: the boot failed: the entry module's resource " + resource +
           " is 5368709120 bytes, more than the 257 MiB a module's resource may be"},
      {"a resource that may never end", [&] { MakeFifo(app / resource); }, run,
       "launcher run: the boot failed: the entry module's resource " + resource + " is not a file"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    c.make();
    const auto result = RunLauncher(c.arguments);
    EXPECT_EQ(result.status, 1) << c.situation << "\n" << result.output;
    // A failed boot's cause comes first, then the boot controller's error.
    EXPECT_THAT(result.output, testing::HasSubstr(c.line + "\n")) << c.situation;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out")) << c.situation << ": nothing is written";
  }
}

}  // namespace
