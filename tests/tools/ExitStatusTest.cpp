// The host's exit statuses and reasons: 0 for success, 1 when the work fails, 2 when the command
// line is wrong, and always one line on standard error saying why.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "BackgroundLauncher.h"
#include "EngineFixture.h"
#include "Main/ModuleResource.h"
#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"
#include "Subcommand.h"
#include "engine/ArchiveFormat.h"

using testing::HasSubstr;
using testing_support::TempDir;

namespace {

// A status of -1 stands for a run that could not be started or did not end by exiting, so it
// matches no row's expected status.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

/// Runs the launcher with its two streams kept apart.
Outcome RunHost(const std::string& arguments, const std::filesystem::path& scratch) {
  // The scratch folder must exist already, because the shell creates only the file. The
  // redirection empties that file on each run, so a caller may reuse one folder for many runs.
  const auto errFile = scratch / "stderr";
  // The string goes through the shell, so callers can quote arguments or add a redirection of
  // their own. With /dev/null as input, a subcommand that reads standard input meets its end at
  // once instead of waiting.
  const std::string command =
      std::string(TESSERA_LAUNCHER) + " " + arguments + " 2>" + errFile.string() + " </dev/null";
  // The pipe carries standard output alone, because standard error is already sent to the file.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "", ""};
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  // The pipe is read to its end first, so a long output cannot block the child while this call
  // waits for it. The error file is opened after the wait, when the launcher has finished writing
  // it.
  const int status = ::pclose(pipe);
  std::ifstream in(errFile);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out,
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts line feeds, not pieces of text: "a\nb" gives 1 and "a" gives 0. A reason that lacks its
// closing line feed therefore fails a check for one line.
std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Missing parent folders are made first, so a test can write Resources/NAME straight into a fresh
// app folder. An existing file is replaced.
void WriteAll(const std::filesystem::path& file, const engine::Bytes& bytes) {
  std::filesystem::create_directories(file.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before a launcher is started to read it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A module that was not built gives empty bytes and no error here. It shows up later, as a boot
// that fails for another reason than the row expects.
engine::Bytes ModuleBytes(const std::string& name) {
  std::ifstream in(std::string(TESSERA_MODULE_DIR) + "/" + name + ".so", std::ios::binary);
  return engine::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lays out a resource as the boot reads it: kPrefixLength zero bytes, then the archive. Four
// archive bytes after a ten-byte prefix make a resource of 14 bytes.
engine::Bytes Prefixed(const engine::Bytes& archive) {
  engine::Bytes resource(Main::ModuleResource::kPrefixLength + archive.size(), 0);
  std::copy(archive.begin(), archive.end(), resource.begin() + Main::ModuleResource::kPrefixLength);
  return resource;
}

engine::Bytes ArchiveOf(std::vector<engine::ArchiveEntry> entries) { return engine::WriteArchive(entries); }

// The arguments are pasted into a shell command as they stand, so a row must quote an empty value
// or a character the shell would act on.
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

/// The transition orders, as the shell names them.
std::string OrderNames() {
  std::string names;
  for (const std::string& name : TransitionTemplates::OrderNames()) names += (names.empty() ? "" : ", ") + name;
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
      {"trnsitio", 2, "did you mean 'transition'?"},  // two edits away: still near
      {"re", 2, "did you mean 'remote'?"},            // the start of a name beats a short word as near
      {"run --dpi 0", 2, "--dpi: must be a whole number from 1 to 2000"},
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
      {"transition --help", 0, "Orders: " + OrderNames()},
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
      const std::vector<std::string> err = LinesOf(outcome.err);
      ASSERT_FALSE(err.empty()) << row.situation;
      EXPECT_THAT(err[0], HasSubstr(row.reason)) << row.situation;
      if (!row.resource) {  // said before booting: nothing booted, nothing raised
        EXPECT_EQ(err.size(), 1u) << outcome.err;
        continue;
      }
      // The cause first, then the boot controller's own report, its stack folded to one line.
      EXPECT_THAT(err[0], testing::StartsWith("launcher run: the boot failed: ")) << row.situation;
      ASSERT_GE(err.size(), 3u) << outcome.err;
      EXPECT_THAT(err[1], testing::StartsWith("[exception] ")) << outcome.err;
      EXPECT_THAT(err[2], testing::StartsWith("    at ")) << outcome.err;
      EXPECT_EQ(std::count(err.begin(), err.end(), err[0]), 1) << "told once: " << outcome.err;
      EXPECT_TRUE(std::none_of(err.begin() + 3, err.end(), [](const std::string& l) { return l.starts_with("    "); }))
          << outcome.err;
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

TEST(ExitStatus, AFailedBootsWholeStackIsPrintedWithVerbose) {
  TempDir dir;
  const std::string app = (dir.Path() / "app").string();
  ASSERT_EQ(RunHost("pack --module " + std::string(TESSERA_MODULE_DIR) + "/BootEntryThrows.so --app " + app, dir.Path())
                .status,
            0);
  const Outcome run = RunHost("run --frames 3 --fps 240 --verbose --app " + app, dir.Path());
  const std::vector<std::string> err = LinesOf(run.err);
  ASSERT_GE(err.size(), 4u) << run.err;
  EXPECT_EQ(err[1], "[exception] Error: the game could not start");
  // Every frame a line, the module's first, then what lies below the frame loop as one line.
  EXPECT_THAT(err[2], testing::StartsWith("    at (anonymous namespace)::StartGame::Fail() in module BootEntry at "));
  for (std::size_t i = 2; i + 1 < err.size(); ++i)
    EXPECT_THAT(err[i], testing::MatchesRegex("    at [^ ].*")) << run.err;
  EXPECT_THAT(err.back(), testing::MatchesRegex("    … [0-9]+ frames of the engine")) << run.err;
}

// The development loop and its build target tell a failed boot as `run` does: the same cause, first.
TEST(ExitStatus, EveryModeTellsAFailedBootsCauseFirstInTheSameLine) {
  const std::vector<std::string> modules = {"BootEntryNoStartGame", "BootEntryNoEntryMethod", "BootEntryAmbiguous",
                                            "BootEntryThrows", "BootEntryNeedsArguments"};
  for (const std::string& name : modules) {
    SCOPED_TRACE(name);
    const std::string module = std::string(TESSERA_MODULE_DIR) + "/" + name + ".so";
    TempDir dir;
    const std::string app = (dir.Path() / "app").string();
    ASSERT_EQ(RunHost("pack --module " + module + " --app " + app, dir.Path()).status, 0);
    for (const char* folder : {"Resources", "Data", "Persistent", "StreamingAssets"})
      EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "app" / folder)) << folder;
    const Outcome run = RunHost("run --frames 3 --fps 240 --app " + app, dir.Path());
    const std::string cause = LinesOf(run.err).empty() ? "" : LinesOf(run.err)[0];
    ASSERT_THAT(cause, testing::StartsWith("launcher run: the boot failed: ")) << run.err;

    const std::vector<std::pair<std::string, std::string>> modes = {
        {"run --watch", std::string(TESSERA_LAUNCHER) + " run --fps 240 --watch " + module + " --app " + app},
        {"the run- target", "cmake --build " + std::string(TESSERA_BUILD_DIR) + " --target run-" + name}};
    for (const auto& [mode, command] : modes) {
      SCOPED_TRACE(mode);
      testing_support::BackgroundLauncher host(testing_support::BackgroundLauncher::Command{"exec " + command});
      ASSERT_NE(host.WaitFor("[watch] build "), std::string::npos) << host.Output();
      host.Interrupt();
      // Standard output and error share the pipe here: the boot's information lines come first.
      const std::vector<std::string> lines = LinesOf(host.Output());
      const auto told = std::find(lines.begin(), lines.end(), cause);
      ASSERT_NE(told, lines.end()) << host.Output();
      const auto error =
          std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("[exception] "); });
      EXPECT_LT(told, error) << host.Output();
      ASSERT_LT(error + 1, lines.end());
      EXPECT_THAT(*(error + 1), testing::StartsWith("    at ")) << host.Output();
      EXPECT_THAT(*(error + 2), testing::StartsWith("[watch] build ")) << "a stack of one line: " << host.Output();
    }
  }
}

// Writing to /dev/full fails with "No space left on device", so these commands do their work and
// then cannot deliver the result.
TEST(ExitStatus, StandardOutputOnAFullDeviceIsAFailureWithItsReason) {
  TempDir dir;
  const auto file = dir.Path() / "file";
  // Sealing 100000 bytes tries a large output, while the checksum commands try one short line that
  // may not reach the device until buffers are flushed.
  WriteAll(file, engine::Bytes(100000, 'x'));
  for (const std::string& arguments :
       std::vector<std::string>{"crc32 --text abc", "crc32 " + file.string(), "seal " + file.string() + " --password p",
                                "--version", "transition --frames 2"}) {
    // This redirection takes standard output away from the pipe, so outcome.out stays empty.
    // Standard error still goes to its file.
    const Outcome outcome = RunHost(arguments + " >/dev/full", dir.Path());
    EXPECT_EQ(outcome.status, 1) << arguments;
    EXPECT_THAT(outcome.err, HasSubstr("cannot write to standard output: No space left on device")) << arguments;
    EXPECT_EQ(Lines(outcome.err), 1u) << outcome.err;
  }
}

}  // namespace
