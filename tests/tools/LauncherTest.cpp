// The host as a tester runs it: a real process, its exit status and what it prints.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "BackgroundLauncher.h"
#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "Main/ModuleResource.h"
#include "Subcommand.h"
#include "TestKeys.h"
#include "engine/ArchiveFormat.h"
#include "engine/Files.h"

using testing::HasSubstr;
using testing_support::TempDir;
using Result = testing_support::LauncherResult;
using testing_support::RunLauncher;

namespace {

// The output that comes back includes what the launcher writes to standard error, which is why the
// tests below look for refusals in it.
Result Launcher(const std::string& arguments, const std::string& input = "") { return RunLauncher(arguments, input); }

// No --app is given, so the run falls back to the sample app.
TEST(Launcher, RunBootsTheSampleAppAndShowsTheBootLinesAndTheGamesOwn) {
  const Result result = Launcher("run --frames 3 --fps 240");
  ASSERT_EQ(result.status, 0) << result.output;
  std::size_t at = 0;
  for (const char* line :
       {"[info] Resources Load AM Start\n", "[info] amDll length = ", "[info] assembly = AssetManager, Version=1.0.0\n",
        "[info] appType = StartGame\n", "[info] mainMethod = StartGameGo\n",
        "[info] StartGame: the game has started in launcher shell"}) {
    // Each search starts where the last line was found, so other lines may come between but the
    // order must hold. The ASSERT after it ends the test at the first line missing, before a later
    // search starts from npos.
    at = result.output.find(line, at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << result.output;
  }
}

TEST(Launcher, RunConsolePrintsTheConsolesMessagesAndTheEngineLinesOnce) {
  const Result quiet = Launcher("run --frames 5 --fps 240 --exec ?");
  EXPECT_EQ(quiet.output.find(">>> ?"), std::string::npos) << quiet.output;
  const Result shown = Launcher("run --frames 5 --fps 240 --console --color never --exec ? --exec bogus");
  ASSERT_EQ(shown.status, 0) << shown.output;
  std::size_t at = 0;
  // The game's own line from before the console was mirrored, an --exec line and its reply.
  for (const char* line :
       {"# Zelvane Console\n", "StartGame: the tour begins", ">>> ?\n", "= \xE5\x8F\xAF", ">>> bogus\n"}) {
    at = shown.output.find(line, at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << shown.output;
  }
  // Each once: the engine's lines by the host alone (the console holds them too), the console's
  // lines as they came, however many frames follow.
  for (const char* line : {"the game has started", "SDKManager.Init", ">>> ?\n"}) {
    const auto first = shown.output.find(line);
    ASSERT_NE(first, std::string::npos) << line;
    EXPECT_EQ(shown.output.find(line, first + 1), std::string::npos) << "printed twice: " << line;
  }
}

// Checks that `pack` and `run` agree on the resource's name and layout, by booting the very folder
// that `pack` wrote.
TEST(Launcher, PackWritesTheResourceUnderItsCrcNameAndRunBootsIt) {
  TempDir app;
  // The folder does not exist yet, so `pack` has to create it.
  const auto resources = app.Path() / "Resources";
  const Result packed =
      Launcher("pack --module " + std::string(TESSERA_MODULE_DIR) + "/BootEntryOk.so --out " + resources.string());
  ASSERT_EQ(packed.status, 0) << packed.output;
  EXPECT_TRUE(std::filesystem::exists(resources / (Main::ModuleResource::EntryModuleName() + ".bytes")));

  // The module file is BootEntryOk.so, but the log names BootEntry: the name shown comes from the
  // module itself and not from its file.
  const Result run = Launcher("run --frames 2 --fps 240 --app " + app.Path().string());
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.output, HasSubstr("[info] assembly = BootEntry, Version=1.0.0"));
  EXPECT_THAT(run.output, HasSubstr("[info] entry point ran"));
}

// The output folder must not appear either, so `pack` has to check the module before it creates
// anything.
TEST(Launcher, PackRefusesWhatIsNotAModuleAndWritesNothing) {
  TempDir dir;
  std::ofstream(dir.Path() / "notes.txt") << "not a module";
  const Result result =
      Launcher("pack --module " + (dir.Path() / "notes.txt").string() + " --out " + (dir.Path() / "out").string());
  EXPECT_NE(result.status, 0);
  EXPECT_THAT(result.output, HasSubstr("is not a module"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out"));
}

// This file is a real shared object, so it gets past a check of the file format and is refused for
// the registration function it lacks.
TEST(Launcher, PackRefusesASharedObjectThatIsNoGameModule) {
  TempDir dir;
  const std::string module = std::string(TESSERA_MODULE_DIR) + "/RtNoRegistration.so";
  const Result result = Launcher("pack --module " + module + " --out " + (dir.Path() / "out").string());
  EXPECT_NE(result.status, 0);
  // The whole output is compared, so any extra line from the launcher or the loader fails the
  // test.
  EXPECT_EQ(result.output,
            "launcher pack: not a game module: " + module + " (no registration function tessera_module_register)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out"));
}

// The signed flow from the command line: a key made by openssl, `pack --sign`, and the archive
// that opens under the key's public half and under no other.
TEST(Launcher, PackSignsTheArchiveWithAnEd25519Key) {
  TempDir dir;
  const auto key = dir.Path() / "key.pem";
  const auto publicKey = dir.Path() / "key.pub.pem";
  // Needs the openssl program on the path. The && makes the status 0 only if both the private key
  // and its public half were written.
  ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key.string() + " && openssl pkey -in " +
                         key.string() + " -pubout -out " + publicKey.string())
                            .c_str()),
            0);
  const auto resources = dir.Path() / "Resources";
  const std::string module = std::string(TESSERA_MODULE_DIR) + "/BootEntryOk.so";
  const Result packed =
      Launcher("pack --module " + module + " --out " + resources.string() + " --sign " + key.string());
  ASSERT_EQ(packed.status, 0) << packed.output;

