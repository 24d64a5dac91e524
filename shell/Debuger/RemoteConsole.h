// The remote console: "remote" opens a TCP listener; the first client it accepts receives the
// console's view as a stream of display forms and sends command lines that run as if typed.
//
// Stream positions are the numbers the view's queue gives its messages as they are appended, not
// indexes into the view, so a capped queue that drops its oldest message as it takes a new one
// still sends every new message once. The stream starts again ("R" and the last 20 messages) when
// the custom-type filter changes or the queues are cleared. A batch goes out every 100 ms; the
// console's events count its changes (on whichever thread appends), and a batch with no change
// since the last is the end mark alone, sent without reading the view. Lines from clients wait in a list for
// the main thread, which takes them out under the list's lock and runs them at the next frame.
// Lines are made well-formed UTF-8 as they arrive, so the echo, the log file and the wire stay so.
//
// A client that stops sending (end of its input) keeps its stream while it still reads; the
// connection ends when a send fails. Each thread is joined soon after it ends (at the next frame
// or the next thread started), so sessions that come and go leave no thread stacks behind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/RunSetting.h"
#include "engine/Signal.h"

namespace Zelvane::Debuger {

class Console;

/// Starts a thread that runs `step` again and again as long as it returns true; an error escaping
/// the step ends the thread quietly.
std::thread LoopThread(std::function<bool()> step);

/// The remote console of one console: its listeners, connections and the lines they received.
class RemoteConsole {
 public:
  /// The port "remote" listens on without a usable argument.
  static constexpr std::int32_t kDefaultPort = 8888;
  /// Messages a client starts with after a reset.
  static constexpr std::size_t kResetTail = 20;
  /// Listen on every IPv4 address instead of the loopback address only (which a workstation
  /// reaches through a USB port forward). Anyone who can reach the port can run commands.
  static engine::RunSetting<bool> listenOnAllAddresses;

  /// Connects to the console's events.
  explicit RemoteConsole(Console& console);
  /// Closes everything (`Close`).
  ~RemoteConsole();
  RemoteConsole(const RemoteConsole&) = delete;
  RemoteConsole& operator=(const RemoteConsole&) = delete;

  /// Listens on `port` (0: one the system chooses) for one client; returns the port. Raises an
  /// engine error when the port is out of range, in use or cannot be opened.
  std::uint16_t Open(std::int32_t port);
  /// Main thread, once a frame: joins the threads that have ended, registers "rlmore" for the
  /// newest client, then runs the received lines in arrival order; a failing line is logged as
  /// unhandled and the others still run.
  void RunQueuedLines();
  /// Ends every listener and connection and the connection to the console's events, and waits for the threads.
  void Close();
  /// The port of the newest listener, 0 before the first.
  std::uint16_t LastPort() const noexcept { return lastPort_.load(); }

 private:
  struct Connection;
  struct Socket;

  bool AcceptStep(const std::shared_ptr<Socket>& listener);
  bool ReaderStep(Connection& connection);
  bool WriterStep(Connection& connection);
  /// One batch of what the client has not seen yet; false once the connection is gone.
  bool SendBatch(Connection& connection);
  /// A batch with nothing but its end.
  bool SendEndMark(Connection& connection);
  /// Sends `batch`; false, and the connection ended, when it cannot.
  bool Send(Connection& connection, const std::string& batch);
  std::optional<std::string> MoreHandler(const std::shared_ptr<std::atomic<std::int64_t>>& wangStart,
                                         const std::vector<std::string>& pieces);
  /// Starts a thread kept until it has ended and been joined; false (not started) once closing.
  bool Spawn(std::function<bool()> step);
  /// Joins the threads whose loops have ended; never the caller's own, which has not ended.
  void JoinFinished();

  Console& console_;
  // One more for every change to the view: a message appended, the queues cleared, a filter set.
  std::atomic<std::uint64_t> changes_{0};
  engine::Connection events_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint16_t> lastPort_{0};

  std::mutex remoteCmdsLock_;  // remoteCmds and the registration handed to the main thread
  std::vector<std::string> remoteCmds;
  std::shared_ptr<std::atomic<std::int64_t>> pendingMore_;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;  // set as the loop returns; the join is then brief
  };
  mutable std::mutex threadsLock_;  // the threads and the live connections
  std::vector<Worker> threads_;
  std::vector<std::weak_ptr<Connection>> connections_;

  std::mutex sleepLock_;  // the writers' pause between batches, cut short by `Close`
  std::condition_variable wake_;
};

}  // namespace Zelvane::Debuger
