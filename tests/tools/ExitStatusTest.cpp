// The host's exit statuses and reasons: 0 for success, 1 when the work fails, 2 when the command
// line is wrong, and always one line on standard error saying why.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "EngineFixture.h"
#include "Main/ModuleResource.h"
#include "Subcommand.h"
#include "engine/ArchiveFormat.h"

using testing::HasSubstr;
using testing_support::TempDir;

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

/// Runs the launcher with its two streams kept apart.
Outcome RunHost(const std::string& arguments, const std::filesystem::path& scratch) {
  const auto errFile = scratch / "stderr";
  const std::string command =
      std::string(TESSERA_LAUNCHER) + " " + arguments + " 2>" + errFile.string() + " </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "", ""};
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  std::ifstream in(errFile);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out,
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

/// The last line of `text` (without its newline).
std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void WriteAll(const std::filesystem::path& file, const engine::Bytes& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

engine::Bytes ModuleBytes(const std::string& name) {
  std::ifstream in(std::string(TESSERA_MODULE_DIR) + "/" + name + ".so", std::ios::binary);
  return engine::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

engine::Bytes Prefixed(const engine::Bytes& archive) {
  engine::Bytes resource(Main::ModuleResource::kPrefixLength + archive.size(), 0);
  std::copy(archive.begin(), archive.end(), resource.begin() + Main::ModuleResource::kPrefixLength);
  return resource;
}

engine::Bytes ArchiveOf(std::vector<engine::ArchiveEntry> entries) { return engine::WriteArchive(entries); }

struct Row {
  std::string arguments;
  int status;
  std::string reason;  // in the one line on standard error; in standard output for a success
};

/// The subcommands a user is offered, as the host lists them.
std::string ShownSubcommands() {
  std::string names;
  for (const launcher::Subcommand* row : launcher::Subcommands())
    if (!row->hidden) names += (names.empty() ? "" : ", ") + std::string(row->name);
  return names;
}

TEST(ExitStatus, EachSubcommandSaysWhatWentWrongInOneLineWithItsStatus) {
  TempDir dir;
  const auto file = dir.Path() / "file";
  WriteAll(file, {'1', '2', '3'});
  WriteAll(dir.Path() / "notes.txt", {'n', 'o'});
  const std::string missing = (dir.Path() / "missing").string();
  const std::vector<Row> rows = {
      // Usage errors: status 2.
      {"", 2, "A subcommand is required"},
      {"rn --frames 1", 2, "unknown subcommand 'rn'; did you mean 'run'?"},
      {"sael x", 2, "did you mean 'seal'?"},
      {"crc", 2, "did you mean 'crc32'?"},
      {"frobnicate", 2, "one of " + ShownSubcommands() + " (see 'launcher --help')"},
      {"help frobnicate", 2, "subcommand: must be one of " + ShownSubcommands() + ", not 'frobnicate'"},
      {"run --fram 3", 2, "unknown option '--fram'; did you mean '--frames'?"},
      {"run --fps -1", 2, "--fps: must be a number above 0, not '-1'"},
      {"run --fps 1e999", 2, "--fps: must be a number above 0"},
      {"run --frames x", 2, "--frames: must be a whole number from 0 up, not 'x'"},
      {"run --width 99999999999999999999", 2, "--width: must be a whole number from 16 to 7680"},
      {"run --seed -1", 2, "--seed: must be a whole number from 0 to 4294967295"},
      {"run --color purple", 2, "--color: must be one of auto, always, never"},
      {"run --screenshot " + (dir.Path() / "s.png").string(), 2, "--screenshot needs --frames"},
      {"run --frames 1 --screenshot " + (dir.Path() / "s.jpg").string(), 2,
       "--screenshot: writes PNG, not jpg: name the file .png"},
      {"run --app " + missing, 2, "--app"},
      {"transition --order Sideways", 2, "unknown order 'Sideways'; one of AllAtOnce, CheckerBoard"},
      {"transition --width 0", 2, "--width: must be a whole number from 1 to 240"},
      {"transition --width 241", 2, "--width: must be a whole number from 1 to 240"},
      {"remote nonsense", 2, "expected HOST:PORT"},
      {"remote 127.0.0.1:1 --type error,nonsense", 2, "unknown message type 'NONSENSE'; one of normal, warning"},
      {"log " + file.string() + " --grep '('", 2, "not a regular expression: '('"},
      {"seal " + missing + " --password p", 2, "input"},
      {"seal " + file.string() + " --password ''", 2, "the password is empty"},
      {"open " + file.string() + " --password p --salt 00", 2, "--salt must be"},
      {"pack --out " + dir.Path().string(), 2, "--module is required"},
      // The work fails: status 1.
      {"crc32 " + missing, 1, "cannot read " + missing + ": No such file or directory"},
      {"crc32 --text ''", 1, "GetStringCRC32 content is Null"},
      {"open " + file.string() + " --password p", 1, "does not open"},
      {"pack --module " + (dir.Path() / "notes.txt").string() + " --out " + dir.Path().string(), 1, "is not a module"},
      {"remote 127.0.0.1:1", 1, "cannot connect to 127.0.0.1:1"},
      {"remote 127.0.0.1:1 --save " + missing + "/transcript", 1, "cannot write " + missing + "/transcript"},
      {"log " + missing, 1, "no log file or app folder at " + missing},
      {"log " + dir.Path().string(), 1, "no log files in " + dir.Path().string()},
      // Success: status 0, and what it shows.
      {"--version", 0, "module ABI 2 ("},
      {"run --help", 0, "--fps FLOAT=60"},
      {"help run", 0, "--fps FLOAT=60"},
      {"help", 0, "Subcommands:"},
      {"transition --help", 0,
       "Orders: AllAtOnce, CheckerBoard, Random, Teeth, Lines, SideWipe, CornerWipe, Diamond, Spiral"},
      {"crc32 --text 123456789", 0, "3421780262"},
      {"run --frames 1 --width 64 --height 36 --screenshot " + (dir.Path() / "shot.PNG").string(), 0,
       "Resources Load AM Start"},
      {"transition --width 240 --frames 1", 0, "/33017\n"},  // the widest grid: 241 x 137 blocks
  };
  for (const Row& row : rows) {
    const Outcome outcome = RunHost(row.arguments, dir.Path());
    EXPECT_EQ(outcome.status, row.status) << row.arguments << "\n" << outcome.err;
    if (row.status == 0) {
      EXPECT_THAT(outcome.out, HasSubstr(row.reason)) << row.arguments;
      EXPECT_EQ(outcome.err, "") << row.arguments;
      continue;
    }
    EXPECT_EQ(Lines(outcome.err), 1u) << row.arguments << "\n" << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(row.reason)) << row.arguments;
    EXPECT_LT(outcome.err.size(), 200u) << "a reason is short: " << outcome.err;
    EXPECT_THAT(outcome.err, testing::StartsWith("launcher")) << row.arguments;
  }
}

TEST(ExitStatus, RunFailsWhenTheBootFailsAndNamesWhatTheAppLacks) {
  const std::string resource = "Resources/" + Main::ModuleResource::EntryModuleName() + ".bytes";
  const auto withModule = [](const std::string& name) {
    return Prefixed(ArchiveOf({{"module", engine::AssetKind::RawBytes, ModuleBytes(name)}}));
  };
  struct AppRow {
    const char* situation;
    std::optional<engine::Bytes> resource;  // none: no Resources folder at all
    std::string reason;
  };
  const std::vector<AppRow> rows = {
      {"no Resources folder", std::nullopt, "has no Resources folder"},
      {"no resource", engine::Bytes{}, "the entry module's resource " + resource + " (named by the CRC-32 of"},
      {"shorter than the prefix", engine::Bytes{1, 2, 3}, resource + " is 3 bytes, shorter than its 10-byte prefix"},
      {"not an archive", Prefixed({1, 2, 3, 4}), resource + " holds no asset archive after its prefix: "},
      {"empty archive", Prefixed(ArchiveOf({})), "the asset archive in " + resource + " holds no assets"},
      {"first asset a texture", Prefixed(ArchiveOf({{"image", engine::AssetKind::Texture, {0x89, 'P', 'N', 'G'}}})),
       "the first asset of the archive in " + resource + ", \"image\", is a texture"},
      {"bytes not a module", Prefixed(ArchiveOf({{"module", engine::AssetKind::RawBytes, {'t', 'e', 'x', 't'}}})),
       "the entry module does not load: BadImageError"},
      {"no StartGame type", withModule("BootEntryNoStartGame"),
       "the entry module BootEntry, Version=1.0.0 has no type StartGame"},
      {"no StartGameGo", withModule("BootEntryNoEntryMethod"), "has no public class-wide method StartGameGo"},
      {"two StartGameGo", withModule("BootEntryAmbiguous"), "has no single StartGameGo: AmbiguousMatchError"},
      {"entry point throws", withModule("BootEntryThrows"),
       "StartGame.StartGameGo of BootEntry, Version=1.0.0 failed: Error: the game could not start"},
      {"entry point needs arguments", withModule("BootEntryNeedsArguments"), "failed: ParameterCountError"},
  };
  for (const AppRow& row : rows) {
    for (const char* frames : {"1", "3"}) {
      TempDir app;
      if (row.resource) {
        std::filesystem::create_directories(app.Path() / "Resources");
        if (!row.resource->empty()) WriteAll(app.Path() / resource, *row.resource);
      }
      const Outcome outcome =
          RunHost(std::string("run --frames ") + frames + " --fps 240 --app " + app.Path().string(), app.Path());
      EXPECT_EQ(outcome.status, 1) << row.situation << "\n" << outcome.out << outcome.err;
      EXPECT_THAT(outcome.err, HasSubstr("[exception] ")) << "the boot controller's own report stays";
      EXPECT_THAT(LastLine(outcome.err), testing::StartsWith("launcher run: the boot failed: ")) << row.situation;
      EXPECT_THAT(LastLine(outcome.err), HasSubstr(row.reason)) << row.situation;
    }
  }

  // A boot that works is a success, and so is the game's own error after it.
  TempDir app;
  WriteAll(app.Path() / resource, withModule("BootEntryOk"));
  const Outcome good =
      RunHost("run --frames 3 --fps 240 --app " + app.Path().string() + " --exec 'no-such-command'", app.Path());
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_THAT(good.out, HasSubstr("entry point ran"));
}

TEST(ExitStatus, StandardOutputOnAFullDeviceIsAFailureWithItsReason) {
  TempDir dir;
  const auto file = dir.Path() / "file";
  WriteAll(file, engine::Bytes(100000, 'x'));
  for (const std::string& arguments :
       std::vector<std::string>{"crc32 --text abc", "crc32 " + file.string(), "seal " + file.string() + " --password p",
                                "--version", "transition --frames 2"}) {
    const Outcome outcome = RunHost(arguments + " >/dev/full", dir.Path());
    EXPECT_EQ(outcome.status, 1) << arguments;
    EXPECT_THAT(outcome.err, HasSubstr("cannot write to standard output: No space left on device")) << arguments;
    EXPECT_EQ(Lines(outcome.err), 1u) << outcome.err;
  }
}

}  // namespace
