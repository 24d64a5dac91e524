// `launcher seal`, `launcher open` and the sealed bundle information of `launcher pack`, run as
// real processes; the pack test then reads the result back through the boot controller.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "Main/AMComm/Encrypt.h"
#include "Main/BuildSettings.h"
#include "Main/MainScene.h"
#include "engine/SceneObject.h"

using testing::HasSubstr;
using testing_support::ReadAll;
using testing_support::TempDir;
using Result = testing_support::LauncherResult;

// Hands GetBundleName through to the tests. It stands at global scope because a type of this name
// inside the unnamed namespace would be a different one, which a friend declaration elsewhere
// could not name.
struct MainSceneBundleNameAccess {
  static std::optional<std::string> GetBundleName(MainScene& controller) { return controller.GetBundleName(); }
};

namespace {

// The environment text goes in front of the command in the shell line, so it can be more than
// assignments: the tests also pass `env -u NAME` and a background writer for a FIFO. Standard
// input is always empty here.
Result Launcher(const std::string& arguments, const std::string& environment = "") {
  return testing_support::RunLauncher(arguments, "", environment);
}

// The temporary stream closes at the end of the statement, so the content is written out before a
// launcher process started next reads the file. An existing file is replaced.
void WriteAll(const std::filesystem::path& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

// Counts line ends, not lines: text whose last line is unfinished counts one less, so a result of
// 1 for a one-line error also means that the line was ended.
std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

/// The bundle name that a boot controller reads from `app`'s resources.
std::optional<std::string> BundleNameIn(const std::filesystem::path& app) {
  // The folder must be set before the engine is built from the config, and the scene added before
  // Boot. The engine lives only for this call; the name is returned by value and outlasts it. What
  // GetBundleName throws passes through to the caller.
  engine::EngineConfig config;
  config.appFolder = app;
  engine::Engine engine(config);
  engine::SceneManager::AddToBuild("Boot", {});
  engine.Boot();
  auto& controller = engine::SceneObject::Create("Main").AddComponent<MainScene>();
  return MainSceneBundleNameAccess::GetBundleName(controller);
}

TEST(LauncherSeal, SealsAndOpensWithEachPasswordSource) {
  TempDir dir;
  const auto plain = dir.Path() / "plain.json";
  WriteAll(plain, R"({"bundleName":"x"})");
  WriteAll(dir.Path() / "password", "hunter2\n");

  ASSERT_EQ(Launcher("seal " + plain.string() + " -o " + (dir.Path() / "a").string() + " --password hunter2").status,
            0);
  // The plaintext is 18 bytes, so sealing adds 62 here. A change to the sealed layout shows up in
  // this number.
  EXPECT_EQ(std::filesystem::file_size(dir.Path() / "a"), 80u);
  EXPECT_EQ(ReadAll(dir.Path() / "a").find("bundleName"), std::string::npos);

  // Each source reads the same password; the file's line ending is not part of it.
  const Result fromOption = Launcher("open " + (dir.Path() / "a").string() + " --password hunter2");
  const Result fromFile =
      Launcher("open " + (dir.Path() / "a").string() + " --password-file " + (dir.Path() / "password").string());
  const Result fromEnvironment = Launcher("open " + (dir.Path() / "a").string(), "LAUNCHER_PASSWORD=hunter2");
  // A FIFO (a password manager's pipe) serves as a file does: only its first line is read.
  const auto pipe = dir.Path() / "pipe";
  // The FIFO must exist before the shell's redirection below, which would otherwise create a
  // regular file of that name.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The writer runs in the background because opening a FIFO for writing blocks until a reader
  // opens it. Without the `&` the shell would wait there and never start the launcher.
  const Result fromPipe = Launcher("open " + (dir.Path() / "a").string() + " --password-file " + pipe.string(),
                                   "printf 'hunter2\\nnot read' >" + pipe.string() + " &");
  for (const Result* result : {&fromOption, &fromFile, &fromEnvironment, &fromPipe}) {
    EXPECT_EQ(result->status, 0) << result->output;
    // Compared whole: without -o the plaintext goes to the output with no line end or message
    // added.
    EXPECT_EQ(result->output, R"({"bundleName":"x"})");
  }

  // A salt of one's own must be given again to open.
  ASSERT_EQ(Launcher("seal " + plain.string() + " -o " + (dir.Path() / "b").string() +
                     " --salt 0011223344556677 --password p")
                .status,
            0);
  EXPECT_EQ(Launcher("open " + (dir.Path() / "b").string() + " --salt 0011223344556677 --password p").output,
            R"({"bundleName":"x"})");
  EXPECT_NE(Launcher("open " + (dir.Path() / "b").string() + " --password p").status, 0);

  // A file with no line end in its first 64 KiB is no password file.
  WriteAll(dir.Path() / "long", std::string(100 << 10, 'x'));
  // 100 << 10 is 102400 bytes, past the 65536 in which a line end must come.
  const Result noLine =
      Launcher("open " + (dir.Path() / "a").string() + " --password-file " + (dir.Path() / "long").string());
  EXPECT_EQ(noLine.status, 2);
  EXPECT_THAT(noLine.output, HasSubstr("the password file " + (dir.Path() / "long").string() +
                                       " has no line end in its first 64 KiB"));
}

TEST(LauncherSeal, OpeningThatFailsSaysWhyInOneLineAndWritesNothing) {
  TempDir dir;
  const auto plain = dir.Path() / "plain.bin";
  WriteAll(plain, std::string(100, 'z'));
  const auto sealed = dir.Path() / "sealed";
  ASSERT_EQ(Launcher("seal " + plain.string() + " -o " + sealed.string() + " --password right").status, 0);
  std::string damaged = ReadAll(sealed);
  // Flips one bit and keeps the length, so this row fails on the content and not on the size. The
  // 41 bytes kept for "short" are an odd number, which cannot be whole cipher blocks.
  damaged[damaged.size() - 40] = static_cast<char>(damaged[damaged.size() - 40] ^ 1);
  WriteAll(dir.Path() / "damaged", damaged);
  WriteAll(dir.Path() / "short", damaged.substr(0, 41));
  WriteAll(dir.Path() / "empty", "");

  // Each row pairs the arguments with a piece of the expected message. The two bad salts differ in
  // kind: 00112233 has 8 digits instead of 16, and 00112233445566zz has the right length but is
  // not hexadecimal.
  const std::pair<std::string, const char*> failures[] = {
      {"open " + sealed.string() + " --password wrong", "does not open"},
      {"open " + (dir.Path() / "damaged").string() + " --password right", "is damaged: Corrupted data"},
      {"open " + (dir.Path() / "short").string() + " --password right", "wrong final block length"},
      {"open " + (dir.Path() / "empty").string() + " --password right", "is empty"},
      {"open " + sealed.string(), "no password"},
      {"open " + sealed.string() + " --password right --salt 00112233", "--salt must be"},
      {"open " + sealed.string() + " --password right --salt 00112233445566zz", "--salt must be"},
      {"seal " + (dir.Path() / "empty").string() + " --password right", "nothing to seal"},
  };
  const auto out = dir.Path() / "out";
  for (const auto& [arguments, reason] : failures) {
    // LAUNCHER_PASSWORD is removed because a value inherited from the tester's shell would give
    // the "no password" row a password.
    const Result result = Launcher(arguments + " -o " + out.string(), "env -u LAUNCHER_PASSWORD");
    EXPECT_NE(result.status, 0) << arguments;
    EXPECT_THAT(result.output, HasSubstr(reason)) << arguments;
    EXPECT_EQ(Lines(result.output), 1u) << result.output;
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
  }
  // The five are plain.bin, sealed, damaged, short and empty. This count must come before `out` is
  // written below.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 5) << "no temporary files are left";

  // An existing output file is kept as it was when opening fails.
  WriteAll(out, "earlier");
  EXPECT_NE(Launcher("open " + sealed.string() + " --password wrong -o " + out.string()).status, 0);
  EXPECT_EQ(ReadAll(out), "earlier");
}

TEST(LauncherSeal, HelpNamesThePasswordSourcesAndTheirRisk) {
  for (const char* command : {"seal", "open"}) {
    const Result result = Launcher(std::string(command) + " --help");
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.output, HasSubstr("--password-file"));
    EXPECT_THAT(result.output, HasSubstr("LAUNCHER_PASSWORD"));
    EXPECT_THAT(result.output, HasSubstr("visible to other local users"));
  }
}

TEST(LauncherPack, SealsTheBundleNameThatTheBootControllerReadsBack) {
  TempDir app;
  const auto resources = app.Path() / "Resources";
  const Result packed = Launcher("pack --module " + std::string(TESSERA_MODULE_DIR) + "/BootEntryOk.so --out " +
                                 resources.string() + " --bundle-name com.tessera.packed");
  ASSERT_EQ(packed.status, 0) << packed.output;
  ASSERT_TRUE(std::filesystem::exists(resources / "bundleName.bytes"));
  // An empty optional compares unequal to the string, so this also fails when no name is read.
  EXPECT_EQ(BundleNameIn(app.Path()), "com.tessera.packed");

  // The person inspecting it opens it with the same code.
  const std::string password(Main::Settings::BundleKey());
  // Written without a line end: a short password file may simply stop after the password.
  WriteAll(app.Path() / "key", password);
  const Result opened = Launcher("open " + (resources / "bundleName.bytes").string() + " --password-file " +
                                 (app.Path() / "key").string());
  EXPECT_EQ(opened.status, 0);
  EXPECT_EQ(opened.output, R"({"bundleName":"com.tessera.packed"})");
}

TEST(LauncherPack, ABundleNameSealedUnderAnotherKeyIsNeverRead) {
  TempDir app;
  const auto resources = app.Path() / "Resources";
  // No pack runs in this test, so the folder is made by hand. The sealed JSON has the same form as
  // the one pack writes, which leaves the key as the difference.
  std::filesystem::create_directories(resources);
  WriteAll(app.Path() / "info.json", R"({"bundleName":"com.tessera.other"})");
  ASSERT_EQ(Launcher("seal " + (app.Path() / "info.json").string() + " -o " +
                     (resources / "bundleName.bytes").string() + " --password not-the-bundle-key")
                .status,
            0);
  // A wrong key must surface as an exception; an empty optional would not pass.
  EXPECT_THROW(BundleNameIn(app.Path()), engine::Error);
}

}  // namespace
