// The in-game debug console: one component on a hidden scene object, created on first use and
// kept across scene loads. It holds the message queues (a default one and one per custom type,
// each capped), the view (a type filter and a custom-type filter) with its paging, the command
// table with its evaluator, the line history and the table of buttons.
//
// Paging is by text length, not by message count: a page is the run of view positions whose
// display forms, joined, pass 9999 UTF-16 code units only with the last message added. Pages are
// found by walking from one end; the walk reads the queue in place under the message lock and
// stops at the page's end. Every queue keeps an index of its messages per type, and the last page
// of the view it shows (with or without a type filter) moves along as messages come, so following
// the end while the window is open costs the same with a filter as without: a new message's
// cached length, not a walk of the page or a scan of the queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Debuger/History.h"
#include "Debuger/Message.h"
#include "Main/Export.h"
#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/RunSetting.h"
#include "engine/Signal.h"

namespace Zelvane::Debuger {

class Console;
namespace detail {
struct MessageQueue;
}

/// A command's handler: gets the line's pieces, the word first, and returns the reply's text, or
/// none (replied as "<null>"). An error it raises reaches whoever submitted the line.
using CommandHandler = std::function<std::optional<std::string>(const std::vector<std::string>& pieces)>;

/// Entries that keep the order in which their keys were first stored; storing a key again
/// replaces its value in place.
template <class V>
class LAUNCHER_SHELL_API OrderedTable {
 public:
  /// Stores `value` under `key`.
  void Set(const std::string& key, V value) {
    if (V* found = Find(key)) {
      *found = std::move(value);
      return;
    }
    entries_.emplace_back(key, std::move(value));
  }
  /// The value under `key`, or nullptr.
  V* Find(std::string_view key) {
    for (auto& entry : entries_)
      if (entry.first == key) return &entry.second;
    return nullptr;
  }
  /// Removes `key`; nothing happens when it is absent.
  void Remove(std::string_view key) {
    std::erase_if(entries_, [key](const auto& entry) { return entry.first == key; });
  }
  /// The entries in order.
  const std::vector<std::pair<std::string, V>>& Entries() const noexcept { return entries_; }

 private:
  std::vector<std::pair<std::string, V>> entries_;
};

/// What the console tells its sinks. Sinks connect through `Console::Listen`; the slots run on the
/// thread that caused the event, so they must be quick and safe to run on any thread for
/// `appended` (the class-wide logging operations may be called from other threads; their
/// appends emit while holding the message lock, so the sinks see them in queue order).
struct LAUNCHER_SHELL_API ConsoleEvent {
  enum class Kind {
    /// A message was appended to a queue; `message` is it (its display form may be cached on it).
    appended,
    /// Every queue was emptied.
    cleared,
    /// The type or custom-type filter was written.
    filterChanged,
    /// The window opens (the view is back at the default queue's last page); main thread.
    opened,
    /// The window closes; main thread.
    closed,
    /// The frame-rate overlay's mode changed (`Console::fpsMode`); main thread.
    overlayChanged,
    /// The console's component is being destroyed; sinks stop their threads now. Main thread.
    ending,
  };
  Kind kind;
  /// The appended message; null for the other kinds.
  Message* message = nullptr;
};

/// Gives a new console the shell's own sinks (window, log file, remote console) and replaces the
/// placeholder "log" and "remote" commands with the ones that start them. Defined with the sinks,
/// so that the core knows none of them.
LAUNCHER_SHELL_API void AttachShellSinks(Console& console);

/// The debug console.
class LAUNCHER_SHELL_API Console final : public engine::Component {
 public:
  Console() = default;
  ~Console() override;

  // ---- Class-wide state -------------------------------------------------------------------

  /// The preference that keeps the custom types routed to the engine's log ("2u"), space-separated.
  static constexpr const char* kOutputToEngineKey = "ZELVANEDEBUG_2U_MSG";

  /// Messages a queue may hold before each new one drops its oldest (so it holds at most one more).
  static engine::RunSetting<std::int32_t> maxLinesForDisplay;
  /// Entries per log file.
  static engine::RunSetting<std::int32_t> maxLinesForAsyncRecord;
  /// Whether a new console subscribes to the engine's log.
  static engine::RunSetting<bool> isNeedBindEngineLog;
  /// Whether the app runs inside the engine's editor; set when the console is created.
  static engine::RunSetting<bool> isEditor;
  /// Set once the console was destroyed; no console is created again in this engine run.
  static engine::RunSetting<bool> applicationIsQuitting;
  /// The screen's area in pixels when the console was first created (UI scaling reference).
  static engine::RunSetting<float> ScreenRawSize;
  /// Whether a new console gets the shell's sinks (`AttachShellSinks`); off, it is the core alone.
  static engine::RunSetting<bool> attachShellSinks;

