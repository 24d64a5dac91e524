#include "Debuger/Console.h"

#include <algorithm>
#include <array>
#include <exception>

#include "Debuger/Formatting.h"
#include "engine/App.h"
#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/PreferenceStore.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Session.h"

namespace Zelvane::Debuger {

namespace detail {

/// UTF-16 code units a page's text passes only with its last message.
constexpr std::size_t kPageTextLimit = 9999;

/// The sequence numbers of one type's messages in a queue, oldest first. `first` numbers the
/// front one among them, so that a view position kept as `first` + position stays put while the
/// queue drops its oldest.
struct TypeIndex {
  std::deque<std::int64_t> seqs;
  std::int64_t first = 0;
};

/// A queue of messages with an index per type, kept as messages come and go, so that a view with a
/// type filter reads its n-th message directly; and, while the window follows the end of one view
/// of it, that view's last page.
struct MessageQueue {
  std::deque<Message> items;
  std::array<TypeIndex, 7> named;
  std::map<std::int32_t, TypeIndex> others;  // types without a name
  std::int64_t firstSeq = 0;                 // sequence number of items.front()
  // The last page of the view of type `tailType` (-1: the whole queue): its first position as a
  // view number (a sequence number for the whole queue, a `TypeIndex` number otherwise) and its
  // text length.
  bool tailValid = false;
  std::int32_t tailType = -1;
  std::int64_t tailBegin = 0;
  std::size_t tailLength = 0;

  static bool Named(std::int32_t type) { return type >= 0 && type < 7; }
  /// The index of a type; null for the whole queue and for a type without messages.
  const TypeIndex* IndexOf(std::int32_t type) const {
    if (Named(type)) return &named[static_cast<std::size_t>(type)];
    const auto found = others.find(type);
    return found == others.end() ? nullptr : &found->second;
  }
  std::int32_t CountOf(std::int32_t type) const {
    if (type == -1) return static_cast<std::int32_t>(items.size());
    const TypeIndex* index = IndexOf(type);
    return index == nullptr ? 0 : static_cast<std::int32_t>(index->seqs.size());
  }
  /// The view number of position 0 of the view of `type`.
  std::int64_t ViewFirst(std::int32_t type) const {
    if (type == -1) return firstSeq;
    const TypeIndex* index = IndexOf(type);
    return index == nullptr ? 0 : index->first;
  }
  /// The message at `position` of the view of `type`; the position must be in the view.
  Message& ViewAt(std::int32_t type, std::int64_t position) {
    const auto at = static_cast<std::size_t>(position);
    if (type == -1) return items[at];
    return items[static_cast<std::size_t>(IndexOf(type)->seqs[at] - firstSeq)];
  }
  /// The queue position of `position` of the view of `type`.
  std::size_t QueuePosition(std::int32_t type, std::int64_t position) const {
    const auto at = static_cast<std::size_t>(position);
    return type == -1 ? at : static_cast<std::size_t>(IndexOf(type)->seqs[at] - firstSeq);
  }
  bool TailFollows(std::int32_t type) const { return tailValid && (tailType == -1 || tailType == type); }

