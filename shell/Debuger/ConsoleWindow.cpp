#include "Debuger/ConsoleWindow.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "Debuger/Console.h"
#include "Debuger/Formatting.h"
#include "Debuger/Message.h"
#include "engine/App.h"
#include "engine/FindObjects.h"
#include "engine/Input.h"
#include "engine/Profiler.h"
#include "engine/Scene.h"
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

namespace Zelvane::Debuger {

namespace ui = engine::ui;
using engine::Color;
using engine::Input;
using engine::KeyCode;
using engine::SceneObject;
using engine::Vector2;

namespace {

constexpr int kWindowSortOrder = 88888;
constexpr int kOverlaySortOrder = 10000;  // below the window
constexpr float kBarHeight = 30;
constexpr float kButtonWidth = 100;
constexpr float kButtonHeight = 30;
constexpr float kScrollSlack = 0.5f;  // canvas units of a page left hidden that count as none
const Color kBlack(0, 0, 0, 1);
const Color kGrey(0.5f, 0.5f, 0.5f, 1);
const Color kWhite(1, 1, 1, 1);

const ui::Font* BuiltinFont() { return ui::Font::GetBuiltin("Arial.ttf"); }

/// A UI child placed by anchors and offsets.
SceneObject& Place(std::string name, SceneObject& parent, Vector2 anchorMin, Vector2 anchorMax, Vector2 offsetMin = {},
                   Vector2 offsetMax = {}) {
  SceneObject& object = ui::CreateUIObject(std::move(name), parent);
  // Anchors are fractions of the parent and offsets are canvas units added to them. Equal anchors
  // on an axis therefore give a fixed size: the input bar's y anchors are both 0.3 with offsets 0
  // and 30, so it is 30 units high on any screen.
  object.GetComponent<ui::RectTransform>()->Set(anchorMin, anchorMax, offsetMin, offsetMax);
  return object;
}

ui::Image& AddImage(SceneObject& object, Color color) {
  auto& image = object.AddComponent<ui::Image>();
  image.color = color;
  return image;
}

ui::Text& AddText(SceneObject& object, Color color, const std::string& text) {
  auto& label = object.AddComponent<ui::Text>();
  label.color = color;
  label.font = BuiltinFont();
  label.SetText(text);
  return label;
}

/// A root canvas on `object` for the console's own screens.
ui::CanvasScaler& AddScreenCanvas(SceneObject& object, int sortOrder, bool pixelPerfect) {
  auto& canvas = object.AddComponent<ui::Canvas>();
  canvas.renderMode = ui::RenderMode::ScreenSpaceOverlay;
  canvas.sortingOrder = sortOrder;
  canvas.pixelPerfect = pixelPerfect;
  auto& scaler = object.AddComponent<ui::CanvasScaler>();
  scaler.uiScaleMode = ui::ScaleMode::ConstantPixelSize;
  // A starting value; UpdateView recomputes the window's factor on each frame while it is open.
  scaler.scaleFactor = ConsoleWindow::UIScale();
  return scaler;
}

}  // namespace

// ---- Counters -------------------------------------------------------------------------------

bool FPSCounter::Update() {
  // Unscaled time drives the countdown, so readings keep their pace when the game is slowed or
  // paused, while the time scale enters the rate itself. At frames of 0.02 s and time scale 1,
  // each frame adds 50, and about 25 frames later the average is 50. At time scale 0 the reading
  // is 0.
  const float frame = engine::Time::UnscaledDeltaTime();
  timeleft -= frame;
  delta = frame;
  accum += engine::Time::TimeScale() / delta;
  ++frames;
  if (timeleft > 0) return false;
  // This averages per-frame rates; it does not divide frames by elapsed time. Frames of 0.01 s and
  // 0.03 s give (100 + 33.3) / 2, about 67.
  current = accum / static_cast<float>(frames);
  timeleft = updateInterval;
  accum = 0;
  frames = 0;
  return true;
}

bool MemoryCounter::Update(std::int32_t) {
  const float now = engine::Time::RealtimeSinceStartup();
  // preTime starts at -10, so the very first call samples at once even at time 0. When it returns
  // false the previous figures stay in place for ToString.
  if (now - preTime < interval) return false;
  preTime = now;
  totalReserved = engine::Profiler::GetTotalReservedMemory();
  allocated = engine::Profiler::GetTotalAllocatedMemory();
  managedMemory = engine::Profiler::GetHeapSizeInUse();
  return true;
}

std::string MemoryCounter::ToString() const {
  auto mebibytes = [](std::int64_t bytes) { return FormatGeneral(static_cast<float>(bytes) * MEMORY_DIVIDER); };
  // The hot-update runtime runs the game on the process's heap, so its figure is that heap's.
  return "MEM(TOTAL):" + mebibytes(totalReserved) + "MB\nMEM(ALLOC):" + mebibytes(allocated) +
         "MB\nMEM(RUNTIME):" + mebibytes(managedMemory) + "MB";
}

// ---- The window -----------------------------------------------------------------------------

ConsoleWindow::ConsoleWindow(Console& console)
    : console_(console),
      events_(
          console.Listen({ConsoleEvent::Kind::opened, ConsoleEvent::Kind::closed, ConsoleEvent::Kind::overlayChanged},
                         [this](const ConsoleEvent& event) { OnEvent(event); })),
      sceneLoaded_(engine::SceneManager::SceneLoaded().Connect(
          [this](const engine::Scene&, engine::LoadSceneMode) { InitEventSystem(); })) {}

ConsoleWindow::~ConsoleWindow() {
  // Under the message lock: an append on another thread is not inside the slot meanwhile.
  std::lock_guard lock(Console::Lock());
  // Disconnected by hand because the destructor of events_ would run after this body, when the
  // lock is already released.
  events_.Disconnect();
}

void ConsoleWindow::OnEvent(const ConsoleEvent& event) {
  switch (event.kind) {
    case ConsoleEvent::Kind::opened:
    case ConsoleEvent::Kind::closed: Show(event.kind == ConsoleEvent::Kind::opened); break;
    case ConsoleEvent::Kind::overlayChanged: console_.fpsMode != 0 ? DrawFPS() : DestroyFPS(); break;
    default: break;
  }
}

float ConsoleWindow::UIScale() {
  const float editorFactor = engine::App::IsEditor() ? 1.0f : 0.5f;
  const float area = static_cast<float>(engine::Screen::Width()) * static_cast<float>(engine::Screen::Height());
  // ScreenRawSize is compared as an area in pixels. While it is not set, the current area stands
  // in, which makes the ratio 1 and avoids dividing by zero.
  const float reference = Console::ScreenRawSize > 0 ? Console::ScreenRawSize : area;
  // Outside the editor, 200 dpi at the reference area gives 200 / 100 * 0.5 * 1 = 1. Four times
  // the area gives a root of 2 and so a scale of 2: the UI grows with the screen's side length,
  // not its area.
  return engine::Screen::Dpi() / 100.0f * editorFactor * std::sqrt(area / reference);
}

void ConsoleWindow::Show(bool open) {
  showAfterRedraw_ = -1;  // the last page's newest lines
  if (!ui_root_obj) {
    if (open) DrawWindow(true);
  } else {
    ClearInputLine();
    ui_root_obj->SetActive(open);
  }
  if (!open) return;
  if (auto system = ui::EventSystem::current()) system->SetEnabled(true);
  UpdateButtons();
}

void ConsoleWindow::DrawWindow(bool) {
  SceneObject& owner = console_.Owner();
  owner.GetTransform().SetPosition(engine::Vector3::Zero());
  SceneObject& root = ui::CreateUIObject("Zelvane_Console_UI", owner);
  ui_root_obj = &root;
  scaler_ = &AddScreenCanvas(root, kWindowSortOrder, false);
  root.AddComponent<ui::GraphicRaycaster>().blockingObjects = ui::BlockingObjects::All;
  InitEventSystem();

  // The anchor 0.3 recurs in the background, the scroll area and the input bar and has to change
  // in all three. On a canvas 1000 units high the background covers 300 to 1000, the bar 300 to
  // 330, and the scroll area starts at 330.
  SceneObject& background = Place("blackground", root, {0, 0.3f}, {1, 1});
  AddImage(background, Color(0, 0, 0, 0.8f));

  SceneObject& scrollView = Place("scrollview", root, {0, 0.3f}, {1, 1}, {0, kBarHeight}, {0, 0});
  auto& scroll = scrollView.AddComponent<ui::ScrollRect>();
  scroll.horizontal = false;
  scroll.vertical = true;
  // The mask takes its clipping shape from this image; showMaskGraphic is off so that the image
  // itself is not drawn over the translucent background.
  AddImage(scrollView, kBlack);
  scrollView.AddComponent<ui::Mask>().showMaskGraphic = false;
  sr_content = &scroll;

  // The page grows upward from the bottom of the scroll area, so its newest lines show first.
  SceneObject& content = Place("content", scrollView, {0, 0}, {1, 0});
  content.GetComponent<ui::RectTransform>()->pivot = {0, 0};
  auto& contentText = AddText(content, kWhite, "");
  contentText.fontSize = 12;
  contentText.alignment = ui::TextAnchor::LowerLeft;
  contentText.supportRichText = true;
  // The height follows the text, which is what gives the scroll area something to scroll on a long
  // page; the width comes from the anchors.
  content.AddComponent<ui::ContentSizeFitter>().verticalFit = ui::FitMode::PreferredSize;
  scroll.content = content.GetComponent<ui::RectTransform>();
  text_content = &contentText;

  SceneObject& bar = Place("input", root, {0, 0.3f}, {1, 0.3f}, {0, 0}, {0, kBarHeight});
  AddImage(bar, kBlack);
  auto& field = bar.AddComponent<ui::InputField>();
  input = &field;
  AddText(Place("placeHolder", bar, {0, 0}, {1, 1}, {0, 5}, {0, -5}), kGrey, ">");
  auto& percentage = AddText(Place("pageamount", bar, {0, 0}, {1, 1}, {0, 5}, {0, -5}), kGrey,
                             std::to_string(console_.currentPersent()) + "%");
  percentage.alignment = ui::TextAnchor::MiddleRight;
  text_pageCount = &percentage;
  auto& typed = AddText(Place("inputText", bar, {0, 0}, {1, 1}, {10, 5}, {-10, -5}), kWhite, "");
  // Off here, though on for the page, so that tags typed into the command line appear as typed.
  typed.supportRichText = false;
  field.textComponent = &typed;
  // The slot holds Refs instead of `this`, because the line being run may end the console. For the
  // same reason the field is tested again after ProcessInput, before it is emptied.
  field.onEndEdit()
      .Connect([console = engine::Ref<Console>(&console_),
                field = engine::Ref<ui::InputField>(&field)](const std::string& line) {
        if (!console) return;
        console->ProcessInput(line);
        if (field) field->SetText("");
      })
      .Release();  // lives as long as the field

  btnParent = ui::CreateUIObject("btns", root).GetComponent<ui::RectTransform>();
  // Stretched over the whole root, so button offsets count from the window's lower left corner.
  btnParent->Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
}

void ConsoleWindow::UpdateButtons() {
  if (!btnParent) return;
  // The children are collected first, since destroying them while walking Children() would change
  // the list under the loop.
  std::vector<engine::Ref<SceneObject>> old;
  for (const engine::Transform* child : btnParent->Owner().GetTransform().Children()) old.emplace_back(&child->Owner());
  for (auto& child : old)
    if (child) engine::DestroyImmediate(*child);

  // A canvas narrower than one button still gets one per row rather than a division by zero.
  const auto width = static_cast<std::int64_t>(btnParent->CanvasRect().width);
  const std::int64_t perRow = std::max<std::int64_t>(1, width / static_cast<std::int64_t>(kButtonWidth));
  std::int64_t i = 0;
  for (const auto& [name, cmd] : console_.Buttons()) {
    // Rows fill from the left and stack upward. On a canvas 350 units wide perRow is 3, so the
    // button with index 4 lands in row 1, column 1, with its corner at (100, 30).
    const std::int64_t row = i / perRow;
    const std::int64_t column = i % perRow;
    const Vector2 corner(kButtonWidth * static_cast<float>(column), kButtonHeight * static_cast<float>(row));
    SceneObject& object =
        Place("btn-" + name, btnParent->Owner(), {0, 0}, {0, 0}, corner, corner + Vector2(kButtonWidth, kButtonHeight));
    AddImage(object, kBlack);
    object.AddComponent<ui::Button>()
        .onClick()
        .Connect([console = engine::Ref<Console>(&console_), line = cmd] {
          if (console) console->ProcessCmd(line);
        })
        .Release();  // lives as long as the button
    auto& label = AddText(Place("text", object, {0, 0}, {1, 1}), kWhite, "[" + name + "]");
    label.alignment = ui::TextAnchor::MiddleCenter;
    label.supportRichText = false;
    ++i;
  }
}

void ConsoleWindow::DrawingContent() {
  // Empty until DrawWindow has run. text_pageCount is set in that same call, so this one test
  // stands for both labels.
  if (!text_content) return;
  ++redrawCount;
  text_content->SetText(console_.PageText());
  text_pageCount->SetText(std::to_string(console_.currentPersent()) + "%");
}

void ConsoleWindow::DrawFPS() {
  // A change between modes 1 and 2 keeps the existing overlay; UpdateOverlay reads the mode at its
  // next reading.
  if (ui_fps_root) return;
  // Hangs from the console's owner and not from the window's root, so hiding the window leaves the
  // overlay visible.
  SceneObject& root = ui::CreateUIObject("fps", console_.Owner());
  AddScreenCanvas(root, kOverlaySortOrder, true);
  ui_fps_root = &root;
  auto& label = AddText(Place("text", root, {0, 0}, {1, 1}), kWhite, "fps");
  label.fontSize = 14;
  label.alignment = ui::TextAnchor::UpperRight;
  text_fps = &label;
}

void ConsoleWindow::DestroyFPS() {
  if (ui_fps_root) engine::DestroyImmediate(*ui_fps_root);
  // An empty ui_fps_root is what lets DrawFPS build again and stops UpdateOverlay from counting
  // frames.
  ui_fps_root.Reset();
  text_fps.Reset();
}

void ConsoleWindow::InitEventSystem() {
  // An event system already in the scene wins, then the host's delegate, then the default one.
  // This runs when the window is built and again after each scene load, even if the window was
  // never opened.
  if (engine::FindObjectOfType<ui::EventSystem>()) return;
  if (delegateInitEventSystem) {
    delegateInitEventSystem();
    return;
  }
  SceneObject& object = SceneObject::Create("EventSystem");
  object.AddComponent<ui::EventSystem>();
  object.AddComponent<ui::StandaloneInputModule>().forceModuleActive = true;
}

void ConsoleWindow::ClearInputLine() {
  if (input) input->SetText("");
}

// ---- The frame update -----------------------------------------------------------------------

void ConsoleWindow::UpdateKeyCode() {
  if (Input::GetKeyUp(KeyCode::BackQuote)) Console::SetIsOpen(!Console::IsOpen());

  const float now = engine::Time::RealtimeSinceStartup();
  if (Input::TouchCount() == 3 && now - preOpenTime >= 1.0f) {
    const float half = static_cast<float>(engine::Screen::Height()) * 0.5f;
    for (int i = 0; i < 3; ++i)
      if (Input::GetTouch(i).position.y < half) return;
    preOpenTime = now;
    Console::SetIsOpen(!Console::IsOpen());
  }
  if (!Console::IsOpen() || !input) return;

  if (input->isFocused()) {
    if (Input::GetKeyUp(KeyCode::Return)) return;
    if (Input::GetKeyUp(KeyCode::UpArrow)) {
      input->SetText(console_.GetHistory().Fetch(input->GetText(), true));
    } else if (Input::GetKeyUp(KeyCode::DownArrow)) {
      input->SetText(console_.GetHistory().Fetch(input->GetText(), false));
    } else if (Input::GetKeyUp(KeyCode::Tab)) {
      CompleteCommandName();
    }
    return;
  }
  if (Input::GetKeyUp(KeyCode::Space)) {
    input->ActivateInputField();
    input->Select();
    return;
  }
  if (Input::GetKeyUp(KeyCode::LeftBracket)) {
    TurnPage(-1);
  } else if (Input::GetKeyUp(KeyCode::RightBracket)) {
    TurnPage(1);
  }

  if (Input::TouchCount() == 1) {
    const engine::Touch touch = Input::GetTouch(0);
    if (touch.phase == engine::TouchPhase::Began &&
        touch.position.y >= 0.9f * static_cast<float>(engine::Screen::Height()))
      TurnPage(touch.position.x <= 0.5f * static_cast<float>(engine::Screen::Width()) ? -1 : 1);
  }
}

void ConsoleWindow::TurnPage(std::int32_t direction) {
  const bool forward = direction == 1;
  if (sr_content && sr_content->content && text_content) {
    const engine::Rect area = sr_content->Owner().GetComponent<ui::RectTransform>()->CanvasRect();
    const engine::Rect content = sr_content->content->CanvasRect();
    const float hidden = forward ? area.yMin() - content.yMin() : content.yMax() - area.yMax();
    if (hidden > kScrollSlack) {
      // Two lines less than the area, so that a line cut at its edge shows whole in the next step.
      const float step = std::max(area.height - 2.0f * static_cast<float>(text_content->fontSize), 0.5f * area.height);
      const float by = std::min(hidden, step);
      sr_content->Scroll(Vector2(0, forward ? by : -by));
      return;
    }
  }
  const std::int32_t begin = console_.beginMsgIndex;
  const std::int32_t end = console_.endMsgIndex;
  console_.AddPage(direction);
  if (console_.beginMsgIndex != begin || console_.endMsgIndex != end) showAfterRedraw_ = forward ? 1 : -1;
}

void ConsoleWindow::CompleteCommandName() {
  const std::string& text = input->GetText();
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos || text.find(' ', start) != std::string::npos) return;  // only the command word
  const std::string_view prefix = std::string_view(text).substr(start);
  std::vector<std::string_view> matches;
  for (const auto& [name, description] : console_.CommandDescriptions())
    if (name.starts_with(prefix)) matches.push_back(name);
  if (matches.empty()) return;
  if (matches.size() == 1) {
    input->SetText(std::string(matches.front()) + " ");
    return;
  }
  // Several: extend to what they all share, and list them once, as a reply would be.
  std::string_view shared = matches.front();
  std::string listing;
  for (const std::string_view name : matches) {
    std::size_t common = 0;
    while (common < shared.size() && common < name.size() && shared[common] == name[common]) ++common;
    shared = shared.substr(0, common);
    listing.append(listing.empty() ? "" : "  ").append(name);
  }
  if (shared.size() > prefix.size()) input->SetText(std::string(shared));
  std::lock_guard lock(Console::Lock());  // queued and told to the sinks in one hold, as an append is
  Message message = Message::Output(listing);
  console_.LogMessage(message);
}

