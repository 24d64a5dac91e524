#include "Main/MainScene.h"

#include <gmock/gmock.h>

#include <fstream>

#include "EngineFixture.h"
#include "Main/AMComm/Crc32.h"
#include "Main/BuildSettings.h"
#include "Main/ModuleResource.h"
#include "engine/App.h"
#include "engine/ArchiveFormat.h"
#include "engine/AssetArchive.h"
#include "engine/SceneObject.h"
#include "runtime/Runtime.h"

using namespace engine;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing_support::LogRecorder;
using testing_support::TempDir;

struct MainSceneTestAccess {
  static void LoadScene(MainScene& controller) { controller.LoadScene(); }
};

namespace {

const std::vector<std::string> kBootLines = {"Resources Load AM Start", "amDll length = ", "assembly = BootEntry, Version=1.0.0",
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
      if (line.rfind("amDll length = ", 0) == 0) lines.push_back("amDll length = ");
      else if (line != "entry point ran") lines.push_back(line);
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
  const char* error;  // the start of the unhandled error's text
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

TEST(MainScene, NamesItsResourceByTheCrcOfTheSettingPlusAb) {
  // "x.ab" is hashed, written in decimal without sign or leading zeros.
  EXPECT_EQ(Main::ModuleResource::NameFor("1234567"), std::to_string(Main::AMComm::Crc32::GetStringCRC32("1234567.ab")));
  EXPECT_THAT(std::string(Main::Settings::BundleNameAM()), testing::StartsWith("assets."));
  EXPECT_THAT(std::string(Main::Settings::BundleNameAM()), testing::EndsWith(".assetbundlesourcedata.assetmanager.dll"));
}

}  // namespace
