#include "Debuger/ConsoleWindow.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "Debuger/Console.h"
#include "Debuger/ConsoleSinks.h"
#include "Debuger/ZelvaneDebuger.h"
#include "EngineFixture.h"
#include "engine/FindObjects.h"
#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Font.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"

namespace {

using engine::Color;
using engine::Input;
using engine::KeyCode;
using engine::Rect;
using engine::SceneObject;
using engine::Vector2;
using Zelvane::Debuger::Console;
using Zelvane::Debuger::ConsoleWindow;
using Zelvane::Debuger::ZelvaneDebuger;
namespace ui = engine::ui;

/// A booted engine on a screen of 540 x 960 pixels at 200 dpi on a device (one unit per pixel),
/// with a console and its sinks, closed and empty.
class ConsoleWindowTest : public ::testing::Test {
 protected:
  // SetUp calls this on the finished object, so an override in a derived fixture decides the
  // screen before the engine exists. A call from a constructor would not reach the override. The
  // folder is filled in afterwards by SetUp, so overrides need not set it.
  virtual engine::EngineConfig Config() {
    engine::EngineConfig config;
    config.screenWidth = 540;
    config.screenHeight = 960;
    config.dpi = 200;
    return config;
  }
  void SetUp() override {
    engine::EngineConfig config = Config();
    config.appFolder = dir.Path();
    engine_ = std::make_unique<engine::Engine>(config);
    // Both scenes are registered before the boot, because the scene test later loads them by these
    // names.
    engine::SceneManager::AddToBuild("Boot", {});
    engine::SceneManager::AddToBuild("Second", {});
    engine_->Boot();
    Input::Reset();
    ZelvaneDebuger::SetEnableLog(true);
    // This is the reference area for the scale, which grows with the square root of the current
    // area over this one. It is class-wide, so it is set again for each fixture's own screen; a
    // value from another screen size would shift every expected rectangle.
    Console::ScreenRawSize = static_cast<float>(config.screenWidth) * static_cast<float>(config.screenHeight);
    console = Console::Instance().Get();
    ASSERT_NE(console, nullptr);
    Console::SetIsOpen(false);
    Console::Clear();
    window = Zelvane::Debuger::ConsoleSinks::Of(*console)->Window();
    Step(11);  // past the first second, so three fingers may toggle
  }
  // Input is emptied and the console closed while the engine still lives. After the reset, console
  // and window are plain pointers that must not be used.
  void TearDown() override {
    Input::Reset();
    Console::SetIsOpen(false);
    engine_.reset();
  }
  // With the default of 0.1 s a frame, ten steps make one second. Tests that must be past a time
  // limit take one step more, so that rounding in the summed time cannot leave them just short.
  void Step(int frames = 1, float dt = 0.1f) {
    for (int i = 0; i < frames; ++i) engine_->Step(dt);
  }
  void Open() {
    Console::SetIsOpen(true);
    Step();
  }
  /// Presses a key in one frame and releases it in the next.
  void Release(KeyCode key) {
    // The two steps give the window one frame with the key down and one with it up, so a test sees
    // the result whichever of the two the window acts on.
    Input::PressKey(key);
    Step();
    Input::ReleaseKey(key);
    Step();
  }
  /// Fingers down for one frame, then lifted.
  void Touch(const std::vector<Vector2>& fingers) {
    // The index serves as the finger's id, and the lifting loop below uses the same ids, so no
    // finger stays down after the call.
    for (std::size_t i = 0; i < fingers.size(); ++i) Input::BeginTouch(static_cast<int>(i), fingers[i]);
    Step();
    for (std::size_t i = 0; i < fingers.size(); ++i) Input::EndTouch(static_cast<int>(i));
    Step();
  }
  /// The window's object at a path of names below its root ("" is the root).
  SceneObject& Node(const std::string& path) {
    // The root handle is followed without a check, so the window must have been opened once. For
    // "input/inputText" the first round finds "input" and sets begin to 6; the second finds no
    // slash, takes the rest up to the size of 15, and begin becomes 16, which ends the loop. An
    // empty path skips the loop and gives the root.
    engine::Transform* at = &window->ui_root_obj->GetTransform();
    std::size_t begin = 0;
    while (begin < path.size()) {
      const std::size_t slash = std::min(path.find('/', begin), path.size());
      at = at->Find(path.substr(begin, slash - begin));
      // Throwing fails the test with the path in the message, where following a null transform
      // would crash the whole run.
      if (at == nullptr) throw std::runtime_error("no " + path);
      begin = slash + 1;
    }
    return at->Owner();
  }
  // The rectangle has its origin at the bottom left of the canvas and is in canvas units. Multiply
  // by the scale factor to get pixels.
  Rect RectOf(SceneObject& object) { return object.GetComponent<ui::RectTransform>()->CanvasRect(); }
  /// Pages of three messages or so: each display form is about 4000 characters.
  void FillPages(int messages) {
    // The colour tags add 15 characters in front and 9 behind, so 3990 letters give at least 4014.
    // The letter changes with the index, so neighbouring messages differ and a page's text shows
    // which messages it holds.
    for (int i = 0; i < messages; ++i) Console::Log(std::string(3990, static_cast<char>('a' + i % 26)), "");
  }

