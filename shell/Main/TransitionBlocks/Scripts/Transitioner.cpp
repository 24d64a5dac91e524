/*
 * Runs scene transitions as coroutines: a request builds a grid through TransitionSetup, drives
 * its orderer from percent 0 to 1, and then loads a scene or removes the grid. The static instance
 * is the one registered controller, found on demand or in Awake. _canTransition is the shared
 * gate: Transition closes it, and ActualTransitionIn opens it again once the uncovering is over. A
 * covering transition therefore leaves the controller busy until TransitionInWithoutChangingScene
 * is called.
 */
#include "Main/TransitionBlocks/Scripts/Transitioner.h"

#include "Main/TransitionBlocks/Scripts/TransitionSetup.h"
#include "engine/FindObjects.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace {
constexpr const char* kNoTransitioner =
    "No Transitioner was found in this scene. Make sure you place one in the scene.";
}  // namespace

engine::Ref<Transitioner> Transitioner::instance;

// Each setting is listed by hand, so a new one must be added here too, or a copy silently gets its
// default. The busy flag, the trigger flag, the grid and the signal connection are left out on
// purpose: a copy must not own another controller's grid or subscription.
Transitioner::Transitioner(const Transitioner& other)
    : ComponentOf(other),
      _widthOfTransitionInBlocks(other._widthOfTransitionInBlocks),
      _automaticallyTransitionIn(other._automaticallyTransitionIn),
      dontDestroyOnLoad(other.dontDestroyOnLoad),
      _transitionCamera(other._transitionCamera),
      _transitionBlockPrefab(other._transitionBlockPrefab),
      _transitionBlockSprite(other._transitionBlockSprite),
      _transitionBlockColor(other._transitionBlockColor),
      _transitionBlockAnimationTime(other._transitionBlockAnimationTime),
      _transitionOrderPrefab(other._transitionOrderPrefab),
      _transitionTime(other._transitionTime),
      _skipEveryXBlockUpdates(other._skipEveryXBlockUpdates) {}

// Searches again whenever the reference is empty, so callers need not wait for Awake. Each failed
// call logs the error anew and returns an empty reference, which callers have to test.
engine::Ref<Transitioner> Transitioner::Instance() {
  if (!instance) instance = engine::FindObjectOfType<Transitioner>();
  if (!instance) engine::Log::Error(kNoTransitioner);
  return instance;
}

void Transitioner::Awake() {
  if (instance) {
    // A controller is already registered, so this one destroys its own object, unless it is itself
    // the registered one.
    DestroyNonInstanceTransitioners();
    return;
  }
  instance = engine::FindObjectOfType<Transitioner>();
  if (!instance) {
    engine::Log::Error(kNoTransitioner);
    return;
  }
  if (dontDestroyOnLoad) engine::DontDestroyOnLoad(instance->Owner());
}

void Transitioner::OnEnable() {
  // The handler captures this, so the connection must be cut in OnDisable; otherwise a later scene
  // load would call into a disabled or destroyed controller.
  sceneLoadedConnection_ = engine::SceneManager::SceneLoaded().Connect(
      [this](const engine::Scene& scene, engine::LoadSceneMode mode) { SceneLoaded(scene, mode); });
}

void Transitioner::OnDisable() { sceneLoadedConnection_.Disconnect(); }

void Transitioner::OnApplicationQuit() { instance.Reset(); }

void Transitioner::SceneLoaded(const engine::Scene&, engine::LoadSceneMode) {}

bool Transitioner::DestroyNonInstanceTransitioners() {
  if (instance.Get() == this) return false;
  engine::Destroy(Owner());
  return true;
}

void Transitioner::TransitionToScene(std::string sceneName, bool waitUntilReady) {
  if (_canTransition) {
    // The name is moved into the coroutine's own parameter, which must outlive this call because
    // the load happens after the cover has finished.
    StartRoutine(TransitionOutThenLoadScene(std::move(sceneName)));
  } else if (waitUntilReady) {
    StartRoutine(RunCoroutineWhenCanTransition(TransitionOutThenLoadScene(std::move(sceneName))));
  }
}

void Transitioner::TransitionToScene(int sceneNumber, bool waitUntilReady) {
  if (_canTransition) {
    StartRoutine(TransitionOutThenLoadScene(sceneNumber));
  } else if (waitUntilReady) {
    StartRoutine(RunCoroutineWhenCanTransition(TransitionOutThenLoadScene(sceneNumber)));
  }
}

void Transitioner::TransitionOutWithoutChangingScene() {
  if (_canTransition) StartRoutine(Transition(TransitionType::Out));
}

