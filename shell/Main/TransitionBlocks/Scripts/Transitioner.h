// The scene-transition controller: covers the screen with a grid of blocks, changes scene behind
// it, and uncovers the screen when the game asks. Kept across scene loads as a singleton.
#pragma once

#include <cstdint>
#include <string>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Blocks/TransitionType.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"
#include "engine/Camera.h"
#include "engine/Color.h"
#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Signal.h"
#include "engine/Sprite.h"

/// The controller the game calls to change scenes behind a transition.
class LAUNCHER_SHELL_API Transitioner : public engine::ComponentOf<Transitioner> {
 public:
  Transitioner() = default;
  /// Copies the settings; the copy's state starts fresh.
  Transitioner(const Transitioner& other);

  /// Blocks across the view; the rows follow from the view's shape.
  std::int32_t _widthOfTransitionInBlocks = 9;
  /// When false, an uncovering transition holds the screen covered until `FinishTransition`.
  bool _automaticallyTransitionIn = true;
  /// Keeps the controller across scene loads as the one instance.
  bool dontDestroyOnLoad = true;
  /// The camera that shows the transition; the main camera when none is set.
  engine::Ref<engine::Camera> _transitionCamera;
  /// The block template.
  engine::Ref<engine::SceneObject> _transitionBlockPrefab;
  /// Sprite for every block; none keeps the template's own.
  engine::Ref<engine::Sprite> _transitionBlockSprite;
  /// Colour for every block.
  engine::Color _transitionBlockColor = engine::Color::White();
  /// Seconds of one block's animation (0.1 to 5).
  float _transitionBlockAnimationTime = 1.0f;
  /// The orderer template, carrying one order component.
  engine::Ref<engine::SceneObject> _transitionOrderPrefab;
  /// Seconds over which all groups are started (0.1 to 5).
  float _transitionTime = 1.0f;
  /// Thinning of block updates (1 to 15).
  std::int32_t _skipEveryXBlockUpdates = 1;

  /// The registered controller, found in the loaded scenes if needed; none (with an error logged) if there is none.
  static engine::Ref<Transitioner> Instance();

  /// Covers the screen, then loads the named scene; when busy, waits or drops the request.
  void TransitionToScene(std::string sceneName, bool waitUntilReady);
  /// Covers the screen, then loads the scene of that build number; when busy, waits or drops the request.
  void TransitionToScene(int sceneNumber, bool waitUntilReady);
  /// Covers the screen and leaves it covered, unless a transition is running.
  void TransitionOutWithoutChangingScene();
  /// Replaces any grid by a covering one and uncovers the screen, whatever is running.
  void TransitionInWithoutChangingScene();
  /// Releases an uncovering transition that holds the screen covered.
  void FinishTransition();

  /// No transition is running or holding the screen covered.
  bool CanTransition() const noexcept { return _canTransition; }
  /// The current grid object, or none.
  engine::Ref<engine::SceneObject> TransitionOrdererObject() const { return _transitionOrdererObject; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  /// Unregisters the instance.
  void OnApplicationQuit() override;

 protected:
  /// Called when a scene has loaded; a derived controller may start the uncovering here.
  virtual void SceneLoaded(const engine::Scene& scene, engine::LoadSceneMode mode);

 private:
  static constexpr float MinimumTransitionTime = 0.1f;
  static constexpr float MaximumTransitionTime = 5.0f;
  static constexpr float MinimumTransitionBlockWidth = 1.0f;
  static constexpr float MaximumTransitionBlockWidth = 60.0f;

  engine::Routine TransitionOutThenLoadScene(std::string sceneName);
  engine::Routine TransitionOutThenLoadScene(int sceneNumber);
  engine::Routine ActualTransitionIn();
  engine::Routine Transition(TransitionType transitionType);
  engine::Routine RunCoroutineWhenCanTransition(engine::Routine routine);
  engine::Ref<TransitionOrderBase> MakeTransitionOrderer(TransitionType transitionType);
  bool DestroyNonInstanceTransitioners();

  bool _canTransition = true;
  bool _transitionInTriggered = false;
  engine::Ref<engine::SceneObject> _transitionOrdererObject;
  static engine::Ref<Transitioner> instance;
  engine::Connection sceneLoadedConnection_;
};