  void Push(Message message) {
    const auto type = static_cast<std::int32_t>(message.type);
    TypeIndex& index = Named(type) ? named[static_cast<std::size_t>(type)] : others[type];
    index.seqs.push_back(firstSeq + static_cast<std::int64_t>(items.size()));
    items.push_back(std::move(message));
    if (!TailFollows(type)) return;
    // The page gains the new message and sheds from its start what it no longer needs.
    tailLength += items.back().GUILength();
    const std::int64_t first = ViewFirst(tailType);
    const std::int64_t last = first + CountOf(tailType) - 1;
    while (tailBegin < last) {
      const std::size_t shed = ViewAt(tailType, tailBegin - first).GUILength();
      if (tailLength - shed <= kPageTextLimit) break;
      tailLength -= shed;
      ++tailBegin;
    }
  }
  void PopFront() {
    if (items.empty()) return;
    const auto type = static_cast<std::int32_t>(items.front().type);
    if (TailFollows(type) && tailBegin == ViewFirst(tailType)) {
      tailLength -= items.front().GUILength();
      ++tailBegin;
    }
    if (Named(type)) {
      TypeIndex& index = named[static_cast<std::size_t>(type)];
      index.seqs.pop_front();
      ++index.first;
    } else if (const auto found = others.find(type); found != others.end()) {
      found->second.seqs.pop_front();
      ++found->second.first;
      if (found->second.seqs.empty()) {
        // Its numbers start again with the next such message, so a page kept in them goes too.
        others.erase(found);
        if (tailValid && tailType == type) tailValid = false;
      }
    }
    items.pop_front();
    ++firstSeq;
  }
  void Clear() {
    firstSeq += static_cast<std::int64_t>(items.size());
    items.clear();
    for (TypeIndex& index : named) {
      index.first += static_cast<std::int64_t>(index.seqs.size());
      index.seqs.clear();
    }
    others.clear();
    tailValid = false;
  }
};

}  // namespace detail

namespace {

using detail::kPageTextLimit;
constexpr const char* kObjectName = "(singleton) Zelvane.Debuger.Console";
constexpr const char* kBanner = "Zelvane Console\nEnter> '?' For Help";

// Class-wide, like the messages: they outlive any one console. Guarded by `messageLock`.
std::recursive_mutex messageLock;
detail::MessageQueue defaultQueue;
std::map<std::string, detail::MessageQueue, std::less<>> customQueueMessages;

engine::Ref<Console> instance;
std::uint64_t quitSession = 0;  // the engine run in which the console was destroyed
std::uint64_t clearings = 0;    // how often the queues were emptied

/// The words of a line, without the empty ones that doubled spaces would make.
std::vector<std::string> SplitAtSpaces(std::string_view line) {
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  while (begin < line.size()) {
    const auto space = std::min(line.find(' ', begin), line.size());
    if (space > begin) pieces.emplace_back(line.substr(begin, space - begin));
    begin = space + 1;
  }
  return pieces;
}

}  // namespace

namespace {
constexpr std::int32_t kMaxLinesForDisplay = 2000;
constexpr std::int32_t kMaxLinesForAsyncRecord = 20000;
}  // namespace

engine::RunSetting<std::int32_t> Console::maxLinesForDisplay{"Console::maxLinesForDisplay", kMaxLinesForDisplay};
engine::RunSetting<std::int32_t> Console::maxLinesForAsyncRecord{"Console::maxLinesForAsyncRecord",
                                                                 kMaxLinesForAsyncRecord};
engine::RunSetting<bool> Console::isNeedBindEngineLog{"Console::isNeedBindEngineLog", true};
engine::RunSetting<bool> Console::isEditor{"Console::isEditor", false};
engine::RunSetting<bool> Console::applicationIsQuitting{"Console::applicationIsQuitting", false};
engine::RunSetting<float> Console::ScreenRawSize{"Console::ScreenRawSize", 0};
engine::RunSetting<bool> Console::attachShellSinks{"Console::attachShellSinks", true};
engine::RunSetting<bool> Console::m_isOpen{"Console::m_isOpen", false};
engine::RunSetting<bool> Console::logEnabled_{"Console::logEnabled_", true};

namespace {
// The queues, the console and the run it quit in: reset by `ForgetEndedRun`.
engine::RunStateHook forgetQueues(
    "Console's queues", defaultQueue, [] { Console::ForgetEndedRun(); },
    [] { return defaultQueue.items.empty() && customQueueMessages.empty() && !instance && quitSession == 0; },
    [] {
      customQueueMessages.try_emplace("a run's");
      quitSession = 1;
    },
    {engine::RunState::PartOf(customQueueMessages), engine::RunState::PartOf(clearings),
     engine::RunState::PartOf(instance), engine::RunState::PartOf(quitSession)});
}  // namespace

std::recursive_mutex& Console::Lock() noexcept { return messageLock; }

Console::~Console() = default;

// ---- Life cycle -----------------------------------------------------------------------------

engine::Ref<Console> Console::Instance() {
  if (!engine::Engine::Exists()) return {};
  if (applicationIsQuitting) {
    if (quitSession == engine::Session::Id()) return {};
    applicationIsQuitting = false;  // that console belonged to an earlier engine run
  }
  std::lock_guard lock(messageLock);
  if (!instance) {
    isEditor = engine::App::IsEditor();
    if (ScreenRawSize == 0)
      ScreenRawSize = static_cast<float>(engine::Screen::Width()) * static_cast<float>(engine::Screen::Height());
    auto& object = engine::SceneObject::Create(kObjectName);
    auto& console = object.AddComponent<Console>();
    instance = engine::Ref<Console>(console);
    console.Init();
  }
  return instance;
}

engine::Ref<Console> Console::Existing() {
  if (!engine::Engine::Exists() || (applicationIsQuitting && quitSession == engine::Session::Id())) return {};
  std::lock_guard lock(messageLock);
  return instance;
}

void Console::ForgetEndedRun() {
  if (engine::Engine::Exists())
    throw engine::Error("The console's class-wide state is forgotten only between engine runs.");
  {
    std::lock_guard lock(messageLock);
    defaultQueue.Clear();
    customQueueMessages.clear();
    ++clearings;
    instance.Reset();
  }
  quitSession = 0;
}

void Console::Init() {
  isInit = true;
  // The engine keeps no editor hierarchy to hide the object from. The frame-rate and memory
  // counters belong to the window, a sink attached here, which is built at its first opening.
  // The sinks come first, so that the banner reaches the log file and the window's page.
  RegisterBuiltInCommands();
  if (attachShellSinks) AttachShellSinks(*this);
  Message banner = Message::System(kBanner);
  LogMessage(banner);
  if (isNeedBindEngineLog)
    engineLog_ = engine::Log::Subscribe([this](const std::string& condition, const std::string& stack,
                                               engine::LogType type) { HandleEngineLog(condition, stack, type); });

  std::string stored;
  try {
    stored = engine::Engine::Current().Preferences().GetString(kOutputToEngineKey);
  } catch (const std::exception& error) {
    // An unreadable store only loses the "2u" setting; the console itself still works.
    engine::Log::Error(error.what());
  }
  for (std::string& piece : SplitAtSpaces(stored))
    if (std::find(_outputToEngineMsgType.begin(), _outputToEngineMsgType.end(), piece) == _outputToEngineMsgType.end())
      _outputToEngineMsgType.push_back(std::move(piece));
}

void Console::Emit(ConsoleEvent::Kind kind) { events_.Emit(ConsoleEvent{kind}); }

engine::Connection Console::Listen(std::initializer_list<ConsoleEvent::Kind> kinds,
                                   std::function<void(const ConsoleEvent&)> slot) {
  std::uint32_t mask = 0;
  for (const auto kind : kinds) mask |= 1u << static_cast<unsigned>(kind);
  auto connection = events_.Connect([mask, slot = std::move(slot)](const ConsoleEvent& event) {
    if ((mask & (1u << static_cast<unsigned>(event.kind))) != 0) slot(event);
  });
  if ((mask & (1u << static_cast<unsigned>(ConsoleEvent::Kind::appended))) == 0) return connection;
  appendedSlots_->fetch_add(1);
  return engine::Connection(
      [inner = std::make_shared<engine::Connection>(std::move(connection)), count = appendedSlots_] {
        inner->Disconnect();
        count->fetch_sub(1);
      });
}

std::unique_ptr<engine::Component> Console::Clone() const {
  // A copy is not the console: it was not made through `Instance`, so it removes itself at start.
  return std::make_unique<Console>();
}

void Console::Start() {
  if (isInit) {
    engine::DontDestroyOnLoad(Owner());
  } else {
    engine::Destroy(Owner());
  }
}

void Console::OnDestroy() {
  engineLog_.Disconnect();
  if (isInit) {
    applicationIsQuitting = true;
    quitSession = engine::Session::Id();
    std::lock_guard lock(messageLock);
    instance.Reset();
  }
  Emit(ConsoleEvent::Kind::ending);  // the remote console closes, the log file stops
  isAsyncWritingLog = false;
}

void Console::SetIsOpen(bool open) {
  if (!logEnabled_) return;
  auto console = Instance();
  if (!console) return;
  console->SetShowMessageCustom({});
  console->needAutoToMax = true;
  console->FollowEnd();
  console->Emit(open ? ConsoleEvent::Kind::opened : ConsoleEvent::Kind::closed);
  m_isOpen = open;
  if (!open) {
    // Nobody follows the end now; keeping the last pages would cost every message a display form.
    std::lock_guard lock(messageLock);
    defaultQueue.tailValid = false;
    for (auto& entry : customQueueMessages) entry.second.tailValid = false;
  }
}

// ---- Queues and logging ---------------------------------------------------------------------

detail::MessageQueue& Console::FindCustomQueue(std::string_view customType) {
  if (customType.empty()) return defaultQueue;
  return customQueueMessages.try_emplace(ToLowerAscii(customType)).first->second;
}

Message Console::CreateNew(engine::TextArg messageObject, MessageType type, const engine::Color& color,
                           std::string_view customType) {
  Message message(messageObject, type, color, customType);  // the time stamp is read outside the lock
  std::lock_guard lock(messageLock);
  detail::MessageQueue& queue = FindCustomQueue(customType);
  if (static_cast<std::int64_t>(queue.items.size()) > maxLinesForDisplay) queue.PopFront();
  queue.Push(message);
  return message;
}

void Console::Append(engine::TextArg messageObject, MessageType type, const engine::Color& color,
                     std::string_view customType) {
  Message message(messageObject, type, color, customType);
  std::lock_guard lock(messageLock);
  detail::MessageQueue& queue = FindCustomQueue(customType);
  if (static_cast<std::int64_t>(queue.items.size()) > maxLinesForDisplay) queue.PopFront();
  queue.Push(std::move(message));
  // Inside the same hold of the lock: the view's and the sinks' own locking is then a re-entry,
  // and a display form they ask for is cached on the queued message itself.
  FollowNewMessage();
  if (appendedSlots_->load(std::memory_order_relaxed) != 0)
    events_.Emit(ConsoleEvent{ConsoleEvent::Kind::appended, &queue.items.back()});
}

bool Console::RoutedToEngine(Console& console, std::string_view customType) {
  if (!isEditor || customType.empty()) return false;
  const std::string key = ToLowerAscii(customType);
  const auto& routed = console._outputToEngineMsgType;
  return std::find(routed.begin(), routed.end(), key) != routed.end();
}

namespace {
std::string EngineLogText(std::string_view customType, engine::TextArg message) {
  std::string text = "[";
  text.append(customType).append("]");
  if (message) text.append(*message);
  return text;
}
}  // namespace

engine::TextArg Console::Log(engine::TextArg message, std::string_view customType) {
  auto console = Instance();
  if (!console) return std::nullopt;
  if (RoutedToEngine(*console, customType)) {
    engine::Log::Info(EngineLogText(customType, message));
    return message;
  }
  console->Append(message, MessageType::NORMAL, Message::defaultColor, customType);
  return message;
}

engine::TextArg Console::Log(engine::TextArg message, std::string_view customType, const engine::Color& color) {
  auto console = Instance();
  if (!console) return std::nullopt;
  if (RoutedToEngine(*console, customType)) {
    engine::Log::Info(EngineLogText(customType, message));
    return message;
  }
  console->Append(message, MessageType::NORMAL, color, customType);
  return message;
}

engine::TextArg Console::Log(engine::TextArg message, MessageType type) {
  auto console = Instance();
  if (!console) return std::nullopt;
  console->Append(message, type, Message::defaultColor, {});
  return message;
}

engine::TextArg Console::LogWarning(engine::TextArg message, std::string_view customType) {
  auto console = Instance();
  if (!console) return std::nullopt;
  if (RoutedToEngine(*console, customType)) {
    engine::Log::Warning(EngineLogText(customType, message));
    return message;
  }
  console->Append(message, MessageType::WARNING, Message::warningColor, customType);
  return message;
}

engine::TextArg Console::LogError(engine::TextArg message, std::string_view customType) {
  auto console = Instance();
  if (!console) return std::nullopt;
  if (RoutedToEngine(*console, customType)) {
    engine::Log::Error(EngineLogText(customType, message));
    return message;
  }
  console->Append(message, MessageType::ERROR, Message::errorColor, customType);
  return message;
}

void Console::Clear() {
  if (auto console = Instance()) console->ClearLog();
}

void Console::FollowNewMessage() {
  // The page is kept only while the window shows it; opening recomputes it.
  if (IsOpen()) FollowEnd();
}

void Console::LogMessage(Message& message) {
  FollowNewMessage();
  if (appendedSlots_->load(std::memory_order_relaxed) != 0)
    events_.Emit(ConsoleEvent{ConsoleEvent::Kind::appended, &message});
}

void Console::ClearLog() {
  {
    std::lock_guard lock(messageLock);
    defaultQueue.Clear();
    customQueueMessages.clear();
    ++clearings;
  }
  isNeedRefreshContent = true;
  Emit(ConsoleEvent::Kind::cleared);
}

// ---- The view and paging --------------------------------------------------------------------

void Console::SetShowMessageType(std::int32_t type) {
  {
    std::lock_guard lock(messageLock);
    currentShowMessageType = type;
  }
  Emit(ConsoleEvent::Kind::filterChanged);
}

void Console::SetShowMessageCustom(std::string customType) {
  {
    std::lock_guard lock(messageLock);
    currentShowMessageCustom = std::move(customType);
  }
  Emit(ConsoleEvent::Kind::filterChanged);
}

detail::MessageQueue& Console::ViewQueue() { return FindCustomQueue(currentShowMessageCustom); }

std::vector<Message> Console::GetAllCurrentTypeMessages() {
  // The view's queue holds only messages of its custom type, so the type is the only filter.
  std::vector<Message> copy;
  std::lock_guard lock(messageLock);
  const std::int32_t type = currentShowMessageType;
  detail::MessageQueue& queue = ViewQueue();
  const std::int32_t count = queue.CountOf(type);
  copy.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) copy.push_back(queue.ViewAt(type, i));
  return copy;
}

