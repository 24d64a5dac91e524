/*
 * Polls four keys each frame and turns a press into one call on the shared transition controller.
 */
#include "Main/TransitionBlocks/Demo/YourGameLogic.h"

#include "Main/TransitionBlocks/Scripts/Transitioner.h"

// The order of the tests is the priority: with the default keys, T and Y pressed in the same frame
// change the scene, and the Y press is lost.
void YourGameLogic::Update() {
  using engine::Input;
  // Without a controller, Instance has logged why; the key does nothing.
  if (Input::GetKeyDown(_transitionOutKey)) {
    if (auto transitioner = Transitioner::Instance()) transitioner->TransitionToScene(levelToLoad, false);
  } else if (Input::GetKeyDown(_transitionInKey)) {
    if (auto transitioner = Transitioner::Instance()) transitioner->FinishTransition();
  } else if (Input::GetKeyDown(_transitionOutNoSceneSwitchKey)) {
    if (auto transitioner = Transitioner::Instance()) transitioner->TransitionOutWithoutChangingScene();
  } else if (Input::GetKeyDown(_transitionInNoSceneSwitchKey)) {
    if (auto transitioner = Transitioner::Instance()) transitioner->TransitionInWithoutChangingScene();
  }
}
