// The remote console: "remote" opens a TCP listener; the first client it accepts receives the
// console's view as a stream of display forms and sends command lines that run as if typed.
//
// Stream positions are the numbers the view's queue gives its messages as they are appended, not
// indexes into the view, so a capped queue that drops its oldest message as it takes a new one
// still sends every new message once; messages the queue dropped before the writer could send
// them are named by a warning in their place ("N lines dropped"). The stream starts again ("R" and
// the last 20 messages) when the custom-type filter changes or the queues are cleared. A batch goes
// out every 100 ms; the console's events count its changes (on whichever thread appends), and a
// batch with no change since the last is the end mark alone, sent without reading the view.
//
// Who may connect: on the loopback address (the default) a client is served only when the kernel's
// socket table names its user and that user may (PeerCheck.h); any other is refused with a warning
// and the listener waits for the next. Listening on every address serves anyone who reaches the
// port, and says so when it opens.
//
// Lines from clients wait in one queue for the main thread, which runs at most `kLinesPerFrame` of
// them a frame and starts no more once `kFrameBudget` has passed, so a flood cannot stall the frame
// loop; the rest wait, in order, for the next frames. The queue holds at most `kMaxWaitingBytes`;
// what arrives beyond that is refused with one warning per run of refused lines. A line over the
// wire format's bound is skipped and refused with a warning, and the connection goes on. Warnings
// take their place among the lines, so the client sees each where its cause was. Lines are made
// well-formed UTF-8 as they arrive, so the echo, the log file and the wire stay so.
//
// A client that stops sending (end of its input) keeps its stream while it still reads; the
// connection ends when a send fails. Each thread is joined soon after it ends (at the next frame
// or the next thread started), so sessions that come and go leave no thread stacks behind.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Debuger/RemoteProtocol.h"
#include "Main/InternalExport.h"
#include "engine/RunSetting.h"
#include "engine/Signal.h"

namespace Zelvane::Debuger {

class Console;

/// Starts a thread that runs `step` again and again as long as it returns true; an error escaping
/// the step ends the thread quietly.
LAUNCHER_SHELL_INTERNAL_API std::thread LoopThread(std::function<bool()> step);

/// The remote console of one console: its listeners, connections and the lines they received.
class LAUNCHER_SHELL_INTERNAL_API RemoteConsole {
 public:
  /// The port "remote" listens on without a usable argument.
  static constexpr std::int32_t kDefaultPort = RemoteProtocol::kDefaultPort;
  /// Messages a client starts with after a reset.
  static constexpr std::size_t kResetTail = 20;
  /// Remote lines run in one frame at most.
  static constexpr int kLinesPerFrame = 64;
  /// After this much of a frame spent on remote lines, the rest wait for the next frame.
  static constexpr std::chrono::milliseconds kFrameBudget{4};
  /// The queue of waiting lines holds at most this, each line counted as its bytes and 64 more.
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{16} * 1024 * 1024;
  /// Listen on every IPv4 address instead of the loopback address only (which a workstation
  /// reaches through a USB port forward). Anyone who can reach the port can run commands: peers
  /// are not checked then, and opening the port logs a warning that says so.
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
  /// newest client, then runs the received lines in arrival order within the frame's budget,
  /// answering requests and logging warnings in their places; a failing line is logged as
  /// unhandled and the others still run.
  void RunQueuedLines();
  /// Lines and requests waiting for the next frames.
  std::size_t Waiting() const;
  /// Ends every listener and connection and the connection to the console's events, and waits for the threads.
  void Close();
  /// The port of the newest listener, 0 before the first.
  std::uint16_t LastPort() const noexcept { return lastPort_.load(); }

 private:
  struct Connection;
  struct Socket;
  /// What a client sent, or a warning about it, waiting for the main thread.
  struct Received {
    enum class Kind { line, request, warning, refused };
    Kind kind = Kind::line;
    std::string text;                  // the line, the request or the warning
    std::uint64_t count = 0;           // refused: lines refused in a row
    std::shared_ptr<Connection> from;  // request: the connection that asked

    static Received Of(Kind kind, std::string text, std::shared_ptr<Connection> from = nullptr) {
      Received item;
      item.kind = kind;
      item.text = std::move(text);
      item.from = std::move(from);
      return item;
    }
  };

  bool AcceptStep(const std::shared_ptr<Socket>& listener, bool checkPeers);
  /// Whether the client on `fd` may be served; logs the refusal when not.
  bool Admit(int fd);
  bool ReaderStep(const std::shared_ptr<Connection>& from);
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

  /// Queues `items` in order, refusing lines once the queue is full.
  void Enqueue(std::vector<Received> items);
  /// Runs one request of `connection`'s.
  void Answer(const std::string& request, Connection& connection);

  mutable std::mutex remoteCmdsLock_;  // remoteCmds, its size and the registration handed to the main thread
  std::deque<Received> remoteCmds;
  std::size_t waitingBytes_ = 0;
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