Console::ViewSnapshot Console::SnapshotView(std::int64_t since, std::size_t atLeastLast) {
  ViewSnapshot view;
  std::vector<std::size_t> picked;
  std::lock_guard lock(messageLock);
  view.customFilter = currentShowMessageCustom;
  view.clearings = clearings;
  const std::int32_t type = currentShowMessageType;
  const detail::MessageQueue& queue = ViewQueue();
  view.firstNumber = queue.firstSeq;
  view.nextNumber = queue.firstSeq + static_cast<std::int64_t>(queue.items.size());
  // From the newest back, so a reader that keeps up copies only what is new.
  for (std::int64_t i = queue.CountOf(type); i-- > 0;) {
    const std::size_t at = queue.QueuePosition(type, i);
    if (queue.firstSeq + static_cast<std::int64_t>(at) < since && picked.size() >= atLeastLast) break;
    picked.push_back(at);
  }
  view.messages.reserve(picked.size());
  view.numbers.reserve(picked.size());
  for (auto i = picked.rbegin(); i != picked.rend(); ++i) {
    view.messages.push_back(queue.items[*i]);
    view.numbers.push_back(queue.firstSeq + static_cast<std::int64_t>(*i));
  }
  return view;
}

std::string Console::PageText() {
  std::lock_guard lock(messageLock);
  detail::MessageQueue& queue = ViewQueue();
  const std::int32_t type = currentShowMessageType;
  const std::int32_t count = queue.CountOf(type);
  std::string text;
  for (std::int32_t i = std::max(beginMsgIndex, 0); i <= endMsgIndex && i < count; ++i)
    text += queue.ViewAt(type, i).ToGUIString();
  return text;
}