void ConsoleWindow::UpdateOverlay() {
  // The tests short-circuit, so frames are counted only while the overlay exists, and the text
  // changes only when a reading is due.
  if (!ui_fps_root || !text_fps || !fps.Update()) return;
  std::string reading = FormatF0(fps.current);
  if (console_.fpsMode == 2) {
    // The result is ignored on purpose: readings come about twice a second but memory is sampled
    // at most once, so some readings repeat the last figures.
    memoryCounter.Update(0);
    reading.append("\n").append(memoryCounter.ToString());
  }
  text_fps->SetText(std::move(reading));
}

void ConsoleWindow::UpdateView() {
  if (!Console::IsOpen() || !ui_root_obj) return;
  scaler_->scaleFactor = UIScale();
  if (!console_.isNeedRefreshContent) return;
  console_.isNeedRefreshContent = false;
  DrawingContent();
  if (showAfterRedraw_ == 0 || !sr_content || !sr_content->content) return;
  // The content's height follows its text only at the end of the frame; measured now, the new
  // page is placed in this frame.
  if (auto fitter = sr_content->content->Owner().GetComponent<ui::ContentSizeFitter>()) fitter->SetLayout();
  sr_content->SetVerticalNormalizedPosition(showAfterRedraw_ > 0 ? 1.0f : 0.0f);
  showAfterRedraw_ = 0;
}

}  // namespace Zelvane::Debuger
