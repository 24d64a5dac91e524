#include "Debuger/ConsoleSinks.h"

#include <mutex>
#include <sstream>

#include "Debuger/AsyncLog.h"
#include "Debuger/Console.h"
#include "Debuger/ConsoleWindow.h"
#include "Debuger/FleetExport.h"
#include "Debuger/Formatting.h"
#include "Debuger/RemoteConsole.h"
#include "Main/CrashHandler.h"
#include "Main/CrashReports.h"
#include "engine/App.h"
#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/PreferenceStore.h"
#include "engine/SceneObject.h"

namespace Zelvane::Debuger {

void AttachShellSinks(Console& console) { console.Owner().AddComponent<ConsoleSinks>(console); }

ConsoleSinks::ConsoleSinks(Console& console)
    : console_(&console),
      window_(std::make_unique<ConsoleWindow>(console)),
      ending_(console.Listen({ConsoleEvent::Kind::ending}, [this](const ConsoleEvent&) { End(); })) {
  if (Main::Crash::HandlerInstalled())
    crashLines_ = console.Listen({ConsoleEvent::Kind::appended},
                                 [](const ConsoleEvent& event) { Main::Crash::KeepConsoleLine(event.message->text); });
  // In place of the core's placeholders, so "?" lists them where it always did.
  console.RegisterCommandCallback(
      "log", [this](const std::vector<std::string>&) { return StartLogFile(); }, "开启异步写入Log文件");
  console.RegisterCommandCallback(
      "remote", [this](const std::vector<std::string>& pieces) { return OpenRemote(pieces); },
      "打开远程控制台，参数port，默认8888");
  console.RegisterCommandCallback(
      "ship", [this](const std::vector<std::string>& pieces) { return Ship(pieces); },
      "ship HOST:PORT [tcp]: send every message and crash report to a syslog collector (RELP, or plain TCP); "
      "relp+tls://HOST:PORT or tcp+tls://HOST:PORT [ca=FILE] [cert=FILE key=FILE] through TLS; ship off; "
      "ship: how it goes");
  std::string configured;
  try {
    configured = engine::Engine::Current().Preferences().GetString(kShipKey);
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): no store, no setting
  }
  if (!configured.empty()) {
    try {
      std::vector<std::string> words;
      std::istringstream in(configured);
      for (std::string word; in >> word;) words.push_back(word);
      StartFleet(words);
    } catch (const std::exception& error) {
      engine::Log::Warning(std::string("fleet export: ") + error.what());
    }
  }
}

ConsoleSinks::~ConsoleSinks() { End(); }

ConsoleSinks* ConsoleSinks::Of(Console& console) { return console.Owner().GetComponent<ConsoleSinks>().Get(); }

std::unique_ptr<engine::Component> ConsoleSinks::Clone() const { return std::make_unique<ConsoleSinks>(); }

std::optional<std::string> ConsoleSinks::StartLogFile() {
  if (console_->isAsyncWritingLog) return "已经开始异步写入Log了";
  if (!logFile_)
    logFile_ = std::make_unique<AsyncLogFile>(AsyncLogFile::DefaultFolder(), Console::maxLinesForAsyncRecord);
  logFile_->StartAsyncWriteLog();
  // From here on every message appended reaches the file, this command's reply first.
  logFeed_ = console_->Listen({ConsoleEvent::Kind::appended}, [file = logFile_.get()](const ConsoleEvent& event) {
    file->AddToAsyncWriteBuff(event.message->ToGUIString());
  });
  console_->isAsyncWritingLog = true;
  return "开始异步写入Log";
}

std::optional<std::string> ConsoleSinks::OpenRemote(const std::vector<std::string>& pieces) {
  const std::int32_t port =
      (pieces.size() > 1 ? ParseInt32(pieces[1]) : std::nullopt).value_or(RemoteConsole::kDefaultPort);
  if (!remote_) remote_ = std::make_unique<RemoteConsole>(*console_);
  return "remote console listen on " + std::to_string(remote_->Open(port));
}

std::optional<std::string> ConsoleSinks::Ship(const std::vector<std::string>& pieces) {
  if (pieces.size() == 1) {
    if (!fleet_) return "not shipping";
    const FleetExport& fleet = *fleet_;
    const std::string refusal = fleet.Refusal();
    return "shipping to " + FleetTargetText(fleet.Target()) +
           (fleet.Connected() ? ", connected"
            : refusal.empty() ? ", waiting for the collector"
                              : ", refused: " + refusal) +
           ": " + std::to_string(fleet.Delivered()) + " delivered, " + std::to_string(fleet.Dropped()) + " dropped";
  }
  if (pieces[1] == "off") {
    {
      std::lock_guard lock(Console::Lock());
      fleetFeed_.Disconnect();
    }
    fleet_.reset();
    return "shipping stopped; what was not delivered goes out when shipping starts again";
  }
  StartFleet({pieces.begin() + 1, pieces.end()});
  return "shipping to " + FleetTargetText(fleet_->Target());
}

void ConsoleSinks::StartFleet(const std::vector<std::string>& words) {
  const FleetTarget target = ReadFleetTarget(words);
  FleetExport::CheckFiles(target);  // a file it cannot use leaves the export running as it was
  {
    std::lock_guard lock(Console::Lock());
    fleetFeed_.Disconnect();
  }
  fleet_.reset();
  SyslogSender sender{engine::App::Identifier(), engine::App::Version(), FleetExport::DeviceId(),
                      FleetExport::SessionId()};
  fleet_ = std::make_unique<FleetExport>(target, FleetExport::DefaultFolder(), std::move(sender));
  fleet_->ShipCrashReports(Main::Crash::DefaultFolder());
  fleetFeed_ = console_->Listen({ConsoleEvent::Kind::appended}, [fleet = fleet_.get()](const ConsoleEvent& event) {
    fleet->ShipMessage(event.message->type, event.message->text, event.message->customType);
  });
}

void ConsoleSinks::End() {
  if (console_ == nullptr) return;
  if (remote_) remote_->Close();
  {
    // Under the message lock: an append on another thread is not inside the feed meanwhile.
    std::lock_guard lock(Console::Lock());
    logFeed_.Disconnect();
    crashLines_.Disconnect();
    fleetFeed_.Disconnect();
  }
  fleet_.reset();
  if (logFile_ && console_->isAsyncWritingLog) logFile_->StopAsyncWriteLog();
  console_ = nullptr;
}

void ConsoleSinks::Update() {
  if (console_ == nullptr) return;
  // Step 1, the window's: keys and touches.
  window_->UpdateKeyCode();
  // Step 2: a new log file once the current one has taken its entries.
  if (console_->isAsyncWritingLog && logFile_) logFile_->RotateIfDue(Console::maxLinesForAsyncRecord);
  // Step 3, the window's: the frame-rate and memory overlay.
  window_->UpdateOverlay();
  // Step 4: the lines remote clients sent since the last frame, as if typed.
  if (remote_) remote_->RunQueuedLines();
  if (console_ == nullptr) return;  // a line ended the console
  // Step 5, the window's: the scaler, and the content when it needs a redraw.
  window_->UpdateView();
}

}  // namespace Zelvane::Debuger