std::int32_t Console::CaculateCurrentMaxMsgCount() {
  std::lock_guard lock(messageLock);
  return ViewQueue().CountOf(currentShowMessageType);
}

std::int32_t Console::FindBeginMsgIndexFromEnd() {
  std::lock_guard lock(messageLock);
  detail::MessageQueue& queue = ViewQueue();
  const std::int32_t type = currentShowMessageType;
  const std::int32_t count = queue.CountOf(type);
  // A page end past the view (the view shrank since) reads from the view's last message.
  std::int32_t i = std::min(endMsgIndex, count - 1);
  if (i < 0) return 0;
  const bool lastPage = endMsgIndex == count - 1;
  if (lastPage && queue.tailValid && queue.tailType == type)
    return static_cast<std::int32_t>(queue.tailBegin - queue.ViewFirst(type));
  std::size_t length = 0;
  while (true) {
    length += queue.ViewAt(type, i).GUILength();
    if (length > kPageTextLimit || i == 0) break;
    --i;
  }
  if (lastPage && IsOpen()) {
    // From here on each new message of this view moves this page along instead of walking it again.
    queue.tailValid = true;
    queue.tailType = type;
    queue.tailBegin = queue.ViewFirst(type) + i;
    queue.tailLength = length;
  }
  return i;
}