  /// The console, created on first use; none once it was destroyed, or without an engine.
  static engine::Ref<Console> Instance();
  /// The console if the running engine has one, without making it.
  static engine::Ref<Console> Existing();
  /// The debug facade's switch (ZelvaneDebuger::EnableLog), kept here so that the console honours
  /// it without knowing the facade; while it is off the window neither opens nor closes.
  static bool LogEnabled() noexcept { return logEnabled_; }
  static void SetLogEnabled(bool enabled) noexcept { logEnabled_ = enabled; }
  /// Forgets the messages and the console that earlier engine runs left class-wide (the settings
  /// above are `engine::RunSetting`s: a reboot resets them with the rest). For a reboot of the
  /// app in the same process, between two engine runs; registered as state a reboot forgets.
  static void ForgetEndedRun();
  /// Whether the window is open.
  static bool IsOpen() noexcept { return m_isOpen; }
  /// Opens or closes the window: the view returns to the default queue and its last page.
  static void SetIsOpen(bool open);

  /// Logs a NORMAL message; returns the message object, or none when there is no console.
  static engine::TextArg Log(engine::TextArg message, std::string_view customType);
  /// The same in an explicit colour.
  static engine::TextArg Log(engine::TextArg message, std::string_view customType, const engine::Color& color);
  /// Logs a message of any type in the default colour, without custom type.
  static engine::TextArg Log(engine::TextArg message, MessageType type);
  /// Logs a WARNING message.
  static engine::TextArg LogWarning(engine::TextArg message, std::string_view customType);
  /// Logs an ERROR message.
  static engine::TextArg LogError(engine::TextArg message, std::string_view customType);
  /// Gets (or creates) the console and empties all its queues.
  static void Clear();

  /// Registers a command on the console (created if needed), replacing an earlier one of that word.
  static void RegisterCommand(const std::string& commandString, CommandHandler commandCallback,
                              const std::string& CMD_Discribes);
  /// Removes a command.
  static void UnRegisterCommand(const std::string& commandString);
  /// Stores a button's command line under its name, replacing an earlier entry.
  static void RegisterButton(const std::string& btnName, const std::string& cmd);
  /// Removes a button.
  static void UnRegisterButton(const std::string& btnName);

  /// The message lock: guards the creation of the console and every access to the queues.
  static std::recursive_mutex& Lock() noexcept;

  // ---- The view and its paging --------------------------------------------------------------

  /// Moves the page along (when open) and tells the sinks about a message just appended (made by
  /// one of `Message`'s factories).
  void LogMessage(Message& message);
  /// Calls `slot` for the console's events of the given kinds until the connection ends (which
  /// should be with the sink that holds it). While no slot listens for `appended`, appending
  /// emits nothing.
  [[nodiscard]] engine::Connection Listen(std::initializer_list<ConsoleEvent::Kind> kinds,
                                          std::function<void(const ConsoleEvent&)> slot);

  /// The current view: the chosen queue's messages that pass both filters, oldest first.
  std::vector<Message> GetAllCurrentTypeMessages();
  /// Number of messages in the current view.
  std::int32_t CaculateCurrentMaxMsgCount();
  /// The first position of the page that ends at `endMsgIndex`.
  std::int32_t FindBeginMsgIndexFromEnd();
  /// The last position of the page that starts at `beginMsgIndex`.
  std::int32_t FindEndMsgIndexFromBegin();
  /// Turns the page: 1 forward, any other value back.
  void AddPage(std::int32_t val);
  /// How far the page is through the view, 0..100.
  std::int32_t currentPersent();
  /// Empties every queue.
  void ClearLog();
  /// Sets the type filter (-1: every type), under the message lock.
  void SetShowMessageType(std::int32_t type);
  /// Sets the custom-type filter (empty: the default queue), under the message lock.
  void SetShowMessageCustom(std::string customType);
  /// The page's text: the display forms of positions `beginMsgIndex` to `endMsgIndex`, joined.
  std::string PageText();

  /// A copy of part of the view for readers on other threads. Each message comes with the number
  /// its queue gave it when it was appended (one more per message, never reused while the queue
  /// lives); `clearings` counts the clearings so far, each of which retires every number.
  struct ViewSnapshot {
    std::vector<Message> messages;
    std::vector<std::int64_t> numbers;
    std::int64_t firstNumber = 0;  // the oldest number the queue still holds (below it: dropped)
    std::int64_t nextNumber = 0;
    std::string customFilter;
    std::uint64_t clearings = 0;
  };
  /// The view's messages numbered `since` or later, and at least its last `atLeastLast`, oldest first.
  ViewSnapshot SnapshotView(std::int64_t since, std::size_t atLeastLast);

