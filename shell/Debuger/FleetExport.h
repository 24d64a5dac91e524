// The fleet export: a console sink that sends every message, and every crash report the app keeps,
// to a syslog collector the studio runs, as RFC 5424 records (SyslogRecord.h), over RELP (each
// record acknowledged by the collector) or plain TCP (octet-counted, unacknowledged), either one
// in the clear or inside TLS (1.2 or later, the collector's certificate checked against the CA
// file or the system's roots and against the host name or address dialled; a refusal is a warning
// and the records wait in the spool, never a plain connection instead).
//
// The appending thread only moves the record into a bounded queue in memory (past the bound the
// oldest are dropped and counted) and never waits. The sender thread "FleetExport" appends what is
// queued to the spool and sends from the spool, in order, keeping a window of records in flight.
// The spool is segment files in the export's folder (FleetExport.cpp), beside them the position up
// to which the collector has acknowledged. Whatever is spooled
// survives a restart of the app or of the collector: a new run starts from the acknowledged
// offset, a broken connection resends what was not acknowledged, and nothing acknowledged is sent
// again. The spool is bounded too: past the bound, or when the disk is full, its oldest
// segment is removed (which needs no room), and a record saying how many were dropped goes out
// after them. While the collector is connected the spool does not drop; the memory queue does.
//
// RELP is spoken here rather than through librelp: its client keeps acknowledgements to itself, so
// after a broken session nobody could tell which spooled records the collector had taken.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Debuger/SyslogRecord.h"
#include "Main/InternalExport.h"

struct ssl_ctx_st;

namespace Zelvane::Debuger {

/// Where and how records go.
struct LAUNCHER_SHELL_INTERNAL_API FleetTarget {
  enum class Transport { relp, tcp };
  std::string host;
  std::uint16_t port = 0;
  Transport transport = Transport::relp;
  bool tls = false;
  std::string caFile;    // TLS: the authorities the collector's certificate must chain to; the system's when empty
  std::string certFile;  // TLS: this device's certificate chain, for a collector that asks for one
  std::string keyFile;   // TLS: its private key
};

/// "HOST:PORT", "relp://HOST:PORT", "tcp://HOST:PORT", "relp+tls://HOST:PORT" or
/// "tcp+tls://HOST:PORT"; none when it is no such address.
LAUNCHER_SHELL_INTERNAL_API std::optional<FleetTarget> ParseFleetTarget(std::string_view text);
/// The words of "ship" (and of the setting) after the command: the address, then "tcp" and
/// "ca=FILE", "cert=FILE", "key=FILE" in any order. Throws engine::Error naming what is wrong.
LAUNCHER_SHELL_INTERNAL_API FleetTarget ReadFleetTarget(const std::vector<std::string>& words);
/// The target as "ship" takes it back: "relp+tls://HOST:PORT ca=FILE".
LAUNCHER_SHELL_INTERNAL_API std::string FleetTargetText(const FleetTarget& target);

/// One export to one collector.
class LAUNCHER_SHELL_INTERNAL_API FleetExport {
 public:
  static constexpr std::size_t kDefaultQueuedBytes = std::size_t{8} << 20;
  static constexpr std::uint64_t kDefaultSpoolBytes = std::uint64_t{32} << 20;
  /// In-memory queue bound, bytes; past it the oldest records are dropped. Read on the sender's
  /// thread; a reboot returns it to its default.
  static inline std::atomic<std::size_t> maxQueuedBytes{kDefaultQueuedBytes};
  /// Spool bound, bytes; past it the oldest spooled records are dropped. As above.
  static inline std::atomic<std::uint64_t> maxSpoolBytes{kDefaultSpoolBytes};

  /// Starts the sender thread; records are spooled in `folder` (created when missing). A TLS
  /// target's files are read here: one that cannot be used throws engine::Error.
  FleetExport(FleetTarget target, std::filesystem::path folder, SyslogSender sender);
  /// Stops the sender: what is queued is spooled first, and goes out with the next run.
  ~FleetExport();
  FleetExport(const FleetExport&) = delete;
  FleetExport& operator=(const FleetExport&) = delete;

  /// Reads a TLS target's files as the constructor does, throwing what it would.
  static void CheckFiles(const FleetTarget& target);

  /// The app's export folder: "Fleet" in the persistent data folder.
  static std::filesystem::path DefaultFolder();
  /// This installation's id, made once and kept in the persistent data folder.
  static std::string DeviceId();
  /// This run's id: random for the process, and the engine run's number within it.
  static std::string SessionId();

  /// Queues a record; any thread, never waits for the disk or the network.
  void Ship(std::string record);
  /// Queues a console message's record.
  void ShipMessage(MessageType type, std::string_view text, std::string_view customType);
  /// Queues a record of each crash report kept in `reports` that is not already on its way;
  /// a report is removed once the collector has acknowledged its record.
  void ShipCrashReports(const std::filesystem::path& reports);

  const FleetTarget& Target() const noexcept { return target_; }
  const SyslogSender& Sender() const noexcept { return sender_; }
  /// Records the collector has acknowledged (RELP) or taken (TCP) in this run.
  std::uint64_t Delivered() const noexcept { return delivered_.load(); }
  /// Records dropped in this run, in memory or from the spool.
  std::uint64_t Dropped() const noexcept { return droppedInMemory_.load() + droppedFromSpool_.load(); }
  /// Whether a connection is up.
  bool Connected() const noexcept { return connected_.load(); }
  /// Why the last connection was refused (a certificate, a TLS handshake), until one succeeds; empty otherwise.
  std::string Refusal() const;
  /// Waits until nothing is queued, spooled and unacknowledged, up to `timeout`; whether it was so.
  bool WaitUntilDelivered(std::chrono::milliseconds timeout);

 private:
  class Link;
  void Run();

  FleetTarget target_;
  std::filesystem::path folder_;
  SyslogSender sender_;
  std::shared_ptr<ssl_ctx_st> tls_;  // the TLS target's context, made once; null for a plain one

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  bool stopping_ = false;
  std::string refusal_;  // under lock_
  std::atomic<bool> idle_{false};

  std::atomic<std::uint64_t> delivered_{0};
  std::atomic<std::uint64_t> droppedInMemory_{0};
  std::atomic<std::uint64_t> droppedFromSpool_{0};
  std::uint64_t droppedToTell_ = 0;         // sender thread only: memory drops told so far
  std::uint64_t droppedSpooledToTell_ = 0;  // sender thread only: spool drops not yet told
  std::atomic<bool> connected_{false};
  std::thread thread_;
};

}  // namespace Zelvane::Debuger