std::int32_t Console::FindEndMsgIndexFromBegin() {
  std::lock_guard lock(messageLock);
  detail::MessageQueue& queue = ViewQueue();
  const std::int32_t type = currentShowMessageType;
  const std::int32_t count = queue.CountOf(type);
  std::int32_t i = std::max(beginMsgIndex, 0);
  if (i >= count) return count - 1;
  std::size_t length = 0;
  while (true) {
    length += queue.ViewAt(type, i).GUILength();
    if (length > kPageTextLimit) return i;
    if (++i >= count) return count - 1;
  }
}

void Console::AddPage(std::int32_t val) {
  // A page that is one message passing the limit alone would come back as itself, and the view
  // could never get past that message; the page beyond it then starts next to it instead of on it.
  const std::int32_t begin = beginMsgIndex;
  const std::int32_t end = endMsgIndex;
  if (val == 1) {
    if (endMsgIndex >= maxMsgCount - 1) {
      isNeedRefreshContent = true;
      return;
    }
    beginMsgIndex = endMsgIndex;
    endMsgIndex = FindEndMsgIndexFromBegin();
    if (beginMsgIndex == begin && endMsgIndex == end) {
      beginMsgIndex = end + 1;
      endMsgIndex = FindEndMsgIndexFromBegin();
    }
    if (endMsgIndex == maxMsgCount - 1) {
      needAutoToMax = true;
      beginMsgIndex = FindBeginMsgIndexFromEnd();
    } else {
      needAutoToMax = false;
    }
    isNeedRefreshContent = true;
    return;
  }
  if (beginMsgIndex < 1) {
    isNeedRefreshContent = true;
    return;
  }
  endMsgIndex = beginMsgIndex;
  beginMsgIndex = FindBeginMsgIndexFromEnd();
  if (beginMsgIndex == begin && endMsgIndex == end) {
    endMsgIndex = begin - 1;
    beginMsgIndex = FindBeginMsgIndexFromEnd();
  }
  if (beginMsgIndex == 0) endMsgIndex = FindEndMsgIndexFromBegin();
  needAutoToMax = false;
  isNeedRefreshContent = true;
}

