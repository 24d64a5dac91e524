// Threaded: a thread asking whether it is the main thread, with and without an engine
#include "engine/Engine.h"

#include <gmock/gmock.h>

#include <thread>

#include "EngineFixture.h"
#include "engine/App.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/PreferenceStore.h"
#include "engine/Session.h"
#include "engine/Time.h"

using namespace engine;
using testing::HasSubstr;
using testing_support::TempDir;

// Outside the anonymous namespace, so the stack text can name it; kept a real frame.
[[gnu::noinline]] void LogFromHere() {
  Log::Warning("careful");
  asm volatile("" ::: "memory");  // no tail call
}

namespace {

EngineConfig ConfigFor(const TempDir& dir) {
  EngineConfig config;
  config.appFolder = dir.Path();
  return config;
}

TEST(Engine, PreferencesSurviveARestartOfTheEngine) {
  TempDir dir;
  {
    // The first engine is destroyed at the end of this block, before the second opens the same
    // folder, so the values read below can only have come from disk.
    Engine engine(ConfigFor(dir));
    engine.Preferences().SetString("SDK", "publisher");
    engine.Preferences().SetInt("launches", 3);
  }
  Engine engine(ConfigFor(dir));
  EXPECT_EQ(engine.Preferences().GetString("SDK"), "publisher");
  EXPECT_EQ(engine.Preferences().GetInt("launches"), 3);
  EXPECT_TRUE(std::filesystem::exists(App::PersistentDataPath() / "preferences.db"));
}

// What a game finds when its launcher names nothing but the app folder.
TEST(Engine, TheDefaultsOfAnAppThatSetsNothing) {
  TempDir dir;
  Engine engine(ConfigFor(dir));
  EXPECT_EQ(App::Platform(), RuntimePlatform::LinuxPlayer);
  EXPECT_FALSE(App::IsEditor());
  EXPECT_FALSE(App::IsMobilePlatform());
  EXPECT_EQ(App::Identifier(), "com.tessera.sample");
  EXPECT_EQ(App::Version(), "1.0.0");
  EXPECT_EQ(Screen::Width(), 1280);
  EXPECT_EQ(Screen::Height(), 720);
  EXPECT_EQ(Screen::Dpi(), 96.0f);
  EXPECT_EQ(Screen::Orientation(), ScreenOrientation::AutoRotation);
  EXPECT_FLOAT_EQ(Time::FixedDeltaTime(), 0.02f);
  EXPECT_FLOAT_EQ(Time::MaximumDeltaTime(), 1.0f / 3);
  EXPECT_FALSE(App::QuitRequested());
  App::Quit();
  EXPECT_TRUE(App::QuitRequested());
}

// Each engine is a run of its own: a new session id, its own main thread, and the work posted
// for a run that ended is not done in the next.
TEST(Engine, EachEngineIsANewSessionWithItsOwnMainThread) {
  TempDir dir;
  EXPECT_THROW(Session::Id(), NullReferenceError);
  const auto onAnotherThread = [] {
    bool current = false;
    std::thread([&current] { current = MainThread::IsCurrent(); }).join();
    return current;
  };
  EXPECT_TRUE(onAnotherThread()) << "no engine has claimed a main thread";
  bool leftOver = false;
  std::uint64_t first = 0;
  {
    Engine engine(ConfigFor(dir));
    first = Session::Id();
    EXPECT_EQ(Session::Id(), first);
    EXPECT_TRUE(MainThread::IsCurrent());
    EXPECT_FALSE(onAnotherThread());
    MainThread::Post([&leftOver] { leftOver = true; });
  }
  EXPECT_TRUE(onAnotherThread());
  Engine next(ConfigFor(dir));
  SceneManager::AddToBuild("Boot", {});
  next.Boot();
  next.Step(0.1f);
  EXPECT_FALSE(leftOver);
  EXPECT_NE(Session::Id(), first);
}

TEST(Engine, ReportsItsFoldersPlatformAndScreen) {
  TempDir dir;
  EngineConfig config = ConfigFor(dir);
  config.platform = RuntimePlatform::Android;
  config.screenWidth = 720;
  config.screenHeight = 1280;
  Engine engine(config);
  EXPECT_EQ(App::ResourcesPath(), dir.Path() / "Resources");
  EXPECT_EQ(App::StreamingAssetsPath(), dir.Path() / "StreamingAssets");
  EXPECT_TRUE(App::IsMobilePlatform());
  // Turning to landscape swaps 720 by 1280 into 1280 by 720. The second landscape orientation must
  // not swap the sides back.
  Screen::SetOrientation(ScreenOrientation::LandscapeLeft);
  EXPECT_EQ(Screen::Width(), 1280);
  EXPECT_EQ(Screen::Height(), 720);
  Screen::SetOrientation(ScreenOrientation::LandscapeRight);
  EXPECT_EQ(Screen::Width(), 1280) << "already wide";
}

TEST(Engine, TheClockAdvancesByEachStepClampedToTheLongestStep) {
  TempDir dir;
  Engine engine(ConfigFor(dir));
  SceneManager::AddToBuild("Boot", {});
  engine.Boot();
  engine.Step(0.25f);
  EXPECT_FLOAT_EQ(Time::CurrentTime(), 0.25f);
  engine.Step(5.0f);  // a stall is not replayed as a burst of fixed ticks
  EXPECT_FLOAT_EQ(Time::DeltaTime(), Time::MaximumDeltaTime());
  EXPECT_EQ(Time::FrameCount(), 2);
  Time::SetTimeScale(0);
  engine.Step(0.1f);
  EXPECT_FLOAT_EQ(Time::DeltaTime(), 0);
  EXPECT_GT(Time::UnscaledDeltaTime(), 0);
  Time::SetTimeScale(0.5f);
  engine.Step(0.1f);
  EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.05f);
  Time::SetTimeScale(-2);
  EXPECT_EQ(Time::TimeScale(), 0.0f) << "a negative scale stops time";
  Time::SetFixedDeltaTime(0.01f);
  EXPECT_FLOAT_EQ(Time::FixedDeltaTime(), 0.01f);
  // A tick of no length would never let a frame's fixed ticks end.
  for (const float refused : {0.0f, -1.0f}) {
    Time::SetFixedDeltaTime(refused);
    EXPECT_FLOAT_EQ(Time::FixedDeltaTime(), 0.01f) << refused;
  }
}

