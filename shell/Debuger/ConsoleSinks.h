// The shell's sinks of one console, kept in a component on the console's own object: the window,
// the log file ("log" starts it) and the remote console ("remote" opens it). Each connects to the
// console's events itself and its connection ends with it. The component's frame update drives
// them in the console's frame order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The sinks' headers, not declarations of their classes ahead: such a declaration needs the
// internal mark when it comes first and draws a warning from GCC when it comes after.
#include "Debuger/AsyncLog.h"
#include "Debuger/ConsoleWindow.h"
#include "Debuger/FleetExport.h"
#include "Debuger/RemoteConsole.h"
#include "Main/InternalExport.h"
#include "engine/Component.h"
#include "engine/Signal.h"

namespace Zelvane::Debuger {

class Console;

/// The window, log file and remote console of one console.
class LAUNCHER_SHELL_INTERNAL_API ConsoleSinks final : public engine::Component {
 public:
  /// A copy's: attached to no console, it does nothing.
  ConsoleSinks() = default;
  /// Makes the window and registers "log" and "remote" on `console`.
  explicit ConsoleSinks(Console& console);
  ~ConsoleSinks() override;

  /// The sinks on the console's object, or null when it has none.
  static ConsoleSinks* Of(Console& console);

  /// The window; null only for a copy.
  ConsoleWindow* Window() noexcept { return window_.get(); }
  /// The log file, made by the first "log".
  AsyncLogFile* LogFile() noexcept { return logFile_.get(); }
  /// The remote console, made by the first "remote".
  RemoteConsole* Remote() noexcept { return remote_.get(); }
  /// The fleet export, while "ship" (or the setting) has one running.
  FleetExport* Fleet() noexcept { return fleet_.get(); }

  /// The preference that starts the fleet export with every console: what "ship" takes
  /// ("relp://HOST:PORT", "relp+tls://HOST:PORT ca=FILE").
  static constexpr const char* kShipKey = "ZELVANEDEBUG_SHIP";

  std::unique_ptr<engine::Component> Clone() const override;
  /// The console's frame update: keys, log rotation, overlay, remote lines, then the view.
  void Update() override;

 private:
  std::optional<std::string> StartLogFile();
  std::optional<std::string> OpenRemote(const std::vector<std::string>& pieces);
  std::optional<std::string> Ship(const std::vector<std::string>& pieces);
  /// Starts the export to the target `words` name (replacing one running), its crash reports first.
  void StartFleet(const std::vector<std::string>& words);
  /// The console is going: the remote console closes and the log file stops, before it is gone.
  void End();

  Console* console_ = nullptr;
  std::unique_ptr<ConsoleWindow> window_;
  std::unique_ptr<AsyncLogFile> logFile_;
  std::unique_ptr<RemoteConsole> remote_;
  std::unique_ptr<FleetExport> fleet_;
  engine::Connection fleetFeed_;  // records to the fleet export, on the appending thread
  engine::Connection logFeed_;    // display forms to the log file, on the appending thread
  engine::Connection ending_;
  engine::Connection crashLines_;  // the last lines a crash report carries, on the appending thread
};

}  // namespace Zelvane::Debuger
