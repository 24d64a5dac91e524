#include "engine/Routine.h"

#include <algorithm>

#include "EngineState.h"
#include "engine/Log.h"

namespace engine {

namespace detail {

RoutineState::~RoutineState() {
  if (frame) frame.destroy();
}

std::int64_t WaitBase::FrameCount() noexcept { return CurrentState().frameCount; }
std::int64_t WaitBase::NextUpdateFrame() noexcept {
  const auto& s = CurrentState();
  const bool beforeUpdate = s.phase == FramePhase::Fixed || s.phase == FramePhase::Posted;
  return beforeUpdate ? s.frameCount : s.frameCount + 1;
}
std::int64_t WaitBase::FixedTickCount() noexcept { return CurrentState().fixedTickCount; }
double WaitBase::ScaledTime() noexcept { return CurrentState().time; }
double WaitBase::RealTime() noexcept { return CurrentState().unscaledTime; }
bool WaitBase::InEndOfFramePhase() noexcept { return CurrentState().phase == FramePhase::EndOfFrame; }

}  // namespace detail

void Routine::promise_type::unhandled_exception() noexcept {
  state->error = std::current_exception();
  state->status = RoutineStatus::Failed;
  Log::Unhandled(state->error);
}

bool Routine::Awaiter::await_suspend(Routine::Handle h) {
  detail::RoutineState& parent = *h.promise().state;
  Component* owner = parent.owner.Get();
  if (owner == nullptr) return false;
  // The parent waits on the child before the child runs, so a child that ends at once still
  // finds its waiter; the parent is running, so it cannot be resumed re-entrantly.
  parent.wait = detail::WaitKind::Routine;
  auto& s = CurrentState();
  RoutineHandle started = s.StartRoutine(*owner, std::move(routine), &parent);
  child = started.State();
  if (!child || child->Done()) {
    parent.wait = detail::WaitKind::None;
    return false;
  }
  return true;
}

RoutineHandle EngineState::StartRoutine(Component& owner, Routine routine, detail::RoutineState* waiter) {
  auto state = std::make_shared<detail::RoutineState>();
  if (!owner.IsAlive() || owner.owner_ == nullptr || !owner.Owner().ActiveInHierarchy()) {
    Log::Error("Routine couldn't be started because the object '" + (owner.owner_ ? owner.Name() : std::string()) +
               "' is inactive.");
    state->status = RoutineStatus::Stopped;
    return RoutineHandle(state);
  }
  auto handle = routine.Release();
  handle.promise().state = state.get();
  state->frame = handle;
  state->owner = Ref<Component>(&owner);
  if (waiter != nullptr) state->waiters.push_back(waiter->weak_from_this());
  routines.push_back(state);
  std::erase_if(owner.routines_, [](const auto& weak) {
    auto routine = weak.lock();
    return !routine || routine->Done();
  });
  owner.routines_.push_back(state);
  ResumeRoutine(*state);
  return RoutineHandle(state);
}

// Takes the state by reference, so the per-tick path costs no reference counting; every caller
// keeps a shared owner of it alive across the call (the routine list, a local handle).
void EngineState::ResumeRoutine(detail::RoutineState& routine) {
  // No owner check here: destroying or deactivating the owner stops its routines at once.
  if (routine.Done() || routine.running) return;
  routine.wait = detail::WaitKind::None;
  if (routine.predicate) routine.predicate = nullptr;
  routine.running = true;
  routine.frame.resume();
  routine.running = false;
  if (routine.stopRequested && routine.status == RoutineStatus::Running) routine.status = RoutineStatus::Stopped;
  if (routine.frame.done() && routine.status == RoutineStatus::Running) routine.status = RoutineStatus::Succeeded;
  if (routine.Done()) FinishRoutine(routine.shared_from_this());
}

void EngineState::FinishRoutine(const std::shared_ptr<detail::RoutineState>& routine) {
  if (routine->frame && !routine->running) {
    routine->frame.destroy();
    routine->frame = {};
  }
  auto waiters = std::move(routine->waiters);
  routine->waiters.clear();
  for (auto& weak : waiters)
    if (auto waiter = weak.lock(); waiter && waiter->wait == detail::WaitKind::Routine) ResumeRoutine(*waiter);
}

void EngineState::StopRoutine(const std::shared_ptr<detail::RoutineState>& routine) {
  if (routine->Done()) return;
  if (routine->running) {
    routine->stopRequested = true;  // its frame goes once it has suspended
    return;
  }
  routine->status = RoutineStatus::Stopped;
  FinishRoutine(routine);
}

void EngineState::StopRoutinesOf(Component& owner) {
  const auto owned = std::move(owner.routines_);
  owner.routines_.clear();
  for (const auto& weak : owned)
    if (auto routine = weak.lock()) StopRoutine(routine);
}

void EngineState::ResumeRoutines(FramePhase phase) {
  using detail::WaitKind;
  // By index, not over a copy: a resumed routine may start others, which wait for a later phase.
  const std::size_t count = routines.size();
  for (std::size_t i = 0; i < count; ++i) {
    detail::RoutineState& routine = *routines[i];
    if (routine.Done() || routine.running) continue;
    bool due = false;
    const bool nextFrame = frameCount >= routine.frameMark;
    switch (phase) {
      case FramePhase::Fixed:
        due = routine.wait == WaitKind::FixedTick && fixedTickCount >= routine.frameMark;
        break;
      case FramePhase::EndOfFrame:
        due = routine.wait == WaitKind::EndOfFrame && frameCount >= routine.frameMark;
        break;
      case FramePhase::Update:
        switch (routine.wait) {
          case WaitKind::NextFrame: due = nextFrame; break;
          case WaitKind::Seconds: due = nextFrame && time + 1e-9 >= routine.until; break;
          case WaitKind::RealSeconds: due = nextFrame && unscaledTime + 1e-9 >= routine.until; break;
          case WaitKind::Until:
          case WaitKind::While:
            if (!nextFrame) break;
            try {
              due = routine.predicate() == (routine.wait == WaitKind::Until);
            } catch (...) {
              routine.error = std::current_exception();
              routine.status = RoutineStatus::Failed;
              Log::Unhandled(routine.error);
              FinishRoutine(std::shared_ptr<detail::RoutineState>(routines[i]));
            }
            break;
          default: break;
        }
        break;
      default: break;
    }
    if (due) ResumeRoutine(routine);  // the list keeps it alive until the phase ends
  }
  std::erase_if(routines, [](const auto& routine) { return routine->Done(); });
}

}  // namespace engine