void Transitioner::TransitionInWithoutChangingScene() {
  // The old grid goes first, since building the new one overwrites the handle and nothing here
  // could destroy the old grid afterwards. _canTransition is not tested, because it is still false
  // after a covering transition.
  if (_transitionOrdererObject) engine::Destroy(*_transitionOrdererObject);
  StartRoutine(ActualTransitionIn());
}

void Transitioner::FinishTransition() { _transitionInTriggered = true; }

engine::Routine Transitioner::TransitionOutThenLoadScene(std::string sceneName) {
  // Transition also returns when no grid could be built, so the scene is then loaded without a
  // cover.
  co_await Transition(TransitionType::Out);
  engine::SceneManager::LoadScene(sceneName);
}

engine::Routine Transitioner::TransitionOutThenLoadScene(int sceneNumber) {
  co_await Transition(TransitionType::Out);
  engine::SceneManager::LoadScene(sceneNumber);
}

engine::Routine Transitioner::ActualTransitionIn() {
  co_await Transition(TransitionType::In);
  // The gate opens after the grid has been removed, so the next request starts without a leftover
  // grid.
  if (_transitionOrdererObject) engine::Destroy(*_transitionOrdererObject);
  _canTransition = true;
}

engine::Routine Transitioner::RunCoroutineWhenCanTransition(engine::Routine routine) {
  co_await engine::WaitUntil([this] { return _canTransition; });
  co_await std::move(routine);
}

engine::Routine Transitioner::Transition(TransitionType transitionType) {
  // Closed before the first wait, so that requests made while this one runs see the controller as
  // busy.
  _canTransition = false;
  // Held by handle: the grid goes with its camera, and a destroyed grid reads as none below.
  engine::Ref<TransitionOrderBase> orderer = MakeTransitionOrderer(transitionType);
  if (!orderer) {
    engine::Log::Error("Unable to set up transition properly please fix any warnings");
    co_return;
  }
  co_await engine::WaitForFixedTick{};
  // Percent 0 is applied before any hold, so the grid is in its starting state while it waits for
  // FinishTransition.
  if (orderer) orderer->SetPercent(0.0f);
  if (transitionType == TransitionType::In && !_automaticallyTransitionIn)
    co_await engine::WaitUntil([this] { return _transitionInTriggered; });
  float timer = 0.0f;
  // With a transition time of 1 and ticks of 0.25, the loop sets 0, 0.25, 0.5 and 0.75, then stops
  // at timer 1. The exact 1.0 is set after the loop, whatever the tick length. A time of 0 skips
  // the loop, and with it the division.
  while (timer < _transitionTime) {
    if (orderer) orderer->SetPercent(timer / _transitionTime);
    timer += engine::Time::DeltaTime();
    co_await engine::WaitForFixedTick{};
  }
  if (orderer) orderer->SetPercent(1.0f);
  // Percent 1 merely starts the last blocks, so their own animation time is added: with the
  // defaults, 1 second of starting and 1 second of finishing.
  co_await engine::WaitForSeconds(_transitionBlockAnimationTime);
}

// Besides returning the orderer, this stores the grid object in _transitionOrdererObject, which
// the uncovering code later destroys.
engine::Ref<TransitionOrderBase> Transitioner::MakeTransitionOrderer(TransitionType transitionType) {
  if (!_transitionBlockPrefab) {
    engine::Log::Warning(
        "A transition block prefab hasn't been added to the transitioner. Please add one in the inspector.");
    return {};
  }
  if (!_transitionOrderPrefab) {
    engine::Log::Warning(
        "A transition block order hasn't been added to the transitioner. Please add one in the inspector.");
    return {};
  }
  auto setup = Owner().GetComponent<TransitionSetup>();
  if (!setup) setup = &Owner().AddComponent<TransitionSetup>();
  // Looked up when the reference is empty, so a camera set by the scene author takes precedence.
  if (!_transitionCamera) _transitionCamera = engine::Camera::Main();
  _transitionOrdererObject =
      setup->SetUpTransition(transitionType, _widthOfTransitionInBlocks, _transitionBlockAnimationTime,
                             _transitionBlockSprite, _transitionBlockColor, _transitionBlockPrefab,
                             _transitionOrderPrefab, _skipEveryXBlockUpdates, _transitionCamera);
  if (!_transitionOrdererObject) {
    engine::Log::Warning(
        "Unable to set up the transitioner. Make sure all the inspector values are set and that the blocks and orderer "
        "are not null or empty.");
    return {};
  }
  // Asked for by base class, so whichever order the template carries is found.
  return _transitionOrdererObject->GetComponent<TransitionOrderBase>();
}
