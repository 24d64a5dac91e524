#include "engine/Routine.h"

#include <algorithm>

#include "Clock.h"
#include "RoutineQueues.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"

namespace engine {

namespace {
// Frame times and waits are floats, summed in double: three frames of 0.1 s come to 7e-9 s less
// than a wait of 0.3 s. A microsecond of slack lets a wait end on the frame that reaches it.
constexpr double kWaitSlack = 1e-6;
}  // namespace

namespace detail {

RoutineState::~RoutineState() {
  if (frame) frame.destroy();
}

double WaitBase::ScaledTime() noexcept { return CurrentClock().time; }
double WaitBase::RealTime() noexcept { return CurrentClock().unscaledTime; }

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
  RoutineHandle started = CurrentRoutines().StartRoutine(*owner, std::move(routine), &parent);
  child = started.State();
  if (!child || child->Done()) {
    parent.wait = detail::WaitKind::None;
    return false;
  }
  return true;
}

void RoutineQueues::FileRoutine(detail::RoutineState& routine) {
  using detail::WaitKind;
  switch (routine.wait) {
    case WaitKind::FixedTick:
      routine.frameMark = clock.fixedTickCount + 1;
      fixedTickQueue.push_back(&routine);
      break;
    case WaitKind::EndOfFrame:
      // Waiting from the end of a frame means the end of the next one.
      routine.frameMark = clock.frameCount + (clock.phase == FramePhase::EndOfFrame ? 1 : 0);
      endOfFrameQueue.push_back(&routine);
      break;
    case WaitKind::NextFrame:
    case WaitKind::Seconds:
    case WaitKind::RealSeconds:
    case WaitKind::Until:
    case WaitKind::While: {
      // The frame whose per-frame step comes next: this one while in its fixed ticks, else the next.
      const bool beforeUpdate = clock.phase == FramePhase::Fixed || clock.phase == FramePhase::Posted;
      routine.frameMark = beforeUpdate ? clock.frameCount : clock.frameCount + 1;
      updateQueue.push_back(&routine);
      break;
    }
    default: return;  // waits on another routine, which resumes it when it ends
  }
  routine.filed = true;
}

// Takes the state by reference, so the per-tick path costs no reference counting; every caller
// keeps a shared owner of it alive across the call (the routine list, a local handle).
void RoutineQueues::ResumeRoutine(detail::RoutineState& routine) {
  // No owner check here: destroying or deactivating the owner stops its routines at once.
  if (routine.Done() || routine.running) return;
  routine.wait = detail::WaitKind::None;
  if (routine.predicate) routine.predicate = nullptr;
  routine.running = true;
  routine.frame.resume();
  routine.running = false;
  if (routine.stopRequested && routine.status == RoutineStatus::Running) routine.status = RoutineStatus::Stopped;
  if (routine.frame.done() && routine.status == RoutineStatus::Running) routine.status = RoutineStatus::Succeeded;
  if (routine.Done()) {
    FinishRoutine(routine.shared_from_this());
  } else {
    FileRoutine(routine);
  }
}

bool RoutineWaker::WakeUp() {
  const auto routine = std::exchange(waiting_, {}).lock();  // `this` may go while it resumes
  if (!routine || routine->Done() || routine->wait != detail::WaitKind::WakeUp) return false;
  CurrentRoutines().ResumeRoutine(*routine);
  return true;
}

RoutineHandle RoutineQueues::StartRoutine(Component& owner, Routine routine, detail::RoutineState* waiter) {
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

void RoutineQueues::FinishRoutine(const std::shared_ptr<detail::RoutineState>& routine) {
  if (routine->frame && !routine->running) {
    routine->frame.destroy();
    routine->frame = {};
  }
  ++finishedRoutines;
  routine->predicate = nullptr;  // whatever its condition holds goes now, not when the list is compacted
  // The owner lets go of it too, so that its record goes at the next compaction rather than with
  // the owner: a grid's blocks are destroyed thousands at once, long after their routines ended.
  if (Component* owner = routine->owner.Get()) {
    auto& owned = owner->routines_;
    const auto entry = std::find_if(owned.begin(), owned.end(), [&](const auto& weak) {
      return !weak.owner_before(routine) && !routine.owner_before(weak);
    });
    if (entry != owned.end()) owned.erase(entry);
  }
  auto waiters = std::move(routine->waiters);
  routine->waiters.clear();
  for (auto& weak : waiters)
    if (auto waiter = weak.lock(); waiter && waiter->wait == detail::WaitKind::Routine) ResumeRoutine(*waiter);
}

void RoutineQueues::StopRoutine(const std::shared_ptr<detail::RoutineState>& routine) {
  if (routine->Done()) return;
  if (routine->running) {
    routine->stopRequested = true;  // its frame goes once it has suspended
    return;
  }
  routine->status = RoutineStatus::Stopped;
  FinishRoutine(routine);
}

void RoutineQueues::StopRoutinesOf(Component& owner) {
  const auto owned = std::move(owner.routines_);
  owner.routines_.clear();
  for (const auto& weak : owned)
    if (auto routine = weak.lock()) StopRoutine(routine);
}

void RoutineQueues::ResumeRoutines(FramePhase phase) {
  using detail::WaitKind;
  auto& queue = phase == FramePhase::Fixed        ? fixedTickQueue
                : phase == FramePhase::EndOfFrame ? endOfFrameQueue
                                                  : updateQueue;
  // The pass works on what was filed before it began: a resumed routine files itself again in the
  // fresh queue, for a later pass, in the order of this one.
  auto& batch = routineBatch;  // kept between passes, so a pass allocates nothing
  batch.swap(queue);
  for (detail::RoutineState* entry : batch) {
    detail::RoutineState& routine = *entry;
    routine.filed = false;
    if (routine.Done()) continue;
    bool due = false;
    const bool nextFrame = clock.frameCount >= routine.frameMark;
    switch (routine.wait) {
      case WaitKind::FixedTick: due = clock.fixedTickCount >= routine.frameMark; break;
      case WaitKind::EndOfFrame:
      case WaitKind::NextFrame: due = nextFrame; break;
      case WaitKind::Seconds: due = nextFrame && clock.time + kWaitSlack >= routine.until; break;
      case WaitKind::RealSeconds: due = nextFrame && clock.unscaledTime + kWaitSlack >= routine.until; break;
      case WaitKind::Until:
      case WaitKind::While: {
        if (!nextFrame) break;
        // Held here while it runs: a condition may end its own routine, which drops the stored one.
        auto predicate = std::move(routine.predicate);
        try {
          due = predicate() == (routine.wait == WaitKind::Until);
        } catch (...) {
          routine.error = std::current_exception();
          routine.status = RoutineStatus::Failed;
          Log::Unhandled(routine.error);
          FinishRoutine(routine.shared_from_this());
          continue;
        }
        if (routine.Done()) continue;
        if (!due) routine.predicate = std::move(predicate);
        break;
      }
      default: break;
    }
    if (due && !routine.running) {
      ResumeRoutine(routine);  // files it again unless it ended
    } else {
      queue.push_back(&routine);
      routine.filed = true;
    }
  }
  batch.clear();
  CompactRoutines();
}

void RoutineQueues::Clear() {
  fixedTickQueue.clear();
  updateQueue.clear();
  endOfFrameQueue.clear();
  routines.clear();
}

void RoutineQueues::CompactRoutines() {
  // Ended routines cost a few bytes each until then (their frames went when they ended).
  if (finishedRoutines < 64 || finishedRoutines * 2 < routines.size()) return;
  finishedRoutines = 0;
  std::erase_if(routines, [&](const auto& routine) {
    if (!routine->Done()) return false;
    if (!routine->filed) return true;
    ++finishedRoutines;  // still filed: goes at a later compaction
    return false;
  });
}

}  // namespace engine