  // Dereferenced without a check, which relies on the ASSERT above that `pack` succeeded. The
  // bytes need a name of their own, because the archive below is a view into them.
  const auto resource = *engine::ReadWholeFile(resources / (Main::ModuleResource::EntryModuleName() + ".bytes"));
  // The archive starts after the prefix. The parser would otherwise take the prefix for the start
  // of the archive.
  const auto archive = std::span(resource).subspan(Main::ModuleResource::kPrefixLength);
  const auto pem = *engine::ReadWholeFile(publicKey);
  const auto trusted = engine::ReadArchivePublicKey(std::string(pem.begin(), pem.end()));
  ASSERT_TRUE(trusted);
  std::string whyNot;
  EXPECT_TRUE(engine::ParseArchiveView(archive, &whyNot, &*trusted)) << whyNot;
  const auto other = engine::ReadArchivePublicKey(testing_support::kOtherPublicKey);
  // The same bytes passed under the right key just above, so this failure can come only from the
  // key. The reason is checked too, to tell it from a damaged or unsigned archive.
  EXPECT_FALSE(engine::ParseArchiveView(archive, &whyNot, &*other));
  EXPECT_THAT(whyNot, HasSubstr("not by the trusted key"));

  // A key that is no Ed25519 private key is refused, and nothing is written.
  const auto out = dir.Path() / "refused";
  // Passes the public half where a private key is needed: a well-formed key file of the wrong
  // kind.
  const Result refused =
      Launcher("pack --module " + module + " --out " + out.string() + " --sign " + publicKey.string());
  EXPECT_NE(refused.status, 0);
  EXPECT_THAT(refused.output, HasSubstr("launcher pack: cannot sign with " + publicKey.string()));
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Launcher, RunWithAMissingEntryModuleReportsTheUnhandledErrorAndFails) {
  TempDir app;
  // With the folder present but empty, the failure is the missing resource and not a missing
  // Resources folder, which is reported differently.
  std::filesystem::create_directories(app.Path() / "Resources");
  const Result result = Launcher("run --frames 3 --fps 240 --app " + app.Path().string());
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.output, HasSubstr("[exception] NullReferenceError"));
  // The boot's first line must be absent, which shows that the error comes before the boot gets
  // that far.
  EXPECT_THAT(result.output, testing::Not(HasSubstr("Resources Load AM Start")));
}

// The three sources differ in form: text and standard input give the number alone, a file gives
// the number, two spaces and its path.
TEST(Launcher, Crc32OfTextFilesAndStandardInput) {
  TempDir dir;
  // Written without a line feed, since one more byte would change the checksum. 3421780262 is the
  // standard CRC-32 check value for "123456789".
  std::ofstream(dir.Path() / "check") << "123456789";
  EXPECT_EQ(Launcher("crc32 --text 123456789").output, "3421780262\n");
  EXPECT_EQ(Launcher("crc32 " + (dir.Path() / "check").string()).output,
            "3421780262  " + (dir.Path() / "check").string() + "\n");
  EXPECT_EQ(Launcher("crc32", "123456789").output, "3421780262\n");

  // The CRC-32 of no bytes would be 0, but empty text is an error here and gives no number.
  const Result empty = Launcher("crc32 --text ''");
  EXPECT_NE(empty.status, 0);
  EXPECT_THAT(empty.output, HasSubstr("GetStringCRC32 content is Null"));
  EXPECT_NE(Launcher("crc32 " + (dir.Path() / "missing").string()).status, 0);
}

