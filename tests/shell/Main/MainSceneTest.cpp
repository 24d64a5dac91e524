// Threaded: damaged resources parsed on worker threads; boots in child processes
#include "Main/MainScene.h"

#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "EngineFixture.h"
#include "Main/AMComm/Crc32.h"
#include "Main/BuildSettings.h"
#include "Main/ModuleResource.h"
#include "TestKeys.h"
#include "engine/App.h"
#include "engine/ArchiveFormat.h"
#include "engine/AssetArchive.h"
#include "engine/SceneObject.h"
#include "runtime/Runtime.h"

using namespace engine;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;
using testing_support::LogRecorder;
using testing_support::TempDir;

struct MainSceneTestAccess {
  static void LoadScene(MainScene& controller) { controller.LoadScene(); }
};

namespace {

const std::vector<std::string> kBootLines = {"Resources Load AM Start",
                                             "amDll length = ", "assembly = BootEntry, Version=1.0.0",
                                             "appType = StartGame", "mainMethod = StartGameGo"};

Bytes ModuleBytes(const std::string& variant) {
  std::ifstream in(std::string(TESSERA_MODULE_DIR) + "/BootEntry" + variant + ".so", std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes Prefixed(const Bytes& archive, std::uint8_t fill = 0) {
  Bytes resource(Main::ModuleResource::kPrefixLength + archive.size(), fill);
  std::copy(archive.begin(), archive.end(), resource.begin() + Main::ModuleResource::kPrefixLength);
  return resource;
}

Bytes ArchiveOf(std::vector<ArchiveEntry> entries) { return WriteArchive(entries); }

// The boot's error for an archive that does not open, up to its reason.
const std::string kRefused = "NullReferenceError: The entry module's archive was refused: ";

/// A booted app whose resource folder holds `resource` under the entry module's name.
class BootApp {
 public:
  explicit BootApp(const std::optional<Bytes>& resource) : engine_(Config(dir_)) {
    if (resource) {
      std::filesystem::create_directories(dir_.Path() / "Resources");
      std::ofstream(dir_.Path() / "Resources" / (Main::ModuleResource::EntryModuleName() + ".bytes"), std::ios::binary)
          .write(reinterpret_cast<const char*>(resource->data()), static_cast<std::streamsize>(resource->size()));
    }
    SceneManager::AddToBuild("Boot", [this] { controller_ = &SceneObject::Create("Main").AddComponent<MainScene>(); });
    engine_.Boot();
  }
  void Step(int frames = 2) {
    for (int i = 0; i < frames; ++i) engine_.Step(1.0f / 60);
  }
  MainScene& Controller() { return *controller_; }

  /// The boot lines written so far, with the module's length taken off its line.
  std::vector<std::string> BootLines() const {
    std::vector<std::string> lines;
    for (const auto& line : log_.OfType(LogType::Log)) {
      if (line.rfind("amDll length = ", 0) == 0)
        lines.push_back("amDll length = ");
      else if (line != "entry point ran")
        lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> Errors() const { return log_.OfType(LogType::Exception); }
  const LogRecorder& Log() const { return log_; }

 private:
  static EngineConfig Config(const TempDir& dir) {
    EngineConfig config;
    config.appFolder = dir.Path();
    config.screenWidth = 720;  // starts upright
    config.screenHeight = 1280;
    return config;
  }
  TempDir dir_;
  LogRecorder log_;
  Engine engine_;
  MainScene* controller_ = nullptr;
};

TEST(MainScene, BootsTheEntryModuleAndUnloadsTheArchive) {
  const auto archivesBefore = AssetArchive::OpenCount();
  const auto modulesBefore = runtime::LoadedModules().size();
  // Whatever the prefix holds is skipped; of two raw-byte assets the first is the module.
  BootApp app(Prefixed(ArchiveOf({{"module", AssetKind::RawBytes, ModuleBytes("Ok")},
                                  {"other", AssetKind::RawBytes, ModuleBytes("Throws")}}),
                       0xFF));
  app.Step();
  EXPECT_THAT(app.BootLines(), ElementsAreArray(kBootLines));
  EXPECT_THAT(app.Log().OfType(LogType::Log), testing::Contains("entry point ran"));
  EXPECT_TRUE(app.Errors().empty());
  EXPECT_EQ(AssetArchive::OpenCount(), archivesBefore);
  EXPECT_EQ(runtime::LoadedModules().size(), modulesBefore + 1) << "the module stays loaded";
  // The archive goes, what was loaded from it stays.
  const auto assets = RawBytesAsset::LoadedAssets();
  const auto kept = [&](const char* name) {
    return std::count_if(assets.begin(), assets.end(), [&](const auto& asset) { return asset->name == name; });
  };
  EXPECT_EQ(kept("module"), 1);
  EXPECT_EQ(kept("other"), 1);
  EXPECT_EQ(Screen::Orientation(), ScreenOrientation::LandscapeLeft);
  EXPECT_GT(Screen::Width(), Screen::Height());

  // Loading again repeats the whole sequence, module load included.
  MainSceneTestAccess::LoadScene(app.Controller());
  app.Step();
  EXPECT_EQ(app.BootLines().size(), 2 * kBootLines.size());
  EXPECT_EQ(runtime::LoadedModules().size(), modulesBefore + 2);
}

struct FailureRow {
  const char* situation;
  std::optional<Bytes> resource;
  std::size_t linesWritten;
  const char* error;     // the start of the unhandled error's text
  bool archiveLeftOpen;  // the error came after the archive opened, so the unload never ran
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.situation; }

class MainSceneFailure : public testing::TestWithParam<FailureRow> {};

TEST_P(MainSceneFailure, EndsTheRoutineWithAnUnhandledErrorAndNothingElse) {
  const FailureRow& row = GetParam();
  const auto archivesBefore = AssetArchive::OpenCount();
  BootApp app(row.resource);
  EXPECT_TRUE(app.Errors().empty()) << "the error is raised after the start callback, not inside it";
  app.Step();
  EXPECT_THAT(app.BootLines(), ElementsAreArray(kBootLines.begin(), kBootLines.begin() + row.linesWritten));
  ASSERT_EQ(app.Errors().size(), 1u);
  EXPECT_THAT(app.Errors()[0], testing::StartsWith(row.error));
  EXPECT_EQ(AssetArchive::OpenCount() - archivesBefore, row.archiveLeftOpen ? 1u : 0u);
}

std::vector<FailureRow> FailureRows() {
  const auto withModule = [](const std::string& variant) {
    return Prefixed(ArchiveOf({{"module", AssetKind::RawBytes, ModuleBytes(variant)}}));
  };
  return {
      {"no resource", std::nullopt, 0, "NullReferenceError", false},
      {"not an archive", Prefixed({1, 2, 3, 4}), 1, "NullReferenceError", false},
      {"shorter than the prefix", Bytes{1, 2, 3}, 1, "NullReferenceError", false},
      {"empty archive", Prefixed(ArchiveOf({})), 1, "IndexOutOfRangeError", true},
      {"first asset not raw bytes", Prefixed(ArchiveOf({{"image", AssetKind::Texture, {0x89, 'P', 'N', 'G'}}})), 1,
       "NullReferenceError", true},
      {"bytes not a module", Prefixed(ArchiveOf({{"module", AssetKind::RawBytes, {'t', 'e', 'x', 't'}}})), 2,
       "BadImageError", true},
      {"archive of format version 1",
       Prefixed({'T', 'S', 'R', 'A', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 'm', 0, 3, 0, 0, 0, 1, 2, 3}), 1,
       "NullReferenceError: The entry module's archive was refused: format version 1 is no longer read", false},
      {"module asset damaged",
       [&] {
         Bytes resource = withModule("Ok");
         resource[resource.size() / 2] ^= 0x20;
         return resource;
       }(),
       1, "NullReferenceError: The entry module's archive was refused: asset 0 \"module\" is damaged", false},
      {"no StartGame type", withModule("NoStartGame"), 3, "NullReferenceError", true},
      {"no StartGameGo", withModule("NoEntryMethod"), 4, "NullReferenceError", true},
      {"two StartGameGo", withModule("Ambiguous"), 4, "AmbiguousMatchError", true},
      {"entry point throws", withModule("Throws"), 5, "Error: the game could not start", true},
      {"entry point needs arguments", withModule("NeedsArguments"), 5, "ParameterCountError", true},
  };
}

INSTANTIATE_TEST_SUITE_P(EachRowOfTheFailureTable, MainSceneFailure, testing::ValuesIn(FailureRows()),
                         [](const testing::TestParamInfo<FailureRow>& info) {
                           std::string name = info.param.situation;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Sets the trusted key for one test, as a host would before the boot, and puts the build's back.
class TrustedKeyScope {
 public:
  explicit TrustedKeyScope(std::string key) : saved_(std::exchange(Main::ModuleResource::trustedKey, std::move(key))) {}
  ~TrustedKeyScope() { Main::ModuleResource::trustedKey = saved_; }

 private:
  std::string saved_;
};

struct TrustRow {
  const char* situation;
  Bytes resource;
  const char* error;  // null: it boots
};

TEST(MainScene, WithATrustedKeyOnlyAModuleItSignedIsLoaded) {
  using namespace testing_support;
  const auto pack = [](const std::string& variant, std::optional<std::string_view> key) {
    return Main::ModuleResource::Pack(ModuleBytes(variant), "module", key);
  };
  // Another module under its own digest, behind the signature made for the first.
  Bytes swapped = pack("Throws", std::nullopt);
  const Bytes signedOk = pack("Ok", kTrustedPrivateKey);
  swapped.pop_back();
  swapped.insert(swapped.end(), signedOk.end() - 97, signedOk.end());
  Bytes damaged = signedOk;
  damaged[damaged.size() / 2] ^= 0x01;

  const std::vector<TrustRow> rows{
      {"signed by the trusted key", signedOk, nullptr},
      {"unsigned", pack("Ok", std::nullopt), "the archive is not signed, and only archives signed by the trusted key "},
      {"signed by another key", pack("Ok", kOtherPrivateKey), "the archive is signed by key "},
      {"altered after signing", swapped, "the signature does not match the archive: it was altered after signing"},
      {"damaged after signing", damaged, "asset 0 \"module\" is damaged"},
  };
  const TrustedKeyScope trust(kTrustedPublicKey);
  for (const TrustRow& row : rows) {
    SCOPED_TRACE(row.situation);
    const auto modulesBefore = runtime::LoadedModules().size();
    BootApp app(row.resource);
    app.Step();
    if (row.error == nullptr) {
      EXPECT_THAT(app.BootLines(), ElementsAreArray(kBootLines));
      EXPECT_TRUE(app.Errors().empty());
      EXPECT_EQ(runtime::LoadedModules().size(), modulesBefore + 1);
      continue;
    }
    EXPECT_THAT(app.BootLines(), ElementsAre("Resources Load AM Start"));
    ASSERT_EQ(app.Errors().size(), 1u);
    EXPECT_THAT(app.Errors()[0], testing::StartsWith(kRefused + row.error));
    EXPECT_EQ(runtime::LoadedModules().size(), modulesBefore) << "refused before it is loaded";
  }
}

TEST(MainScene, ATrustedKeyThatIsNoEd25519PublicKeyRefusesEveryModule) {
  const TrustedKeyScope trust(testing_support::kEcPublicKey);
  BootApp app(Main::ModuleResource::Pack(ModuleBytes("Ok"), "module", testing_support::kTrustedPrivateKey));
  app.Step();
  EXPECT_THAT(app.BootLines(), ElementsAre("Resources Load AM Start"));
  ASSERT_EQ(app.Errors().size(), 1u);
  EXPECT_THAT(app.Errors()[0],
              testing::StartsWith("Error: the trusted module key is unusable: not an Ed25519 public key"));
}

struct ChildBoot {
  int signal = 0;      // the signal that ended the child, 0 when it exited
  int status = -1;     // its exit status
  std::string report;  // its boot lines and unhandled errors, one per line
};

/// Boots `resource` in a child process, so a crash of the boot ends only the child.
ChildBoot BootInChild(std::span<const std::uint8_t> resource) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    {
      BootApp app(Bytes(resource.begin(), resource.end()));
      app.Step();
      for (const auto& line : app.BootLines()) report += "line " + line + "\n";
      for (const auto& error : app.Errors()) report += "error " + error + "\n";
    }
    for (std::size_t at = 0; at < report.size();) {
      const ssize_t n = ::write(fds[1], report.data() + at, report.size() - at);
      if (n <= 0) ::_exit(3);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildBoot boot;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    boot.report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) boot.signal = WTERMSIG(status);
  if (WIFEXITED(status)) boot.status = WEXITSTATUS(status);
  return boot;
}

Bytes SampleModule() {
  std::ifstream in(TESSERA_SAMPLE_MODULE, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sample module as the packer writes it, damaged everywhere the archive has a byte: every
// byte before the module's data and after it, a few thousand inside it, and cut at several
// lengths. The reader refuses each in-process; a child process boots every damaged header byte,
// a sample of the rest and every cut, and none of them may die of a signal, load the module or
// end without the refusal in its log.
TEST(MainScene, ADamagedSampleModuleIsRefusedAtEveryByteNeverCrashing) {
  const Bytes module = SampleModule();
  ASSERT_GT(module.size(), 4096u) << "build the sample module first";
  const std::string assetName(Main::Settings::BundleNameAM());
  const Bytes resource = Main::ModuleResource::Pack(module, assetName);
  const std::size_t archiveAt = Main::ModuleResource::kPrefixLength;
  const std::size_t dataAt = archiveAt + 12 + 2 + assetName.size() + 1 + 4 + 32;
  const std::size_t dataEnd = dataAt + module.size();
  ASSERT_EQ(dataEnd + 1, resource.size()) << "one unsigned signature byte after the data";
  // The prefix: its tag and version, then the archive's CRC-32, least significant byte first.
  const std::uint32_t crc = Main::AMComm::Crc32::GetBytesCRC32(Bytes(resource.begin() + archiveAt, resource.end()));
  EXPECT_EQ(Bytes(resource.begin(), resource.begin() + archiveAt),
            (Bytes{'T', 'S', 'P', 'K', 2, 0, static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                   static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)}));

  std::vector<std::size_t> header;
  for (std::size_t at = archiveAt; at < dataAt; ++at) header.push_back(at);
  header.push_back(dataEnd);
  std::mt19937 random(17);
  std::vector<std::size_t> inside;
  for (int i = 0; i < 3000; ++i) inside.push_back(dataAt + random() % module.size());
  // Each position gets its own change, fixed in advance, so threads and children agree on it.
  const auto flipAt = [](std::size_t at) { return static_cast<std::uint8_t>(1 + (at * 2654435761u >> 7) % 255); };

  // In-process, on a few threads: each works on its own copy, changing one byte and putting it back.
  std::vector<std::size_t> all = header;
  all.insert(all.end(), inside.begin(), inside.end());
  std::vector<std::string> refusals(all.size());
  std::vector<std::thread> workers;
  constexpr std::size_t kWorkers = 4;
  for (std::size_t w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      Bytes copy = resource;
      for (std::size_t i = w; i < all.size(); i += kWorkers) {
        copy[all[i]] ^= flipAt(all[i]);
        std::string whyNot;
        if (ParseArchiveView(std::span(copy).subspan(archiveAt), &whyNot)) whyNot = "accepted";
        refusals[i] = whyNot.empty() ? "refused without a reason" : whyNot;
        copy[all[i]] ^= flipAt(all[i]);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_NE(refusals[i], "accepted") << "byte " << all[i];
    if (i >= header.size()) {
      EXPECT_THAT(refusals[i], HasSubstr("is damaged")) << "byte " << all[i];
    }
  }

  struct Boot {
    std::string what;
    std::optional<std::size_t> flip;  // the byte changed, or none for a cut
    std::size_t length;               // the bytes kept
    const char* reason;               // a part of the refusal every such boot must report
  };
  std::vector<Boot> boots;
  for (const std::size_t at : header) boots.push_back({"header byte " + std::to_string(at), at, resource.size(), ""});
  for (std::size_t i = 0; i < inside.size(); i += inside.size() / 64) {
    boots.push_back({"data byte " + std::to_string(inside[i]), inside[i], resource.size(), "is damaged"});
  }
  for (const std::size_t length : {std::size_t{0}, std::size_t{9}, archiveAt, archiveAt + 11, dataAt - 1, dataAt,
                                   dataAt + module.size() / 2, dataEnd}) {
    boots.push_back({"cut at " + std::to_string(length), std::nullopt, length, ""});
  }
  Bytes damaged = resource;
  for (const Boot& boot : boots) {
    if (boot.flip) damaged[*boot.flip] ^= flipAt(*boot.flip);
    const ChildBoot child = BootInChild(std::span(damaged).first(boot.length));
    if (boot.flip) damaged[*boot.flip] ^= flipAt(*boot.flip);
    EXPECT_EQ(child.signal, 0) << boot.what << " died of signal " << child.signal;
    EXPECT_EQ(child.status, 0) << boot.what;
    EXPECT_THAT(child.report, Not(HasSubstr("line assembly = "))) << boot.what;
    // A cut inside the prefix leaves no archive to refuse; the boot fails at its first step all the same.
    const std::string refusal = boot.length < archiveAt ? "error NullReferenceError" : "error " + kRefused;
    EXPECT_THAT(child.report, HasSubstr(refusal)) << boot.what << "\n" << child.report;
    EXPECT_THAT(child.report, HasSubstr(boot.reason)) << boot.what << "\n" << child.report;
  }

  // The prefix is never read, and the whole resource boots.
  Bytes prefixDamaged = resource;
  prefixDamaged[3] ^= 0xFF;
  const ChildBoot whole = BootInChild(prefixDamaged);
  EXPECT_EQ(whole.signal, 0);
  EXPECT_THAT(whole.report, HasSubstr("line assembly = AssetManager, Version=1.0.0")) << whole.report;
}

TEST(MainScene, NamesItsResourceByTheCrcOfTheSettingPlusAb) {
  // "x.ab" is hashed, written in decimal without sign or leading zeros.
  EXPECT_EQ(Main::ModuleResource::NameFor("1234567"),
            std::to_string(Main::AMComm::Crc32::GetStringCRC32("1234567.ab")));
  EXPECT_THAT(std::string(Main::Settings::BundleNameAM()), testing::StartsWith("assets."));
  EXPECT_THAT(std::string(Main::Settings::BundleNameAM()),
              testing::EndsWith(".assetbundlesourcedata.assetmanager.dll"));
}

}  // namespace