std::int32_t Console::currentPersent() {
  const std::int32_t count = CaculateCurrentMaxMsgCount();
  if (maxMsgCount == 0 || count == 0) return 0;
  if (endMsgIndex >= count - 1) return 100;
  if (endMsgIndex <= 0) return 0;
  return static_cast<std::int32_t>(static_cast<float>(endMsgIndex) / static_cast<float>(count - 1) * 100.0f);
}

// ---- Commands -------------------------------------------------------------------------------

void Console::RegisterCommand(const std::string& commandString, CommandHandler commandCallback,
                              const std::string& CMD_Discribes) {
  if (auto console = Instance())
    console->RegisterCommandCallback(commandString, std::move(commandCallback), CMD_Discribes);
}

void Console::UnRegisterCommand(const std::string& commandString) {
  if (auto console = Instance()) console->UnRegisterCommandCallback(commandString);
}

void Console::RegisterButton(const std::string& btnName, const std::string& cmd) {
  if (auto console = Instance()) console->_btnTable.Set(btnName, cmd);
}

void Console::UnRegisterButton(const std::string& btnName) {
  if (auto console = Instance()) console->_btnTable.Remove(btnName);
}

void Console::RegisterCommandCallback(const std::string& commandString, CommandHandler commandCallback,
                                      const std::string& CMD_Discribes) {
  try {
    _cmdTable.Set(commandString, std::move(commandCallback));
    _cmdTableDiscribes.Set(commandString, CMD_Discribes);
  } catch (const std::exception& error) {
    engine::Log::Error(error.what());
  }
}

