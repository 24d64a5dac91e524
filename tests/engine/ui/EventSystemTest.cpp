#include "engine/ui/EventSystem.h"

#include "UiFixture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Mask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"

using engine::Input;
using engine::SceneObject;
using engine::Vector2;
using namespace engine::ui;

namespace {

class EventSystemTest : public ui_testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    auto& object = SceneObject::Create("EventSystem");
    system = &object.AddComponent<EventSystem>();
    object.AddComponent<StandaloneInputModule>().forceModuleActive = true;
  }
  /// A button with an image, counting its clicks in `clicks[name]`.
  Button& MakeButton(SceneObject& parent, const std::string& name, Vector2 low, Vector2 high) {
    auto& object = Child(parent, name.c_str(), {0, 0}, {0, 0}, low, high);
    object.AddComponent<Image>();
    auto& button = object.AddComponent<Button>();
    connections.push_back(button.onClick().Connect([this, name] { clicks.push_back(name); }));
    return button;
  }
  /// A tap at a screen point: down in one frame, up in the next.
  void Tap(Vector2 pixels) {
    Input::BeginTouch(1, pixels);
    Step();
    Input::EndTouch(1);
    Step();
  }

  EventSystem* system = nullptr;
  std::vector<std::string> clicks;
  std::vector<engine::Connection> connections;
};

TEST_F(EventSystemTest, TapClicksTheTopmostButtonAcrossCanvasesBySortOrder) {
  MakeButton(*root, "low", {0, 0}, {100, 100});
  auto& top = SceneObject::Create("top");
  top.AddComponent<Canvas>().sortingOrder = 5;
  top.AddComponent<GraphicRaycaster>();
  MakeButton(top, "high", {0, 0}, {50, 50});  // scale 1: 50 pixels

  EXPECT_EQ(EventSystem::current().Get(), system);
  Tap({20, 20});    // both cover it; the higher sort order wins
  Tap({120, 120});  // only the low canvas (200 pixels at scale 2)
  Tap({300, 300});  // nothing
  EXPECT_EQ(clicks, (std::vector<std::string>{"high", "low"}));

  canvas->sortingOrder = 9;
  Tap({20, 20});
  // Pressing one button and releasing over another clicks neither.
  Input::BeginTouch(1, {20, 20});
  Step();
  Input::MoveTouch(1, {300, 300});
  Input::EndTouch(1);
  Step();
  EXPECT_EQ(clicks, (std::vector<std::string>{"high", "low", "low"}));
}

