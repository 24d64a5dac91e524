// The engine instance: owns every object, asset and routine, and runs the frame loop.
//
// Frame order, one `Step(dt)`:
//  1. fixed ticks owed by the accumulated time: for each, fixed-tick callbacks, then routines
//     waiting for the fixed tick, then the fixed-tick hooks;
//  2. work posted to the main thread, entries logged from other threads, messages from Java;
//  3. per-frame callbacks, then routines waiting for the next frame, for seconds or for a
//     condition, then late per-frame callbacks;
//  4. routines waiting for the end of the frame; then deferred destruction.
// Start callbacks of components that have not started run before each fixed tick and before the
// per-frame callbacks. A requested scene load happens at the beginning of the next step.
//
// Shutdown, in order: quit callbacks; the worker pool stops (running jobs finish, queued ones and
// waiting delays are dropped, see WorkerPool.h); every object is destroyed. No thread the engine
// started outlives its shutdown.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/App.h"
#include "engine/Export.h"
#include "engine/Signal.h"

namespace engine {

class PreferenceStore;
class WorkerPool;
struct EngineState;

/// How the host sets the engine up.
struct TESSERA_ENGINE_API EngineConfig {
  /// The app folder: Resources/, Data/, Persistent/ and StreamingAssets/ below it.
  std::filesystem::path appFolder;
  RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
  bool isEditor = false;
  std::string identifier = "com.tessera.sample";
  std::string version = "1.0.0";
  int screenWidth = 1280;
  int screenHeight = 720;
  float dpi = 96.0f;
  ScreenOrientation orientation = ScreenOrientation::AutoRotation;
};

class TESSERA_ENGINE_API Engine {
 public:
  /// Creates the engine and makes it current; the calling thread becomes the main thread.
  explicit Engine(EngineConfig config);
  /// Shuts down (if not done yet) and forgets everything.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// The current engine; raises a null-reference error when there is none.
  static Engine& Current();
  static bool Exists() noexcept;

  /// Loads the scene at build index 0 (the boot scene): its objects are created and woken now,
  /// and they start at the first step.
  void Boot();
  /// Runs one frame that advances the clock by `deltaSeconds` (clamped to the maximum step).
  void Step(float deltaSeconds);
  /// Sends the quit callback to every component, stops the worker pool, then destroys every
  /// object. Idempotent.
  void Shutdown();

  /// Adds work that runs in every fixed tick, after the routines waiting for it: for systems that
  /// advance many things in one loop rather than one routine each.
  [[nodiscard]] Connection AddFixedTickHook(std::function<void()> hook);
  /// The preference store in the persistent data folder, opened on first use.
  PreferenceStore& Preferences();
  /// The engine's worker pool; its threads start with its first job. Stopped by `Shutdown`.
  WorkerPool& Workers() noexcept;

  const EngineConfig& Config() const noexcept;
  /// The state shared by the engine's own sources.
  EngineState& State() noexcept { return *state_; }

 private:
  std::unique_ptr<EngineState> state_;
};

}  // namespace engine