  // ---- Commands ---------------------------------------------------------------------------------

  /// Evaluates a line, then moves the page to the end when it follows the end.
  void ProcessCmd(const std::string& line);
  /// Evaluates a line only.
  void ExecCMDInputString(const std::string& line);
  /// The command line's end-of-edit handler: submits on a phone or when "Submit" (return) went down.
  void ProcessInput(const std::string& line);
  /// The per-console form of `RegisterCommand`; a failure is written to the engine's log.
  void RegisterCommandCallback(const std::string& commandString, CommandHandler commandCallback,
                               const std::string& CMD_Discribes);
  /// The per-console form of `UnRegisterCommand`.
  void UnRegisterCommandCallback(const std::string& commandString);
  /// The commands' descriptions, in the table's order.
  const std::vector<std::pair<std::string, std::string>>& CommandDescriptions() const noexcept {
    return _cmdTableDiscribes.Entries();
  }
  /// The buttons' command lines by name, in the table's order.
  const std::vector<std::pair<std::string, std::string>>& Buttons() const noexcept { return _btnTable.Entries(); }
  /// The command-line history.
  History& GetHistory() noexcept { return _history; }

  // ---- Per-console state ------------------------------------------------------------------------

  bool isInit = false;
  /// Lower-cased custom types that, in the editor, go to the engine's log instead.
  std::vector<std::string> _outputToEngineMsgType;
  /// Type filter: -1 shows all types. Written under the message lock.
  std::int32_t currentShowMessageType = -1;
  /// Custom-type filter: empty shows the default queue. Written under the message lock.
  std::string currentShowMessageCustom;
  /// The shown page, inclusive positions in the current view.
  std::int32_t beginMsgIndex = 0;
  std::int32_t endMsgIndex = 0;
  /// Messages in the current view when last counted.
  std::int32_t maxMsgCount = 1;
  /// The page follows the end of the view.
  bool needAutoToMax = true;
  /// The window redraws its content at the next frame.
  bool isNeedRefreshContent = true;
  /// Overlay mode: 0 none, 1 frame rate, 2 frame rate and memory.
  std::int32_t fpsMode = 0;
  /// Whether the log-file writer runs.
  bool isAsyncWritingLog = false;

  // ---- Remote console, log file and engine-log capture ------------------------------------------

  /// The engine's log callback: every entry becomes an ENGINE message, its stack text trimmed of
  /// the logging frames of the engine, the console and the facade.
  void HandleEngineLog(const std::string& condition, const std::string& stackTrace, engine::LogType type);
  std::unique_ptr<engine::Component> Clone() const override;
  void Start() override;
  void OnDestroy() override;

 private:
  friend class Message;

  /// Appends a message made by the class-wide logging operations and tells the sinks.
  void Append(engine::TextArg messageObject, MessageType type, const engine::Color& color, std::string_view customType);
  static Message CreateNew(engine::TextArg messageObject, MessageType type, const engine::Color& color,
                           std::string_view customType);
  static detail::MessageQueue& FindCustomQueue(std::string_view customType);
  /// The queue the view reads, with the type filter; message lock held.
  detail::MessageQueue& ViewQueue();
  /// Whether, in the editor, this custom type goes to the engine's log instead.
  static bool RoutedToEngine(Console& console, std::string_view customType);

  void Init();
  /// Emits `kind` (not `appended`).
  void Emit(ConsoleEvent::Kind kind);
  void RegisterBuiltInCommands();
  void EvalInputString(const std::string& line);
  void FollowNewMessage();
  void FollowEnd();

  std::optional<std::string> CMDClear(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDSystemInfo(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDHelp(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDShowMessageType(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDShowCustomMessage(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDShowFPS(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDShowMemory(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDStartAsyncLoging(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDShowNetMessage(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDShowAssetManagerMessage(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDSetOutputToEngineMsgType(const std::vector<std::string>& pieces);
  std::optional<std::string> CMDOpenRemoteConsole(const std::vector<std::string>& pieces);

  static engine::RunSetting<bool> m_isOpen;
  static engine::RunSetting<bool> logEnabled_;

  OrderedTable<CommandHandler> _cmdTable;
  OrderedTable<std::string> _cmdTableDiscribes;
  OrderedTable<std::string> _btnTable;
  History _history;
  engine::Connection engineLog_;
  engine::Signal<const ConsoleEvent&> events_;
  // Slots listening for `appended`; shared with their connections, which may outlive the console.
  std::shared_ptr<std::atomic<std::int32_t>> appendedSlots_ = std::make_shared<std::atomic<std::int32_t>>(0);
};

}  // namespace Zelvane::Debuger
