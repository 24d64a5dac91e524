// Threaded: image requests fetched on the engine's worker pool
#include "Main/LoadSteamImage.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "EngineFixture.h"
#include "engine/App.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"

using namespace engine;
using testing::ElementsAre;
using testing::IsEmpty;

// Reaches the two loading paths without going through the start callback. Request asks for 8 by 4
// pixels and stores whatever texture is handed over, even none, in loader.image. The callback
// holds the loader by reference, so the loader must live until the request is done.
struct LoadSteamImageAccess {
  static void LoadByIO(LoadSteamImage& loader, const std::string& path) { loader.LoadByIO(path); }
  static void Request(LoadSteamImage& loader, const std::string& path) {
    loader.StartRoutine(loader.LoadStreamingAssets_IEnumerator(
        path, 8, 4, [&loader](Ref<Texture2D> texture) { loader.image->texture = std::move(texture); }));
  }
};

namespace {

// Images told apart by their sizes.
constexpr int kBuiltInSide = 2, kDataSide = 3, kStreamingSide = 5, kBackgroundSide = 7;

// Fills the raw bytes with a pattern that starts at 40 times the side, 120 for side 3, and wraps
// at 256. The texture is destroyed as soon as it is encoded, so only the encoded bytes are left.
Bytes SquareImage(int side, bool jpeg) {
  auto texture = Texture2D::Create("probe", side, side);
  for (std::size_t i = 0; i < texture->GetRawTextureData().size(); ++i)
    texture->GetRawTextureData()[i] = static_cast<std::uint8_t>(40 * side + i);
  Bytes encoded = jpeg ? texture->EncodeToJPG(90) : texture->EncodeToPNG();
  DestroyImmediate(*texture);
  return encoded;
}

void WriteFile(const std::filesystem::path& file, const Bytes& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class LoadSteamImageTest : public testing::Test {
 protected:
  // Every test calls this itself, because the platform has to be in the configuration before the
  // engine is built. The built-in image is written here so that it is in place before any loader
  // starts.
  void Boot(RuntimePlatform platform) {
    EngineConfig config;
    config.appFolder = dir.Path();
    config.platform = platform;
    engine_ = std::make_unique<engine::Engine>(config);
    SceneManager::AddToBuild("Boot", {});
    engine_->Boot();
    WriteFile(App::ResourcesPath() / "beijing#loading01.png", SquareImage(kBuiltInSide, false));
  }
  void TearDown() override {
    // The background is static and would carry over into the next test. It is cleared while the
    // engine still exists.
    LoadSteamImage::SetBackgroundImage(nullptr);
    engine_.reset();
  }

  std::filesystem::path DataFile() const { return App::PersistentDataPath() / LoadSteamImage::kImageFileName; }
  std::filesystem::path StreamingFile() const { return App::StreamingAssetsPath() / LoadSteamImage::kImageFileName; }
  void SetBackground() {
    LoadSteamImage::SetBackgroundImage(Texture2D::Create("background", kBackgroundSide, kBackgroundSide));
  }

  LoadSteamImage& AddLoader() {
    auto& object = SceneObject::Create("Splash");
    element = object.AddComponent<ui::RawImage>();
    // A grey, half transparent start colour makes it visible that the component resets the colour
    // to opaque white.
    element->color = Color{0.2f, 0.2f, 0.2f, 0.5f};
    return object.AddComponent<LoadSteamImage>();
  }

  /// The side of the square the element shows, 0 without a texture; -1 for a texture not square.
  int Shown() const {
    const Texture2D* texture = element->texture.Get();
    if (texture == nullptr) return 0;
    return texture->Width() == texture->Height() ? texture->Width() : -1;
  }
  void Step() { engine_->Step(0.016f); }
  /// Steps frames until what the element shows changes, or a few seconds have passed.
  void StepUntilChanged() {
    // Returns quietly when the time is up, so a caller has to check the result itself. The short
    // sleep gives a running request time to finish between frames.
    const int before = Shown();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Shown() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Step();
    }
  }

  // Members are destroyed in reverse order, so the folder goes last, after everything that may
  // still use its files.
  testing_support::TempDir dir;
  std::unique_ptr<engine::Engine> engine_;
  testing_support::LogRecorder log;
  Ref<ui::RawImage> element;
};

struct Case {
  const char* name;
  RuntimePlatform platform;
  bool dataFile, streamingFile, background;
  int afterStart;  // what the element shows once the component has started
  int atEnd;       // and once a request it made has completed
};

class PlatformTable : public LoadSteamImageTest, public testing::WithParamInterface<Case> {};

TEST_P(PlatformTable, ShowsTheImagesInThePlatformsOrder) {
  const Case& c = GetParam();
  Boot(c.platform);
  if (c.dataFile) WriteFile(DataFile(), SquareImage(kDataSide, false));
  if (c.streamingFile) WriteFile(StreamingFile(), SquareImage(kStreamingSide, true));
  if (c.background) SetBackground();

  LoadSteamImage& loader = AddLoader();
  Step();
  EXPECT_EQ(loader.image, element);
  EXPECT_EQ(element->color, (Color{1, 1, 1, 1}));
  EXPECT_EQ(Shown(), c.afterStart);
  // Waiting only makes sense where a change is expected; otherwise the helper would use up its
  // whole five seconds. The three extra frames after it show that nothing replaces the final image
  // later.
  if (c.atEnd != c.afterStart) StepUntilChanged();
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(Shown(), c.atEnd);

  const bool requested = c.platform == RuntimePlatform::Android && (c.dataFile || c.streamingFile);
  // The line is expected whenever a file exists, even if a background covers the result: in
  // IosStreamingFileThenBackground the streaming file is read and logged, yet side 7 is shown.
  const bool readDirectly = c.platform == RuntimePlatform::IPhonePlayer && (c.dataFile || c.streamingFile);
  // With both files present only the data file may be named, since the streaming file is not tried
  // then.
  const auto file = (c.dataFile ? DataFile() : StreamingFile()).string();
  if (requested)
    EXPECT_THAT(log.Conditions(), ElementsAre("load background#1 uri = file://" + file));
  else if (readDirectly)
    EXPECT_THAT(log.Conditions(), ElementsAre("load io = " + file));
  else
    EXPECT_THAT(log.Conditions(), IsEmpty());
}

constexpr auto kIos = RuntimePlatform::IPhonePlayer;
constexpr auto kAndroid = RuntimePlatform::Android;
constexpr auto kDesktop = RuntimePlatform::LinuxPlayer;
// The rows spell out the order of preference. On iOS a data file beats the background, which beats
// the streaming file. On Android a file that is requested wins in the end: while a data file is
// loading nothing is shown, even with a background set, but while a streaming file is loading the
// background is. The desktop player ignores both files and uses the background, or else the
// built-in image.
INSTANTIATE_TEST_SUITE_P(
    LoadSteamImage, PlatformTable,
    testing::Values(
        Case{"IosDataFileWinsOverBackground", kIos, true, true, true, kDataSide, kDataSide},
        Case{"IosStreamingFileThenBackground", kIos, false, true, true, kBackgroundSide, kBackgroundSide},
        Case{"IosStreamingFile", kIos, false, true, false, kStreamingSide, kStreamingSide},
        Case{"AndroidOnlyDataFileRequested", kAndroid, true, true, true, 0, kDataSide},
        Case{"AndroidBackgroundUntilStreamingArrives", kAndroid, false, true, true, kBackgroundSide, kStreamingSide},
        Case{"AndroidStreamingFile", kAndroid, false, true, false, 0, kStreamingSide},
        Case{"AndroidNoFileBackground", kAndroid, false, false, true, kBackgroundSide, kBackgroundSide},
        Case{"AndroidNothingKeepsBuiltIn", kAndroid, false, false, false, kBuiltInSide, kBuiltInSide},
        Case{"DesktopIgnoresFiles", kDesktop, true, true, false, kBuiltInSide, kBuiltInSide},
        Case{"DesktopIgnoresFilesForBackground", kDesktop, true, true, true, kBackgroundSide, kBackgroundSide}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(LoadSteamImageTest, ClearedBackgroundFallsBackToTheBuiltInImage) {
  Boot(kDesktop);
  SetBackground();
  LoadSteamImage::SetBackgroundImage(nullptr);
  AddLoader();
  Step();
  EXPECT_EQ(Shown(), kBuiltInSide);
}

TEST_F(LoadSteamImageTest, WithoutARawImageNothingHappens) {
  Boot(kIos);
  WriteFile(DataFile(), SquareImage(kDataSide, false));
  auto& loader = SceneObject::Create("Bare").AddComponent<LoadSteamImage>();
  Step();
  EXPECT_FALSE(loader.image);
  // The data file exists, but without an element to show it not even the "load io" line appears,
  // so it was not read.
  EXPECT_THAT(log.Conditions(), IsEmpty());
}

TEST_F(LoadSteamImageTest, MissingBuiltInAndNoFileShowNoTexture) {
  Boot(kAndroid);
  std::filesystem::remove(App::ResourcesPath() / "beijing#loading01.png");
  AddLoader();
  Step();
  EXPECT_EQ(Shown(), 0);
  // The colour is reset even when there is no texture to show.
  EXPECT_EQ(element->color, (Color{1, 1, 1, 1}));
}

TEST_F(LoadSteamImageTest, AndroidEmptyBodyShowsNoTextureAndLogsOnlyTheUri) {
  Boot(kAndroid);
  WriteFile(DataFile(), {});
  AddLoader();
  // The element shows nothing before and after, so StepUntilChanged would wait its full time. A
  // few frames with pauses are stepped instead, ending early if a second log entry turns up, which
  // the check below would then reject.
  for (int i = 0; i < 3 && log.entries.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Step();
  }
  EXPECT_EQ(Shown(), 0);
  EXPECT_THAT(log.Conditions(), ElementsAre("load background#1 uri = file://" + DataFile().string()));
}

TEST_F(LoadSteamImageTest, BytesThatAreNoImageLeaveTheRequestedSizeOnBothMobilePlatforms) {
  // One byte is read whole too: a read that gives one byte has not reached the end.
  const Bytes contents[] = {{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, {'x'}};
  for (const Bytes& content : contents) {
    for (const auto platform : {kIos, kAndroid}) {
      Boot(platform);
      WriteFile(DataFile(), content);
      AddLoader();
      Step();
      if (platform == kAndroid) StepUntilChanged();
      ASSERT_TRUE(element->texture) << content.size();
      EXPECT_EQ(element->texture->Width(), 1920);
      EXPECT_EQ(element->texture->Height(), 1080);
      EXPECT_EQ(log.OfType(LogType::Error), std::vector<std::string>{}) << content.size();
      engine_.reset();
      log.entries.clear();
    }
  }
}

TEST_F(LoadSteamImageTest, FailedRequestLogsItsErrorAndHandsOverNone) {
  Boot(kAndroid);
  LoadSteamImage& loader = AddLoader();
  Step();
  // The built-in image has to be showing first, so that the failed request's missing texture is a
  // visible change from 2 to 0.
  ASSERT_EQ(Shown(), kBuiltInSide);
  // The folder does not exist, so the request fails. The space and the "#" must come through
  // unchanged in both the logged address and the error, without the name being cut at the "#".
  const auto missing = (App::PersistentDataPath() / "gone dir" / "a#b.png").string();
  LoadSteamImageAccess::Request(loader, missing);
  EXPECT_THAT(log.Conditions(), ElementsAre("load background#1 uri = file://" + missing));
  StepUntilChanged();
  EXPECT_EQ(Shown(), 0);
  ASSERT_EQ(log.OfType(LogType::Error).size(), 1u);
  EXPECT_THAT(log.OfType(LogType::Error)[0], testing::HasSubstr("gone dir/a#b.png"));
}

TEST_F(LoadSteamImageTest, RequestedTextureDecodesAJpegAtItsOwnSize) {
  Boot(kAndroid);
  LoadSteamImage& loader = AddLoader();
  Step();
  WriteFile(App::StreamingAssetsPath() / "other.jpg", SquareImage(kStreamingSide, true));
  LoadSteamImageAccess::Request(loader, "other.jpg");  // relative names are joined to the streaming folder
  StepUntilChanged();
  // The request asked for 8 by 4, but the decoded image brings its own size of 5 by 5.
  EXPECT_EQ(Shown(), kStreamingSide);
}

TEST_F(LoadSteamImageTest, IosUnreadableFileEndsTheStartWithItsErrorAndKeepsTheBuiltInImage) {
  Boot(kIos);
  LoadSteamImage& loader = AddLoader();
  Step();
  const auto missing = (App::PersistentDataPath() / "missing.png").string();
  EXPECT_THROW(LoadSteamImageAccess::LoadByIO(loader, missing), NotFoundError);
  EXPECT_THAT(log.Conditions(), ElementsAre("load io = " + missing));
  EXPECT_EQ(Shown(), kBuiltInSide);

  // A folder in the file's place opens, has a size, and fails to read: that reason is the error.
  const auto folder = App::PersistentDataPath() / "folder.png";
  std::filesystem::create_directories(folder / "inside");
  struct stat facts {};
  ASSERT_EQ(::stat(folder.c_str(), &facts), 0);
  if (facts.st_size == 0) GTEST_SKIP() << "folders have no size on this file system: nothing is read of one";
  try {
    LoadSteamImageAccess::LoadByIO(loader, folder.string());
    ADD_FAILURE() << "a folder was read as an image";
  } catch (const engine::Error& error) {
    EXPECT_EQ(std::string(error.what()), "Could not read file \"" + folder.string() + "\": Is a directory");
  }
  EXPECT_EQ(Shown(), kBuiltInSide);
}

}  // namespace