TEST(Engine, LogEntriesCarryAStackTextAndSubscriptionsEndWithTheirConnection) {
  testing_support::LogRecorder recorder;
  std::vector<std::string> late;
  {
    Connection connection =
        Log::Subscribe([&](const std::string& c, const std::string&, LogType) { late.push_back(c); });
    LogFromHere();
  }
  Log::Info("after");
  // The recorder saw both entries, while the connection closed before the second and its list
  // holds only the first.
  ASSERT_EQ(recorder.entries.size(), 2u);
  EXPECT_EQ(recorder.entries[0].type, LogType::Warning);
  EXPECT_THAT(recorder.entries[0].stack, HasSubstr("LogFromHere"));
  EXPECT_THAT(late, testing::ElementsAre("careful"));
}

// A game loaded in one run may keep its subscription class-wide, or release it; neither may call
// into it once the run is over. What was subscribed before the engine came lasts.
TEST(Engine, LogSubscriptionsMadeDuringARunEndWithItsEngine) {
  TempDir dir;
  // Declared before the connections and engines, so these lists outlive the callbacks that write
  // into them by reference.
  std::vector<std::string> host, kept, released, ended;
  auto record = [](std::vector<std::string>& into) {
    return [&into](const std::string& c, const std::string&, LogType) { into.push_back(c); };
  };
  Connection hostSink = Log::Subscribe(record(host));
  // Lives outside the block on purpose: the connection object is still there after the run, so
  // only the end of the engine can have stopped its calls.
  Connection keptPastTheRun;
  {
    Engine engine(ConfigFor(dir));
    keptPastTheRun = Log::Subscribe(record(kept));
    // Release gives up the connection without ending the subscription. Without it the temporary
    // would disconnect at the end of this statement and the list would stay empty.
    Log::Subscribe(record(released)).Release();
    Connection endedInTheRun = Log::Subscribe(record(ended));
    Log::Info("first");
    endedInTheRun.Disconnect();
    Log::Info("second");
  }
  Log::Info("after the run");
  // A second engine shows that subscriptions from the first run do not come back to life, while
  // the one made before either engine still receives entries.
  Engine next(ConfigFor(dir));
  Log::Info("in the next run");
  keptPastTheRun.Disconnect();  // already ended: nothing happens

  EXPECT_THAT(host, testing::ElementsAre("first", "second", "after the run", "in the next run"));
  EXPECT_THAT(kept, testing::ElementsAre("first", "second"));
  EXPECT_THAT(released, testing::ElementsAre("first", "second"));
  EXPECT_THAT(ended, testing::ElementsAre("first"));
}

}  // namespace