TEST_F(EventSystemTest, MaskClipsHitsAndNonTargetsLetPressesThrough) {
  auto& button = MakeButton(*root, "under", {0, 0}, {100, 100});
  auto& cover = Child(*root, "cover", {0, 0}, {1, 1});
  cover.AddComponent<Image>().raycastTarget = false;  // drawn on top, never hit
  auto& masked = Child(*root, "mask", {0, 0}, {0, 0}, {0, 0}, {40, 40});
  masked.AddComponent<Image>();
  masked.AddComponent<Mask>().showMaskGraphic = false;
  MakeButton(masked, "clipped", {0, 0}, {100, 100});  // reaches out of the mask

  Tap({60, 60});    // inside the mask: the clipped button
  Tap({120, 120});  // outside it: the clipped button is not there, the one under it is
  EXPECT_EQ(clicks, (std::vector<std::string>{"clipped", "under"}));
  button.interactable = false;
  Tap({120, 120});
  EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(EventSystemTest, FocusedFieldTakesTypingAndEndsItsEditOnReturnOrLosingFocus) {
  auto& object = Child(*root, "input", {0, 0}, {1, 0}, {0, 0}, {0, 30});
  object.AddComponent<Image>();
  auto& field = object.AddComponent<InputField>();
  auto& label = Child(object, "label", {0, 0}, {1, 1}).AddComponent<Text>();
  field.textComponent = &label;
  std::vector<std::string> ended;
  auto connection = field.onEndEdit().Connect([&](const std::string& line) { ended.push_back(line); });

  EXPECT_FALSE(field.isFocused()) << "a new field waits to be selected";
  Tap({10, 10});
  EXPECT_TRUE(field.isFocused());
  EXPECT_EQ(system->currentSelectedGameObject().Get(), &object);
  Input::TypeText("fps ");
  Step();
  Input::TypeText("2x");
  Input::PressKey(engine::KeyCode::Backspace);
  Step();
  EXPECT_EQ(field.GetText(), "fps 2");
  EXPECT_EQ(label.GetText(), "fps 2");
  Input::PressKey(engine::KeyCode::Return);
  Step();
  EXPECT_FALSE(field.isFocused());
  EXPECT_EQ(ended, (std::vector<std::string>{"fps 2"}));

  field.ActivateInputField();
  field.Select();
  Tap({400, 400});  // pressing elsewhere takes the focus away
  EXPECT_FALSE(field.isFocused());
  EXPECT_EQ(ended.size(), 2u);
  EXPECT_FALSE(system->currentSelectedGameObject());
}

// The event system that holds a focused field's selection goes (its scene was unloaded): the field
// keeps its focus and its keys when another system takes the selection over, whether it lives
// already or comes next; a system that has a selection of its own ends the field's edit instead.
TEST_F(EventSystemTest, AFocusedFieldOutlivesItsEventSystem) {
  enum class Other { before, after };
  struct Case {
    const char* name;
    Other other;          // when the other system is made: before this one goes, or after
    bool otherSelection;  // the other system has selected something of its own (before it was enabled)
    bool keepsFocus;
  };
  const Case cases[] = {
      {"next system enabled after", Other::after, false, true},
      {"another system living", Other::before, false, true},
      {"another system with its own selection", Other::before, true, false},
      {"next system enabled with its own selection", Other::after, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& fieldObject = Child(*root, "input", {0, 0}, {1, 0}, {0, 0}, {0, 30});
    fieldObject.AddComponent<Image>();
    auto& field = fieldObject.AddComponent<InputField>();
    std::vector<std::string> ended;
    auto connection = field.onEndEdit().Connect([&](const std::string& line) { ended.push_back(line); });
    auto& otherButton = MakeButton(*root, "other", {300, 300}, {350, 350});
    field.ActivateInputField();
    field.Select();
    Input::TypeText("ab");
    Step();

    // An event system whose object becomes active only once `select` is selected.
    const auto makeSystem = [&](SceneObject* select) {
      auto& object = SceneObject::Create("EventSystem");
      object.SetActive(false);
      auto& made = object.AddComponent<EventSystem>();
      object.AddComponent<StandaloneInputModule>().forceModuleActive = true;
      made.SetSelectedGameObject(select);
      object.SetActive(true);
      return &made;
    };
    SceneObject* const select = c.otherSelection ? &otherButton.Owner() : nullptr;
    EventSystem* other = nullptr;
    if (c.other == Other::before) other = makeSystem(select);
    engine::DestroyImmediate(system->Owner());
    if (c.other == Other::after) other = makeSystem(select);
    system = other;
    ASSERT_EQ(EventSystem::current().Get(), other);

    Input::TypeText("cd");
    Step();
    EXPECT_EQ(field.isFocused(), c.keepsFocus);
    EXPECT_EQ(field.GetText(), c.keepsFocus ? "abcd" : "ab");
    EXPECT_EQ(ended, c.keepsFocus ? std::vector<std::string>{} : std::vector<std::string>{"ab"});
    EXPECT_EQ(other->currentSelectedGameObject().Get(), c.otherSelection ? &otherButton.Owner() : &fieldObject);
    engine::DestroyImmediate(fieldObject);
    engine::DestroyImmediate(otherButton.Owner());
  }
}

TEST_F(EventSystemTest, DraggingScrollsTheContentWithinTheArea) {
  auto& area = Child(*root, "area", {0, 0}, {1, 1});
  area.AddComponent<Image>();
  auto& scroll = area.AddComponent<ScrollRect>();
  scroll.horizontal = false;
  auto& content = Child(area, "content", {0, 0}, {1, 0}, {0, 0}, {0, 600});  // twice the area's height
  scroll.content = content.GetComponent<RectTransform>();
  EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition(), 0.0f);

  Input::BeginTouch(1, {100, 100});
  Step();
  Input::MoveTouch(1, {100, 0});  // 100 pixels down is 50 units at scale 2
  Step();
  EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition(), 50.0f / 300.0f);
  Input::MoveTouch(1, {100, -5000});
  Step();
  EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition(), 1.0f);  // held at the content's top
  scroll.SetVerticalNormalizedPosition(0.5f);
  EXPECT_FLOAT_EQ(content.GetComponent<RectTransform>()->CanvasRect().y, -150.0f);
}

TEST_F(EventSystemTest, TheWheelScrollsTheAreaUnderThePointerAsADragWouldAndKeepsTheFocus) {
  auto& area = Child(*root, "area", {0, 0}, {1, 1});
  area.AddComponent<Image>();
  auto& scroll = area.AddComponent<ScrollRect>();
  scroll.horizontal = false;
  auto& content = Child(area, "content", {0, 0}, {1, 0}, {0, 0}, {0, 600});
  scroll.content = content.GetComponent<RectTransform>();
  auto& line = Child(*root, "line", {0, 0}, {1, 0}, {0, 0}, {0, 30});
  line.AddComponent<Image>();
  auto& field = line.AddComponent<InputField>();
  Tap({10, 10});
  ASSERT_TRUE(field.isFocused());

  Input::SetMousePosition({100, 200});
  Input::ScrollMouse({0, -100});  // a notch up: what lies above, as a drag 100 pixels down
  Step();
  EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition(), 50.0f / 300.0f);
  Step();  // the wheel's movement lasts one frame
  EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition(), 50.0f / 300.0f);
  Input::ScrollMouse({0, 40});
  Step();
  EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition(), 30.0f / 300.0f);
  EXPECT_TRUE(field.isFocused());

  Input::SetMousePosition({100, 10});  // over the line, not the area
  Input::ScrollMouse({0, -100});
  Step();
  EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition(), 30.0f / 300.0f);
}

}  // namespace