void Console::UnRegisterCommandCallback(const std::string& commandString) {
  try {
    _cmdTable.Remove(commandString);
    _cmdTableDiscribes.Remove(commandString);
  } catch (const std::exception& error) {
    engine::Log::Error(error.what());
  }
}

void Console::EvalInputString(const std::string& line) {
  const std::vector<std::string> pieces = SplitAtSpaces(line);
  // Each message is queued and told to the sinks in one hold of the lock, as an append is, so
  // that the sinks see the queue's order.
  std::unique_lock lock(messageLock);
  if (pieces.empty()) {
    Message echo = Message::Input("");
    LogMessage(echo);
    return;
  }
  Message echo = Message::Input(line);
  LogMessage(echo);
  lock.unlock();
  const CommandHandler* found = _cmdTable.Find(pieces.front());
  if (found == nullptr) return;
  // A copy: the handler may change the table it was found in.
  const CommandHandler handler = *found;
  const std::optional<std::string> result = handler(pieces);
  lock.lock();
  Message reply = Message::Output(result ? engine::TextArg(*result) : engine::TextArg());
  LogMessage(reply);
  lock.unlock();
  _history.Add(line);
}

void Console::FollowEnd() {
  maxMsgCount = CaculateCurrentMaxMsgCount();
  if (needAutoToMax) {
    endMsgIndex = maxMsgCount - 1;
    beginMsgIndex = FindBeginMsgIndexFromEnd();
    isNeedRefreshContent = true;
  }
}

void Console::ProcessCmd(const std::string& line) {
  EvalInputString(line);
  FollowEnd();
}

void Console::ExecCMDInputString(const std::string& line) { EvalInputString(line); }

void Console::ProcessInput(const std::string& line) {
  // The desktop's "Submit" button is the return key.
  if (engine::App::IsMobilePlatform() || engine::Input::GetButtonDown("Submit")) ProcessCmd(line);
}

}  // namespace Zelvane::Debuger
