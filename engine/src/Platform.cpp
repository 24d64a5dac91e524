// The clock, the app and the screen, read from the current engine.
#include "EngineState.h"
#include "engine/App.h"
#include "engine/Time.h"

namespace engine {

// During a fixed step this answers with the fixed clock, so the same code reads the matching time
// in either phase. DeltaTime switches on the same condition, and the two must stay in step.
float Time::CurrentTime() {
  auto& s = CurrentState();
  return static_cast<float>(s.phase == FramePhase::Fixed ? s.fixedTime : s.time);
}
float Time::DeltaTime() {
  auto& s = CurrentState();
  return s.phase == FramePhase::Fixed ? s.fixedDeltaTime : s.deltaTime;
}
float Time::UnscaledTime() { return static_cast<float>(CurrentState().unscaledTime); }
float Time::UnscaledDeltaTime() { return CurrentState().unscaledDeltaTime; }
// Reads the same field as UnscaledTime, so the two always agree.
float Time::RealtimeSinceStartup() { return static_cast<float>(CurrentState().unscaledTime); }
float Time::FixedTime() { return static_cast<float>(CurrentState().fixedTime); }
float Time::FixedDeltaTime() { return CurrentState().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float seconds) {
  // Zero and negative steps are ignored and the previous step stays in force.
  if (seconds > 0) CurrentState().fixedDeltaTime = seconds;
}
float Time::TimeScale() { return CurrentState().timeScale; }
// A negative scale is stored as 0, so scaled time can stop but not be asked to run backwards.
void Time::SetTimeScale(float scale) { CurrentState().timeScale = scale < 0 ? 0 : scale; }
float Time::MaximumDeltaTime() { return CurrentState().maximumDeltaTime; }
std::int64_t Time::FrameCount() { return CurrentState().frameCount; }
std::int64_t Time::FixedTickCount() { return CurrentState().fixedTickCount; }

const std::filesystem::path& App::DataPath() { return CurrentState().dataPath; }
const std::filesystem::path& App::PersistentDataPath() { return CurrentState().persistentPath; }
const std::filesystem::path& App::StreamingAssetsPath() { return CurrentState().streamingPath; }
const std::filesystem::path& App::ResourcesPath() { return CurrentState().resourcesPath; }
RuntimePlatform App::Platform() { return CurrentState().config.platform; }
bool App::IsEditor() { return CurrentState().config.isEditor; }
// Follows the configured platform, not the machine the program runs on.
bool App::IsMobilePlatform() {
  const auto platform = Platform();
  return platform == RuntimePlatform::Android || platform == RuntimePlatform::IPhonePlayer;
}
const std::string& App::Identifier() { return CurrentState().config.identifier; }
const std::string& App::Version() { return CurrentState().config.version; }
// Only raises a flag and returns, so the caller's code carries on after it.
void App::Quit() { CurrentState().quitRequested = true; }
bool App::QuitRequested() { return CurrentState().quitRequested; }

int Screen::Width() { return CurrentState().screenWidth; }
int Screen::Height() { return CurrentState().screenHeight; }
float Screen::Dpi() { return CurrentState().dpi; }
ScreenOrientation Screen::Orientation() { return CurrentState().orientation; }

void Screen::SetOrientation(ScreenOrientation orientation) {
  auto& s = CurrentState();
  s.orientation = orientation;
  const bool landscape =
      orientation == ScreenOrientation::LandscapeLeft || orientation == ScreenOrientation::LandscapeRight;
  const bool portrait =
      orientation == ScreenOrientation::Portrait || orientation == ScreenOrientation::PortraitUpsideDown;
  // Swaps the sides only when the shape contradicts the orientation. LandscapeLeft turns 1080x1920
  // into 1920x1080, and LandscapeRight after that changes nothing. Square screens and other
  // orientations keep their size.
  if ((landscape && s.screenWidth < s.screenHeight) || (portrait && s.screenWidth > s.screenHeight))
    std::swap(s.screenWidth, s.screenHeight);
}

// Stores the size as given and leaves the orientation alone, so a later SetOrientation may swap
// the sides.
void Screen::SetSize(int width, int height) {
  auto& s = CurrentState();
  s.screenWidth = width;
  s.screenHeight = height;
}

}  // namespace engine
