// A booted engine with an 800 x 600 screen and one overlay canvas at scale 2 (400 x 300 units).
#pragma once

#include "EngineFixture.h"
#include "engine/App.h"
#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace ui_testing {

class UiTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::Input::Reset();
    engine::Screen::SetSize(800, 600);
    root = &engine::SceneObject::Create("canvas");
    canvas = &root->AddComponent<engine::ui::Canvas>();
    root->AddComponent<engine::ui::CanvasScaler>().scaleFactor = 2.0f;
    root->AddComponent<engine::ui::GraphicRaycaster>();
  }
  void TearDown() override {
    engine::Input::Reset();
    EngineTest::TearDown();
  }
  /// A child rectangle of `parent` placed by anchors and offsets.
  engine::SceneObject& Child(engine::SceneObject& parent, const char* name, engine::Vector2 anchorMin,
                             engine::Vector2 anchorMax, engine::Vector2 offsetMin = {},
                             engine::Vector2 offsetMax = {}) {
    auto& object = engine::ui::CreateUIObject(name, parent);
    object.GetComponent<engine::ui::RectTransform>()->Set(anchorMin, anchorMax, offsetMin, offsetMax);
    return object;
  }

  engine::SceneObject* root = nullptr;
  engine::ui::Canvas* canvas = nullptr;
};

}  // namespace ui_testing
