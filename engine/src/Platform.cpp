// The clock, the app and the screen, read from the current engine.
#include "AppState.h"
#include "Clock.h"
#include "engine/App.h"
#include "engine/Time.h"

namespace engine {

// In the fixed phase this is the fixed clock, so code shared by fixed and per-frame callbacks
// reads the time that suits its caller.
float Time::CurrentTime() {
  auto& s = CurrentClock();
  return static_cast<float>(s.phase == FramePhase::Fixed ? s.fixedTime : s.time);
}
float Time::DeltaTime() {
  auto& s = CurrentClock();
  return s.phase == FramePhase::Fixed ? s.fixedDeltaTime : s.deltaTime;
}
float Time::UnscaledTime() { return static_cast<float>(CurrentClock().unscaledTime); }
float Time::UnscaledDeltaTime() { return CurrentClock().unscaledDeltaTime; }
// Reads the same clock field as UnscaledTime, so the two agree.
float Time::RealtimeSinceStartup() { return static_cast<float>(CurrentClock().unscaledTime); }
float Time::FixedTime() { return static_cast<float>(CurrentClock().fixedTime); }
float Time::FixedDeltaTime() { return CurrentClock().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float seconds) {
  // A zero or negative step is ignored and the previous one stays in force.
  if (seconds > 0) CurrentClock().fixedDeltaTime = seconds;
}
float Time::TimeScale() { return CurrentClock().timeScale; }
// A negative scale is stored as 0 rather than refused, so -1 replaces the old scale with 0.
void Time::SetTimeScale(float scale) { CurrentClock().timeScale = scale < 0 ? 0 : scale; }
float Time::MaximumDeltaTime() { return CurrentClock().maximumDeltaTime; }
std::int64_t Time::FrameCount() { return CurrentClock().frameCount; }
std::int64_t Time::FixedTickCount() { return CurrentClock().fixedTickCount; }

const std::filesystem::path& App::DataPath() { return CurrentApp().dataPath; }
const std::filesystem::path& App::PersistentDataPath() { return CurrentApp().persistentPath; }
const std::filesystem::path& App::StreamingAssetsPath() { return CurrentApp().streamingPath; }
const std::filesystem::path& App::ResourcesPath() { return CurrentApp().resourcesPath; }
RuntimePlatform App::Platform() { return CurrentApp().config.platform; }
bool App::IsEditor() { return CurrentApp().config.isEditor; }
// Decided at run time from the configured platform, not from the one the program was built for.
bool App::IsMobilePlatform() {
  const auto platform = Platform();
  return platform == RuntimePlatform::Android || platform == RuntimePlatform::IPhonePlayer;
}
const std::string& App::Identifier() { return CurrentApp().config.identifier; }
const std::string& App::Version() { return CurrentApp().config.version; }
// Only raises a flag and returns, so the caller's code goes on running; QuitRequested reports the
// flag.
void App::Quit() { CurrentApp().quitRequested = true; }
bool App::QuitRequested() { return CurrentApp().quitRequested; }

int Screen::Width() { return CurrentApp().screenWidth; }
int Screen::Height() { return CurrentApp().screenHeight; }
float Screen::Dpi() { return CurrentApp().dpi; }
ScreenOrientation Screen::Orientation() { return CurrentApp().orientation; }

// Width and height are swapped only when their shape disagrees with the new orientation: 1920 by
// 1080 set to Portrait becomes 1080 by 1920, and setting Portrait again changes nothing. A square
// size, or an orientation that is neither landscape nor portrait, leaves the size alone.
void Screen::SetOrientation(ScreenOrientation orientation) {
  auto& s = CurrentApp();
  s.orientation = orientation;
  const bool landscape =
      orientation == ScreenOrientation::LandscapeLeft || orientation == ScreenOrientation::LandscapeRight;
  const bool portrait =
      orientation == ScreenOrientation::Portrait || orientation == ScreenOrientation::PortraitUpsideDown;
  if ((landscape && s.screenWidth < s.screenHeight) || (portrait && s.screenWidth > s.screenHeight))
    std::swap(s.screenWidth, s.screenHeight);
}

// Stores the size as given and leaves the orientation as it was.
void Screen::SetSize(int width, int height) {
  auto& s = CurrentApp();
  s.screenWidth = width;
  s.screenHeight = height;
}

}  // namespace engine