// A closed terminal (SIGHUP) ends a run as Ctrl-C and a polite kill do: the engine shuts down, so
// the preference store is closed (its write-ahead log folded into the database and removed), and
// the run ends in success rather than by the signal.
TEST(Launcher, RunShutsTheEngineDownOnAHangUpAsOnAnInterrupt) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir app;
    ASSERT_EQ(Launcher("pack --module " + std::string(TESSERA_SAMPLE_MODULE) + " --out " +
                       (app.Path() / "Resources").string())
                  .status,
              0);
    const auto journal = app.Path() / "Persistent" / "preferences.db-wal";
    testing_support::BackgroundLauncher run("run --app " + app.Path().string());
    ASSERT_NE(run.WaitFor("SDKManager.Init"), std::string::npos) << run.Output();
    // The tour writes its first preference soon after.
    for (int wait = 0; wait < 1000 && !std::filesystem::exists(journal); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(journal)) << "the store is open";
    EXPECT_EQ(run.Interrupt(signal), 0) << "signal " << signal << "\n" << run.Output();
    EXPECT_FALSE(std::filesystem::exists(journal)) << "signal " << signal;
  }
}

// The help, `launcher help` and the manual page are made from the one table: each subcommand has
// all three, they agree, and the manual's part of a subcommand names every option its help shows.
TEST(Launcher, EverySubcommandHasHelpAndAManualEntry) {
  const Result manual = Launcher("manual");
  ASSERT_EQ(manual.status, 0) << manual.output;
  ASSERT_THAT(manual.output, testing::StartsWith(".TH LAUNCHER 1 "));
  EXPECT_EQ(Launcher("help").output, Launcher("--help").output);
  bool optionsRead = false;  // the help's option lines were found, so the check below checks something
  for (const launcher::Subcommand* row : launcher::Subcommands()) {
    const std::string name(row->name);
    const Result help = Launcher(name + " --help");
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_THAT(help.output, HasSubstr("Usage")) << name;
    if (row->hidden) {
      EXPECT_THAT(Launcher("--help").output, testing::Not(HasSubstr("  " + name + " "))) << name;
      continue;
    }
    const Result asked = Launcher("help " + name);
    EXPECT_EQ(asked.status, 0) << name;
    EXPECT_EQ(asked.output, help.output) << name;
    const auto begin = manual.output.find(".SS \"launcher " + name + " ");
    ASSERT_NE(begin, std::string::npos) << name;
    const std::string part = manual.output.substr(begin, manual.output.find(".SS", begin + 1) - begin);
    std::istringstream lines(help.output);
    const std::regex option(R"(^  ((?:-[a-z],)?--?[a-z][a-z0-9-]*))");
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, option) || match[1] == "-h,--help") continue;
      optionsRead = true;
      EXPECT_THAT(part, HasSubstr("\\fB" + std::regex_replace(match[1].str(), std::regex("-"), "\\-")))
          << name << " " << match[1];
    }
  }
  EXPECT_TRUE(optionsRead);
}

// The loader names every object it maps (LD_DEBUG=files). The engine opens the libraries of stack
// texts, text and pictures when first used, so a subcommand that makes none maps none of them.
TEST(Launcher, ASubcommandMapsOnlyTheLibrariesItUses) {
  const auto mapped = [](const Result& result, const char* library) {
    return result.output.find(std::string("file=") + library) != std::string::npos;
  };
  for (const char* arguments : {"--help", "crc32 --text abc"}) {
    const Result result = RunLauncher(arguments, "", "LD_DEBUG=files");
    ASSERT_EQ(result.status, 0) << arguments;
    ASSERT_THAT(result.output, HasSubstr("generating link map")) << arguments;  // the trace is there
    for (const char* library : {"libdw.so", "libelf.so", "libfreetype.so", "libpng16.so", "libjpeg.so"})
      EXPECT_FALSE(mapped(result, library)) << arguments << " maps " << library;
  }
  // A run draws text and shows the splash picture: they come in then. It logs too, but a stack is
  // named only when its text is shown, and nothing here shows one.
  TempDir dir;
  const Result run = RunLauncher(
      "run --frames 1 --width 64 --height 36 --screenshot " + (dir.Path() / "a.png").string(), "", "LD_DEBUG=files");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* library : {"libfreetype.so.6", "libpng16.so.16"}) EXPECT_TRUE(mapped(run, library)) << library;
  EXPECT_FALSE(mapped(run, "libdw.so.1"));
}

}  // namespace
