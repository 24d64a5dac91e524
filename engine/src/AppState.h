// What the host told the engine of the app and its screen, and what the app asked of it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/App.h"
#include "engine/Engine.h"

namespace engine {

/// The next engine's session number (Session.cpp).
std::uint64_t NextSessionId() noexcept;
/// Ends the log subscriptions made while that engine ran (Log.cpp).
void EndLogSubscriptionsOf(std::uint64_t session);

struct AppState {
  EngineConfig config;
  std::filesystem::path resourcesPath, dataPath, persistentPath, streamingPath;
  int screenWidth = 0, screenHeight = 0;
  float dpi = 96;
  ScreenOrientation orientation = ScreenOrientation::AutoRotation;
  bool quitRequested = false;
  std::uint64_t sessionId = NextSessionId();
};

/// The current engine's app state; raises a null-reference error when there is no engine.
AppState& CurrentApp();

}  // namespace engine