  /// What the window shows: the page, and the part of its text inside the scroll area, in canvas
  /// units up from the text's bottom.
  struct Shown {
    std::int32_t begin = 0;
    std::int32_t end = 0;
    float low = 0;
    float high = 0;
    float height = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  Shown ShownNow() {
    const Rect area = RectOf(Node("scrollview"));
    const Rect content = RectOf(Node("scrollview/content"));
    return {console->beginMsgIndex, console->endMsgIndex, std::max(area.yMin(), content.yMin()) - content.yMin(),
            std::min(area.yMax(), content.yMax()) - content.yMin(), content.height};
  }

  // Members are destroyed in reverse order, so the folder and the log recorder outlive the engine
  // that is declared after them.
  testing_support::TempDir dir;
  testing_support::LogRecorder log;
  std::unique_ptr<engine::Engine> engine_;
  Console* console = nullptr;
  ConsoleWindow* window = nullptr;
};

// Positions come out of float arithmetic on fractions such as 0.3 of the height, so a small
// tolerance is allowed. Comparing field by field lets a failure name the edge that is off.
void ExpectRect(const Rect& actual, const Rect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3);
  EXPECT_NEAR(actual.y, expected.y, 1e-3);
  EXPECT_NEAR(actual.width, expected.width, 1e-3);
  EXPECT_NEAR(actual.height, expected.height, 1e-3);
}

void ExpectColor(const Color& actual, const Color& expected) {
  EXPECT_FLOAT_EQ(actual.r, expected.r);
  EXPECT_FLOAT_EQ(actual.g, expected.g);
  EXPECT_FLOAT_EQ(actual.b, expected.b);
  EXPECT_FLOAT_EQ(actual.a, expected.a);
}

// Checks names, order, rectangles and component settings in one pass after a single opening, since
// nothing is built before it. The order of the children matters, because later siblings are drawn
// over earlier ones.
TEST_F(ConsoleWindowTest, FirstOpeningBuildsTheTreeOfTheLayout) {
  EXPECT_FALSE(window->ui_root_obj);
  Open();
  ASSERT_TRUE(window->ui_root_obj);
  SceneObject& root = Node("");
  EXPECT_EQ(root.name, "Zelvane_Console_UI");
  EXPECT_EQ(root.GetTransform().Parent(), &console->GetTransform());
  auto canvas = root.GetComponent<ui::Canvas>();
  EXPECT_EQ(canvas->renderMode, ui::RenderMode::ScreenSpaceOverlay);
  EXPECT_EQ(canvas->sortingOrder, 88888);
  EXPECT_FALSE(canvas->pixelPerfect);
  EXPECT_EQ(root.GetComponent<ui::CanvasScaler>()->uiScaleMode, ui::ScaleMode::ConstantPixelSize);
  EXPECT_FLOAT_EQ(root.GetComponent<ui::CanvasScaler>()->scaleFactor, 1.0f);
  EXPECT_EQ(root.GetComponent<ui::GraphicRaycaster>()->blockingObjects, ui::BlockingObjects::All);
  std::vector<std::string> children;
  for (const auto* child : root.GetTransform().Children()) children.push_back(child->Owner().name);
  EXPECT_THAT(children, testing::ElementsAre("blackground", "scrollview", "input", "btns"));

  // With a height of 960 the bar value is 288. The background fills 288 to 960, the input line
  // takes 288 to 318, and the scroll area gets the remaining 642 units. The texts inside the line
  // are inset by 5 at the top and bottom, which leaves 20 of its 30 units.
  const float W = 540, H = 960, bar = 0.3f * H;
  const Color black(0, 0, 0, 1), grey(0.5f, 0.5f, 0.5f, 1), white(1, 1, 1, 1);
  const ui::Font* arial = ui::Font::GetBuiltin("Arial.ttf");
  struct Row {
    std::string path;
    Rect rect;
  };
  for (const Row& row : std::vector<Row>{{"", {0, 0, W, H}},
                                         {"blackground", {0, bar, W, H - bar}},
                                         {"scrollview", {0, bar + 30, W, H - bar - 30}},
                                         {"input", {0, bar, W, 30}},
                                         {"input/placeHolder", {0, bar + 5, W, 20}},
                                         {"input/pageamount", {0, bar + 5, W, 20}},
                                         {"input/inputText", {10, bar + 5, W - 20, 20}},
                                         {"btns", {0, 0, W, H}}}) {
    SCOPED_TRACE(row.path);
    SceneObject& object = Node(row.path);
    ExpectRect(RectOf(object), row.rect);
    EXPECT_EQ(object.GetTransform().LocalScale(), engine::Vector3::One());
  }
  ExpectColor(Node("blackground").GetComponent<ui::Image>()->color, Color(0, 0, 0, 0.8f));

  SceneObject& scrollView = Node("scrollview");
  auto scroll = scrollView.GetComponent<ui::ScrollRect>();
  EXPECT_FALSE(scroll->horizontal);
  EXPECT_TRUE(scroll->vertical);
  ExpectColor(scrollView.GetComponent<ui::Image>()->color, black);
  // The image on this object gives the mask its shape and is not drawn itself, so the translucent
  // background stays visible behind the text.
  EXPECT_FALSE(scrollView.GetComponent<ui::Mask>()->showMaskGraphic);
  EXPECT_EQ(window->sr_content.Get(), scroll.Get());

  SceneObject& content = Node("scrollview/content");
  auto text = content.GetComponent<ui::Text>();
  EXPECT_EQ(window->text_content.Get(), text.Get());
  ExpectColor(text->color, white);
  EXPECT_EQ(text->font, arial);
  EXPECT_EQ(text->fontSize, 12);
  EXPECT_EQ(text->alignment, ui::TextAnchor::LowerLeft);
  EXPECT_TRUE(text->supportRichText);
  // The fitter sets the height from the text, and the pivot at the bottom left keeps the lower
  // edge in place. Together they keep the newest lines in view while the text grows; a pivot at
  // the top would push them down out of the area.
  EXPECT_EQ(content.GetComponent<ui::ContentSizeFitter>()->verticalFit, ui::FitMode::PreferredSize);
  EXPECT_EQ(scroll->content.Get(), content.GetComponent<ui::RectTransform>().Get());
  EXPECT_EQ(content.GetComponent<ui::RectTransform>()->pivot, Vector2(0, 0));
  EXPECT_FLOAT_EQ(RectOf(content).y, bar + 30);  // grows upward from the scroll area's bottom
  EXPECT_FLOAT_EQ(RectOf(content).width, W);

  SceneObject& bar30 = Node("input");
  ExpectColor(bar30.GetComponent<ui::Image>()->color, black);
  auto field = bar30.GetComponent<ui::InputField>();
  EXPECT_EQ(window->input.Get(), field.Get());
  EXPECT_EQ(field->textComponent.Get(), Node("input/inputText").GetComponent<ui::Text>().Get());
  auto prompt = Node("input/placeHolder").GetComponent<ui::Text>();
  EXPECT_EQ(prompt->GetText(), ">");
  ExpectColor(prompt->color, grey);
  // A freshly made Text supplies the expected values, so this checks that the prompt keeps the
  // component's defaults, whatever these are.
  EXPECT_EQ(prompt->fontSize, ui::Text().fontSize);
  EXPECT_EQ(prompt->alignment, ui::Text().alignment);
  auto percentage = Node("input/pageamount").GetComponent<ui::Text>();
  EXPECT_EQ(window->text_pageCount.Get(), percentage.Get());
  EXPECT_EQ(percentage->GetText(), "0%");
  ExpectColor(percentage->color, grey);
  EXPECT_EQ(percentage->alignment, ui::TextAnchor::MiddleRight);
  auto typed = Node("input/inputText").GetComponent<ui::Text>();
  ExpectColor(typed->color, white);
  // Rich text is off here, so tags typed by the user appear as typed instead of colouring the
  // line.
  EXPECT_FALSE(typed->supportRichText);
  EXPECT_EQ(typed->font, arial);

  // The button holder spans the whole canvas, so it must carry no graphic, or it would lie over
  // the rest of the window.
  EXPECT_FALSE(Node("btns").GetComponent<ui::Graphic>());
  EXPECT_EQ(window->btnParent.Get(), Node("btns").GetComponent<ui::RectTransform>().Get());
  auto system = engine::FindObjectOfType<ui::EventSystem>();
  ASSERT_TRUE(system);
  EXPECT_EQ(system->Owner().name, "EventSystem");
  EXPECT_TRUE(system->Owner().GetComponent<ui::StandaloneInputModule>()->forceModuleActive);
}

TEST_F(ConsoleWindowTest, ClosingHidesTheWindowAndReopeningEmptiesTheLineAndShowsTheLastPage) {
  Open();
  SceneObject* built = window->ui_root_obj.Get();
  window->input->SetText("half typed");
  Console::SetIsOpen(false);
  EXPECT_FALSE(built->ActiveSelf());
  FillPages(7);
  console->AddPage(-1);
  Open();
  EXPECT_EQ(window->ui_root_obj.Get(), built);  // built once
  EXPECT_TRUE(built->ActiveSelf());
  EXPECT_EQ(window->input->GetText(), "");
  EXPECT_EQ(console->endMsgIndex, console->maxMsgCount - 1);
  EXPECT_EQ(window->text_content->GetText(), console->PageText());
  EXPECT_EQ(window->text_pageCount->GetText(), "100%");
  // Scrolled up within the last page, closed and opened again: its newest lines show.
  Step();
  Release(KeyCode::LeftBracket);
  ASSERT_GT(ShownNow().low, 0);
  Console::SetIsOpen(false);
  Open();
  EXPECT_EQ(ShownNow().low, 0);
}

// Compares the redraw count before and after. Idle frames add nothing, and two messages logged
// before the same frame cost one redraw, since logging only marks the content and the next frame
// draws it.
TEST_F(ConsoleWindowTest, ContentIsRedrawnOnlyWhenTheConsoleAsksForIt) {
  Open();
  const auto redraws = window->redrawCount;
  Step(5);
  EXPECT_EQ(window->redrawCount, redraws);
  Console::Log("one more", "");
  Console::Log("and another", "");
  Step();
  EXPECT_EQ(window->redrawCount, redraws + 1);
  EXPECT_THAT(window->text_content->GetText(), testing::EndsWith("and another</color>\n"));
  // The text's height follows its content by the end of the frame.
  EXPECT_FLOAT_EQ(RectOf(window->text_content->Owner()).height, window->text_content->PreferredHeight());
}

// Button i is expected at x = 100 * (i % 5) and y = 30 * (i / 5), because 540 units hold five
// whole columns of 100. Button 5 therefore starts the second row at x = 0, y = 30.
TEST_F(ConsoleWindowTest, ButtonsFillRowsOfFiveOnA540UnitCanvasFromTheBottomLeft) {
  for (int i = 0; i < 6; ++i) Console::RegisterButton("b" + std::to_string(i), "show b" + std::to_string(i));
  Open();
  ASSERT_EQ(Node("btns").GetTransform().ChildCount(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    SceneObject& button = Node("btns/btn-b" + std::to_string(i));
    const Rect expected = i < 5 ? Rect(100.0f * static_cast<float>(i), 0, 100, 30) : Rect(0, 30, 100, 30);
    ExpectRect(RectOf(button), expected);
    ExpectColor(button.GetComponent<ui::Image>()->color, Color(0, 0, 0, 1));
    auto label = Node("btns/btn-b" + std::to_string(i) + "/text").GetComponent<ui::Text>();
    EXPECT_EQ(label->GetText(), "[b" + std::to_string(i) + "]");
    EXPECT_EQ(label->alignment, ui::TextAnchor::MiddleCenter);
    EXPECT_FALSE(label->supportRichText);
    ExpectRect(RectOf(label->Owner()), expected);
  }

  // The point lies inside the rectangle of b1, which spans x 100 to 200 and y 0 to 30. Its command
  // "show b1" then sets the custom filter that is checked next.
  Touch({{150, 15}});  // the second button
  EXPECT_EQ(console->currentShowMessageCustom, "b1");

  // Registered while open: shown at the next opening, which rebuilds the buttons.
  Console::RegisterButton("late", "?");
  EXPECT_FALSE(Node("btns").GetTransform().Find("btn-late"));
  Console::SetIsOpen(false);
  Open();
  EXPECT_EQ(Node("btns").GetTransform().ChildCount(), 7u);
  // The new button has index 6, which falls in column 1 of the second row.
  ExpectRect(RectOf(Node("btns/btn-late")), {100, 30, 100, 30});
}

// The canvas is about 73 units wide, so dividing by 100 gives no whole column. The layout must
// still count one column, otherwise the row and column of a button could not be computed.
TEST_F(ConsoleWindowTest, ACanvasNarrowerThanOneButtonStacksThemOnePerRow) {
  // The size changes after SetUp has stored the reference area, so the scale becomes sqrt(10 /
  // 540), about 0.136, and 10 pixels become about 73 units.
  engine::Screen::SetSize(10, 960);  // sqrt(10 x 540) = 73 units wide at the scale this area gets
  Console::RegisterButton("a", "?");
  Console::RegisterButton("b", "?");
  Open();
  ExpectRect(RectOf(Node("btns/btn-a")), {0, 0, 100, 30});
  ExpectRect(RectOf(Node("btns/btn-b")), {0, 30, 100, 30});
}

// The fingers stay down throughout the first part. The first frame opens the console, nine more
// reach 0.9 s without a change, and two more pass the second and close it again. Half the height
// is 480, so 500 counts as the upper half and 479 does not.
TEST_F(ConsoleWindowTest, ThreeFingersInTheUpperHalfToggleAtMostOnceASecond) {
  const std::vector<Vector2> high{{100, 500}, {200, 700}, {300, 959}};
  for (std::size_t i = 0; i < high.size(); ++i) Input::BeginTouch(static_cast<int>(i), high[i]);
  Step();
  EXPECT_TRUE(Console::IsOpen());
  Step(9);  // held 0.9 s
  EXPECT_TRUE(Console::IsOpen());
  Step(2);  // past a second after the toggle
  EXPECT_FALSE(Console::IsOpen());
  Input::Reset();
  // Lets another second go by, so that the time limit cannot be the reason why the next three
  // touches do not toggle.
  Step(10);

  // One finger below half the height: no toggle, and nothing else is read that frame.
  Open();
  FillPages(7);
  Step();
  const std::int32_t begin = console->beginMsgIndex;
  Input::BeginTouch(0, {100, 500});
  Input::BeginTouch(1, {200, 700});
  Input::BeginTouch(2, {300, 479});
  // This key normally turns a page back, so an unchanged first index shows that the frame with
  // three fingers ignored it.
  Input::PressKey(KeyCode::LeftBracket);
  Step();
  Input::ReleaseKey(KeyCode::LeftBracket);
  Step();
  EXPECT_TRUE(Console::IsOpen());
  EXPECT_EQ(console->beginMsgIndex, begin);
  Input::Reset();
}

TEST_F(ConsoleWindowTest, TapsInTheTopTenthTurnPagesByHalf) {
  Open();
  FillPages(12);
  Step();
  const Shown last = ShownNow();
  ASSERT_EQ(last.low, 0);  // the last page's newest lines
  // Back: what is hidden above first, then the page before, shown from its bottom; forward the
  // same way down to the last page, which follows the end again.
  const auto turnUntilThePageChanges = [&](const std::function<void()>& turn) {
    const Shown before = ShownNow();
    for (int i = 0; i < 20 && ShownNow().begin == before.begin; ++i) {
      const Shown was = ShownNow();
      turn();
      if (ShownNow().begin != before.begin) break;
      EXPECT_NE(ShownNow(), was) << "a turn did nothing on step " << i;
    }
  };
  Touch({{100, 600}});  // below the top tenth
  EXPECT_EQ(ShownNow(), last);
  turnUntilThePageChanges([&] { Touch({{270, 864}}); });  // left half (the middle counts as left), top tenth
  EXPECT_LT(console->beginMsgIndex, last.begin);
  EXPECT_EQ(ShownNow().low, 0);
  EXPECT_FALSE(console->needAutoToMax);
  turnUntilThePageChanges([&] { Touch({{271, 900}}); });
  EXPECT_EQ(console->beginMsgIndex, last.begin);
  EXPECT_EQ(ShownNow().high, ShownNow().height);  // the page reached from before shows its top
  EXPECT_TRUE(console->needAutoToMax);
  turnUntilThePageChanges([&] { Release(KeyCode::LeftBracket); });
  EXPECT_LT(console->beginMsgIndex, last.begin);
  turnUntilThePageChanges([&] { Release(KeyCode::RightBracket); });
  EXPECT_EQ(console->beginMsgIndex, last.begin);
}

// Every part of every message shows at some step of paging back from the end to the start, and
// again forward to the end: messages taller than the window, and one that passes a page's limit
// alone.
TEST_F(ConsoleWindowTest, PagingBackAndForwardShowsEveryPartOfEveryMessage) {
  Open();
  std::string tall;
  for (int i = 0; i < 150; ++i) tall += "line " + std::to_string(i) + " of a stack\n";
  for (int i = 0; i < 30; ++i) Console::Log("tour line " + std::to_string(i), "");
  Console::Log(tall, "");
  Console::Log(std::string(15000, 'x'), "");  // a page by itself
  for (int i = 0; i < 5; ++i) Console::Log("tour line " + std::to_string(i), "");
  Console::Log(tall, "");
  Step();
  const std::int32_t count = console->maxMsgCount;
  const auto walk = [&](KeyCode key) {
    std::vector<Shown> steps = {ShownNow()};
    for (int i = 0; i < 300; ++i) {
      Release(key);
      if (ShownNow() == steps.back()) break;
      steps.push_back(ShownNow());
    }
    // Each page's shown parts, joined, reach from its text's bottom to its top without a gap.
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::pair<float, float>>> parts;
    std::vector<bool> messageShown(static_cast<std::size_t>(count), false);
    for (const Shown& step : steps) {
      parts[{step.begin, step.end}].emplace_back(step.low, step.high);
      for (std::int32_t i = step.begin; i <= step.end; ++i) messageShown[static_cast<std::size_t>(i)] = true;
    }
    for (auto& [page, shown] : parts) {
      std::sort(shown.begin(), shown.end());
      float reached = 0;
      for (const auto& [low, high] : shown) {
        EXPECT_LE(low, reached + 0.5f) << "page " << page.first << ".." << page.second << " hides " << reached << " to "
                                       << low;
        reached = std::max(reached, high);
      }
      const auto height = std::find_if(steps.begin(), steps.end(), [&](const Shown& s) {
                            return s.begin == page.first && s.end == page.second;
                          })->height;
      EXPECT_GE(reached + 0.5f, height) << "page " << page.first << ".." << page.second;
    }
    EXPECT_EQ(std::count(messageShown.begin(), messageShown.end(), false), 0);
    return steps.back();
  };
  const Shown first = walk(KeyCode::LeftBracket);
  EXPECT_EQ(first.begin, 0);
  EXPECT_EQ(first.high, first.height);  // its top
  const Shown last = walk(KeyCode::RightBracket);
  EXPECT_EQ(last.end, count - 1);
  EXPECT_EQ(last.low, 0);  // its bottom
  EXPECT_TRUE(console->needAutoToMax);
}

// While the line has the focus, brackets belong to the text and must not turn pages. The history
// then runs newest first: up gives ": -1", up again gives ": 2", and down returns to ": -1".
TEST_F(ConsoleWindowTest, SpaceFocusesTheLineWhichThenKeepsBracketsAndBrowsesHistory) {
  Open();
  FillPages(12);
  Step();
  Release(KeyCode::Space);
  ASSERT_TRUE(window->input->isFocused());
  const std::int32_t begin = console->beginMsgIndex;
  Release(KeyCode::LeftBracket);
  EXPECT_EQ(console->beginMsgIndex, begin);

  // A typed line runs when return ends the edit, and the line empties.
  Input::TypeText(": 2");
  // Typed characters reach the field only when a frame runs, so the text is read after this step.
  Step();
  EXPECT_EQ(window->input->GetText(), ": 2");
  Release(KeyCode::Return);
  EXPECT_EQ(console->currentShowMessageType, 2);
  EXPECT_EQ(window->input->GetText(), "");
  EXPECT_FALSE(window->input->isFocused());

  // The command goes straight to the console and not through the line, yet it enters the same
  // history and becomes its newest entry.
  console->ProcessCmd(": -1");
  Release(KeyCode::Space);
  // The unfinished text has to give way to the history entry on the first press of the up arrow.
  Input::TypeText("draft");
  Step();
  Release(KeyCode::UpArrow);
  EXPECT_EQ(window->input->GetText(), ": -1");
  Release(KeyCode::UpArrow);
  EXPECT_EQ(window->input->GetText(), ": 2");
  Release(KeyCode::DownArrow);
  EXPECT_EQ(window->input->GetText(), ": -1");
}

// A single match is completed with a space after it, ready for arguments. Several matches extend
// the text to their common start and are listed in one message. "spa" becomes "spawn", because
// spawnenemy and spawnitem part at the next letter.
TEST_F(ConsoleWindowTest, TabCompletesAUniqueCommandNameAndListsSeveralInOneReply) {
  const auto none = [](const std::vector<std::string>&) -> std::optional<std::string> { return std::nullopt; };
  Console::RegisterCommand("spawnenemy", none, "");
  Console::RegisterCommand("spawnitem", none, "");
  Open();
  Release(KeyCode::Space);
  ASSERT_TRUE(window->input->isFocused());
  const auto typeThenTab = [&](const std::string& text) {
    // Replacing the text directly keeps the focus, so each case starts from exactly the given text
    // and tab still reaches the line.
    window->input->SetText(text);
    Release(KeyCode::Tab);
    return window->input->GetText();
  };
  const auto messages = [&] { return console->GetAllCurrentTypeMessages().size(); };

  EXPECT_EQ(typeThenTab("remo"), "remote ");  // a built-in one
  const std::size_t before = messages();
  EXPECT_EQ(typeThenTab("s"), "s") << "sys, show and the game's two share nothing more";
  ASSERT_EQ(messages(), before + 1);
  const Zelvane::Debuger::Message listing = console->GetAllCurrentTypeMessages().back();
  EXPECT_EQ(listing.type, Zelvane::Debuger::MessageType::OUTPUT);
  for (const char* name : {"sys", "show", "spawnenemy", "spawnitem"})
    EXPECT_THAT(listing.text, testing::HasSubstr(name));
  EXPECT_EQ(typeThenTab("spa"), "spawn") << "extended to what the candidates share";
  EXPECT_EQ(typeThenTab("spawne"), "spawnenemy ");

  // Nothing to complete: the text and the messages stay as they were.
  const std::size_t settled = messages();
  // These stand for an unknown name, a name already followed by an argument, and a line that is
  // empty or blank.
  for (const char* text : {"zz", "remote 9", "", "   "}) EXPECT_EQ(typeThenTab(text), text);
  EXPECT_EQ(messages(), settled);
  EXPECT_TRUE(window->input->isFocused());
  // The names are removed so that completion in a later test cannot meet them.
  Console::UnRegisterCommand("spawnenemy");
  Console::UnRegisterCommand("spawnitem");
}

// The window is never opened here: the overlay hangs below the console itself and not below the
// window's root, so it appears on its own.
TEST_F(ConsoleWindowTest, OverlayShowsTheRateAndInModeTwoTheMemoryLines) {
  console->ProcessCmd("fps 2");
  ASSERT_TRUE(window->ui_fps_root);
  SceneObject& overlay = *window->ui_fps_root;
  EXPECT_EQ(overlay.name, "fps");
  EXPECT_EQ(overlay.GetTransform().Parent(), &console->GetTransform());
  EXPECT_EQ(overlay.GetComponent<ui::Canvas>()->sortingOrder, 10000);
  EXPECT_TRUE(overlay.GetComponent<ui::Canvas>()->pixelPerfect);
  auto text = window->text_fps;
  EXPECT_EQ(text->Owner().name, "text");
  EXPECT_EQ(text->GetText(), "fps");
  EXPECT_EQ(text->fontSize, 14);
  EXPECT_EQ(text->alignment, ui::TextAnchor::UpperRight);

  // Six frames make 0.6 s, which is past the half second after which the first rate replaces the
  // initial text "fps".
  Step(6, 0.1f);  // half a second (and rounding) at 10 frames per second
  EXPECT_THAT(
      text->GetText(),
      testing::MatchesRegex("10\nMEM\\(TOTAL\\):[0-9.]+MB\nMEM\\(ALLOC\\):[0-9.]+MB\nMEM\\(RUNTIME\\):[0-9.]+MB"));
  console->ProcessCmd("fps 1");
  // With the same steps of 0.1, a time scale of 0.5 halves the number shown from 10 to 5. The
  // scale is global and is set back to 1 afterwards.
  engine::Time::SetTimeScale(0.5f);
  Step(6, 0.1f);
  EXPECT_EQ(text->GetText(), "5");
  engine::Time::SetTimeScale(1);

  console->ProcessCmd("fps 0");
  // Mode 0 destroys the overlay. The handles turn false with it, but the plain reference taken
  // above must not be used from here on.
  EXPECT_FALSE(window->ui_fps_root);
  EXPECT_FALSE(text);
  console->ProcessCmd("fps 1");
  EXPECT_TRUE(window->ui_fps_root);
}

TEST_F(ConsoleWindowTest, MemoryTextAndSampling) {
  // The text is checked before the first Update, while the fields still hold the values set here.
  // 3 * 1048576 + 524288 bytes are 3.5 MB, and whole numbers are written without decimals.
  Zelvane::Debuger::MemoryCounter counter;
  counter.totalReserved = 3 * 1048576 + 524288;
  counter.allocated = 1048576;
  counter.managedMemory = 0;
  EXPECT_EQ(counter.ToString(), "MEM(TOTAL):3.5MB\nMEM(ALLOC):1MB\nMEM(RUNTIME):0MB");
  EXPECT_TRUE(counter.Update());
  EXPECT_FALSE(counter.Update());  // within the second
  Step(10);
  EXPECT_TRUE(counter.Update());
}

TEST_F(ConsoleWindowTest, EverySceneLoadMakesSureAnEventSystemExists) {
  Open();
  engine::SceneManager::LoadScene("Second");
  Step();
  auto system = engine::FindObjectOfType<ui::EventSystem>();
  ASSERT_TRUE(system);
  EXPECT_EQ(system->Owner().GetScene().name, "Second");

  int hostMade = 0;
  // With a delegate set, the window calls it and creates no event system itself. This one only
  // counts its calls, so the scene ends up without any.
  window->delegateInitEventSystem = [&] { ++hostMade; };
  engine::SceneManager::LoadScene("Boot");
  Step();
  EXPECT_EQ(hostMade, 1);
  EXPECT_FALSE(engine::FindObjectOfType<ui::EventSystem>());
}

// The event system that held the line's selection goes with its scene; the line keeps its focus,
// and the next scene's event system (made by the console, or the scene's own) takes it over.
TEST_F(ConsoleWindowTest, TheLineKeepsTakingTypingAcrossSceneChanges) {
  const std::string next[] = {"Second", "Own", "Boot"};
  engine::SceneManager::AddToBuild("Own", [] {
    SceneObject& object = SceneObject::Create("GameEvents");
    object.AddComponent<ui::EventSystem>();
    object.AddComponent<ui::StandaloneInputModule>().forceModuleActive = true;
  });
  Open();
  FillPages(12);
  Step();
  Release(KeyCode::Space);
  ASSERT_TRUE(window->input->isFocused());
  std::string typed;
  for (const std::string& scene : next) {
    SCOPED_TRACE(scene);
    Input::TypeText("ab");
    Step();
    engine::SceneManager::LoadScene(scene);
    Step();
    ASSERT_EQ(engine::SceneManager::GetActiveScene().name, scene);
    Input::TypeText("cd");
    Step();
    typed += "abcd";
    EXPECT_EQ(window->input->GetText(), typed);
    // The editing keys still reach the line, and "[" still does not turn the page.
    const std::int32_t begin = console->beginMsgIndex;
    Release(KeyCode::LeftBracket);
    EXPECT_EQ(console->beginMsgIndex, begin);
    Release(KeyCode::Backspace);
    typed.pop_back();
    EXPECT_EQ(window->input->GetText(), typed);
  }
  Release(KeyCode::Return);
  EXPECT_FALSE(window->input->isFocused());
  EXPECT_EQ(window->input->GetText(), "");
  const auto view = console->GetAllCurrentTypeMessages();
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(view.back().type, Zelvane::Debuger::MessageType::INPUT);
  EXPECT_EQ(view.back().text, typed);  // the line was submitted whole
}

// Each press and release toggles exactly once. The two toggles are 0.2 s apart, so the limit of
// one second for touches does not hold for the key.
TEST_F(ConsoleWindowTest, BackQuoteTogglesTheWindow) {
  Release(KeyCode::BackQuote);
  EXPECT_TRUE(Console::IsOpen());
  Release(KeyCode::BackQuote);
  EXPECT_FALSE(Console::IsOpen());
}

/// A phone: 1080 x 1920 pixels at 440 dpi.
class PhoneWindowTest : public ConsoleWindowTest {
 protected:
  // The density of 440 against the 200 of the default screen gives the scale of 2.2 expected
  // below.
  engine::EngineConfig Config() override {
    engine::EngineConfig config;
    config.platform = engine::RuntimePlatform::Android;
    config.screenWidth = 1080;
    config.screenHeight = 1920;
    config.dpi = 440;
    return config;
  }
};

// The line keeps its 30 units, which are 66 pixels at 2.2, and its lower edge stays at 0.3 of the
// height, 576 pixels. Doubling the area multiplies the window's scale by sqrt(2) to about 3.11.
TEST_F(PhoneWindowTest, ScaleFollowsDensityAndTheGrowthOfTheScreen) {
  EXPECT_FLOAT_EQ(ConsoleWindow::UIScale(), 2.2f);
  Open();
  console->ProcessCmd("fps 1");
  const float s = window->ui_root_obj->GetComponent<ui::CanvasScaler>()->scaleFactor;
  EXPECT_FLOAT_EQ(s, 2.2f);
  const Rect bar = RectOf(Node("input"));
  EXPECT_NEAR(bar.height * s, 66.0f, 1e-3);
  EXPECT_NEAR(bar.y * s, 0.3f * 1920, 1e-2);

  engine::Screen::SetSize(2160, 1920);  // twice the area
  Step();
  EXPECT_FLOAT_EQ(window->ui_root_obj->GetComponent<ui::CanvasScaler>()->scaleFactor, 2.2f * std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(window->ui_fps_root->GetComponent<ui::CanvasScaler>()->scaleFactor, 2.2f);  // set once
}

}  // namespace
