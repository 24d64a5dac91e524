#include "engine/Log.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <typeinfo>

#include "AppState.h"
#include "engine/Errors.h"
#include "engine/MainThread.h"
#include "engine/Session.h"
#include "engine/StackText.h"

namespace engine {
namespace {

struct LogState {
  Signal<const std::string&, const StackTrace&, LogType> entries;
  std::mutex queueMutex;
  std::deque<std::tuple<std::string, StackTrace, LogType>> queued;  // from other threads
  // Subscriptions made while an engine ran, by its session; they end with it.
  std::mutex runMutex;
  // The outer key is the session, the inner one the subscription's number. Numbers are not reused,
  // so a late disconnect cannot hit a newer subscription.
  std::map<std::uint64_t, std::map<std::uint64_t, Connection>> runSubscriptions;
  std::uint64_t nextRunSubscription = 0;
};

LogState& State() {
  static LogState* state = new LogState();  // never destroyed: threads may log during exit
  return *state;
}

/// The stack where `error` was thrown, or the caller's when it was not recorded.
[[gnu::noinline]] StackTrace ThrowStack(const void* thrown, int skipFrames) {
  std::vector<void*> frames = ThrowStackOf(thrown);
  if (frames.empty()) return StackTrace::Capture(skipFrames + 1);
  return StackTrace::Of(std::move(frames));
}

/// The thrown object of a std::exception, at its most-derived address (where the throw recorded it).
const void* ThrownObject(std::exception_ptr error) {
  if (!error) return nullptr;
  try {
    std::rethrow_exception(error);  // rethrowing keeps the object: it is the one thrown
  } catch (const std::exception& e) {
    return dynamic_cast<const void*>(&e);
  } catch (...) {
    return nullptr;
  }
}

/// "TypeName: message"; an exception of no engine type keeps its C++ type beside the general name:
/// "Exception (std::out_of_range): message".
std::string Condition(const std::exception& error) {
  std::string condition = ErrorTypeName(error);
  if (dynamic_cast<const engine::Error*>(&error) == nullptr) {
    int status = 0;
    char* type = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    condition.append(" (").append(ReadableName(type != nullptr ? type : typeid(error).name())).append(")");
    std::free(type);
  }
  return condition.append(": ").append(error.what());
}

}  // namespace

const char* LogTypeName(LogType type) noexcept {
  switch (type) {
    case LogType::Error: return "error";
    case LogType::Assert: return "assert";
    case LogType::Warning: return "warning";
    case LogType::Log: return "info";
    case LogType::Exception: return "exception";
  }
  return "info";
}

std::string Log::CaptureStackText(int skipFrames) { return StackTrace::Capture(skipFrames + 1).Text(); }

void Log::Write(LogType type, std::string_view message, StackTrace stack) {
  auto& state = State();
  if (!MainThread::IsCurrent()) {
    std::lock_guard lock(state.queueMutex);
    state.queued.emplace_back(std::string(message), std::move(stack), type);
    return;
  }
  DeliverQueued();
  state.entries.Emit(std::string(message), stack, type);
}

void Log::Write(LogType type, std::string_view message, std::string stackText) {
  Write(type, message, stackText.empty() ? StackTrace() : StackTrace::FromText(std::move(stackText)));
}

void Log::DeliverQueued() {
  auto& state = State();
  std::deque<std::tuple<std::string, StackTrace, LogType>> pending;
  {
    std::lock_guard lock(state.queueMutex);
    pending.swap(state.queued);
  }
  for (auto& [message, stack, type] : pending) state.entries.Emit(message, stack, type);
}

void Log::Info(std::string_view message) { Write(LogType::Log, message, StackTrace::Capture(1)); }
void Log::Warning(std::string_view message) { Write(LogType::Warning, message, StackTrace::Capture(1)); }
void Log::Error(std::string_view message) { Write(LogType::Error, message, StackTrace::Capture(1)); }

void Log::Exception(const std::exception& error) {
  Write(LogType::Exception, Condition(error), ThrowStack(dynamic_cast<const void*>(&error), 1));
}

void Log::Unhandled(std::exception_ptr error) {
  Write(LogType::Exception, DescribeError(error), ThrowStack(ThrownObject(error), 1));
}

std::string Log::DescribeError(std::exception_ptr error) {
  if (!error) return "Exception: (none)";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return Condition(e);
  } catch (...) {
    return "Exception: unknown error";
  }
}

Connection Log::Subscribe(LogHandler handler) {
  auto& state = State();
  Connection connection = state.entries.Connect(std::move(handler));
  // With no engine there is no session to end it, so the subscriber holds the real connection.
  if (!Engine::Exists()) return connection;
  // The engine keeps the subscription, so that it can end it; the subscriber's connection asks it to.
  const std::uint64_t session = Session::Id();
  std::lock_guard lock(state.runMutex);
  const std::uint64_t id = ++state.nextRunSubscription;
  state.runSubscriptions[session].emplace(id, std::move(connection));
  // Finds the subscription by its numbers rather than by pointer, so disconnecting after the
  // session has ended finds nothing and does nothing. The reference to the state stays valid
  // because that is never destroyed.
  return Connection([&state, session, id] {
    // Declared before the lock, so it is destroyed after the unlock and its cleanup runs without
    // the mutex.
    Connection ended;
    std::lock_guard lock(state.runMutex);
    const auto run = state.runSubscriptions.find(session);
    if (run == state.runSubscriptions.end()) return;
    if (const auto found = run->second.find(id); found != run->second.end()) {
      ended = std::move(found->second);
      run->second.erase(found);
    }
  });
}

// Removes a session's subscriptions as one group; an unknown session changes nothing. As above,
// the group outlives the lock and is destroyed after it.
void EndLogSubscriptionsOf(std::uint64_t session) {
  auto& state = State();
  std::map<std::uint64_t, Connection> ended;
  std::lock_guard lock(state.runMutex);
  if (const auto run = state.runSubscriptions.find(session); run != state.runSubscriptions.end()) {
    ended = std::move(run->second);
    state.runSubscriptions.erase(run);
  }
}

}  // namespace engine
