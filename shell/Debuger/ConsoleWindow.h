// The console's window and its frame-rate overlay, built from code with the engine's UI toolkit,
// and the two counters behind the overlay. The window draws the console's current page and feeds
// its command line and buttons to the console's evaluator; it decides nothing about the messages.
// It is one of the console's sinks: opening, closing and the overlay's mode show in it; the page it
// draws is the console's, redrawn at the frame after the console moved it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Main/InternalExport.h"
#include "engine/Object.h"
#include "engine/Signal.h"

namespace engine {
class SceneObject;
}
namespace engine::ui {
class CanvasScaler;
class InputField;
class RectTransform;
class ScrollRect;
class Text;
}  // namespace engine::ui

namespace Zelvane::Debuger {

class Console;

/// Frames per second, averaged over about half a second and scaled by the time scale.
class LAUNCHER_SHELL_INTERNAL_API FPSCounter {
 public:
  /// The last reading.
  float current = 0;
  /// Seconds per reading.
  float updateInterval = 0.5f;
  /// Counts one frame; true when a new reading is ready.
  bool Update();

 private:
  float accum = 0;
  std::int32_t frames = 0;
  float timeleft = 0.5f;
  float delta = 0;
};

/// The engine's memory figures, sampled at most once a second.
class LAUNCHER_SHELL_INTERNAL_API MemoryCounter {
 public:
  /// Bytes to mebibytes.
  static constexpr float MEMORY_DIVIDER = 9.5367431640625e-07f;
  /// Memory the engine has reserved, bytes.
  std::int64_t totalReserved = 0;
  /// Memory the engine has allocated, bytes.
  std::int64_t allocated = 0;
  /// Heap in use, bytes.
  std::int64_t managedMemory = 0;
  /// Samples when a second has passed since the last sample; true if it sampled.
  bool Update(std::int32_t ignored = 0);
  /// The three figures, one per line.
  std::string ToString() const;

 private:
  float preTime = -10;
  float interval = 1;
};

struct ConsoleEvent;

/// One console's window and overlay.
class LAUNCHER_SHELL_INTERNAL_API ConsoleWindow {
 public:
  /// Connects to the console's events and to scene loads (an event system after each).
  explicit ConsoleWindow(Console& console);
  ~ConsoleWindow();
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  /// Screen pixels per canvas unit: density, editor factor and growth of the screen since start.
  static float UIScale();

  /// Builds, shows or hides the window for a write of `IsOpen` (the view was reset already).
  void Show(bool open);
  /// Builds the window.
  void DrawWindow(bool ignored = false);
  /// Rebuilds the buttons from the console's button table.
  void UpdateButtons();
  /// Writes the page and the percentage.
  void DrawingContent();
  /// Builds the overlay if it does not exist.
  void DrawFPS();
  /// Destroys the overlay if it exists.
  void DestroyFPS();
  /// Makes sure an event system exists.
  void InitEventSystem();
  /// Empties the command line.
  void ClearInputLine();
  /// Pages back (-1: "[", a tap in the top tenth's left half) or forward (1: "]", the right half).
  /// A page is some 10,000 characters, more than the window shows at once: the part of it hidden
  /// on that side comes first, an area's height at a time, and only then the page on that side,
  /// shown from its end nearest the part just read (its bottom going back, its top going forward).
  void TurnPage(std::int32_t direction);

  /// Frame step 1: keys and touches.
  void UpdateKeyCode();
  /// Frame step 3: the overlay's reading.
  void UpdateOverlay();
  /// Frame step 5: the window's scale and, when asked for, its content.
  void UpdateView();

  /// Root of the window; none until first opened.
  engine::Ref<engine::SceneObject> ui_root_obj;
  /// The page text.
  engine::Ref<engine::ui::Text> text_content;
  /// The scrolling area that holds the page text.
  engine::Ref<engine::ui::ScrollRect> sr_content;
  /// The command line.
  engine::Ref<engine::ui::InputField> input;
  /// The percentage label.
  engine::Ref<engine::ui::Text> text_pageCount;
  /// Parent of the buttons.
  engine::Ref<engine::ui::RectTransform> btnParent;
  /// Root of the overlay; none while there is no overlay.
  engine::Ref<engine::SceneObject> ui_fps_root;
  /// The overlay's text.
  engine::Ref<engine::ui::Text> text_fps;
  /// Counts frames while the overlay exists.
  FPSCounter fps;
  /// Samples memory for overlay mode 2.
  MemoryCounter memoryCounter;
  /// Real time of the last three-finger toggle.
  float preOpenTime = 0;
  /// Creates the host's own event system instead of the default one, when set.
  std::function<void()> delegateInitEventSystem;
  /// How often the page text was rebuilt (for checking that idle frames do not rebuild it).
  std::uint64_t redrawCount = 0;

 private:
  /// Tab in the command line: completes a unique command-name prefix, lists several as one reply.
  void CompleteCommandName();
  /// The console's event slot.
  void OnEvent(const ConsoleEvent& event);

  Console& console_;
  /// The end of the page that the next redraw shows: 1 its top, -1 its bottom, 0 where it was.
  std::int32_t showAfterRedraw_ = 0;
  engine::Ref<engine::ui::CanvasScaler> scaler_;
  engine::Connection events_;
  engine::Connection sceneLoaded_;
};

}  // namespace Zelvane::Debuger
