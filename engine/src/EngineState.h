// What one engine instance holds, concern by concern; only the engine's frame loop and its
// lifetime (Engine.cpp) need all of it. Every other source includes the concern it uses.
#pragma once

#include <memory>

#include "AppState.h"
#include "AssetStore.h"
#include "Clock.h"
#include "ObjectStore.h"
#include "RoutineQueues.h"
#include "Scenes.h"
#include "SortingLayerList.h"
#include "engine/PreferenceStore.h"
#include "engine/Signal.h"
#include "engine/WorkerPool.h"

namespace engine {

struct EngineState {
  AppState app;
  Clock clock;
  // Declared in the order they refer to each other: routines read the clock, the object store
  // stops routines, a scene load destroys and builds objects.
  RoutineQueues routineQueues{clock};
  ObjectStore objects{routineQueues};
  Scenes scenes{objects};
  AssetStore assets;
  SortingLayerList sortingLayers{{0, "Default"}};
  std::unique_ptr<PreferenceStore> preferences;
  Signal<> fixedTickHooks;
  WorkerPool workers;
  bool shutDown = false;
};

}  // namespace engine
