// The routines one engine runs, and the queues that file each suspended one by the phase that can
// end its wait.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Clock.h"
#include "engine/Component.h"
#include "engine/Routine.h"

namespace engine {

struct RoutineQueues {
  explicit RoutineQueues(const Clock& clock) : clock(clock) {}

  /// The frame counts and phase that filing reads.
  const Clock& clock;
  // Owned here, and each suspended one is also filed in the queue of the phase that can end its
  // wait, so a pass touches only the routines it may resume. A queue holds plain pointers; a filed
  // routine stays in `routines` until its queue has let it go.
  std::vector<std::shared_ptr<detail::RoutineState>> routines;
  std::vector<detail::RoutineState*> fixedTickQueue, updateQueue, endOfFrameQueue, routineBatch;
  std::size_t finishedRoutines = 0;  // ended ones still in `routines`

  RoutineHandle StartRoutine(Component& owner, Routine routine, detail::RoutineState* waiter = nullptr);
  void ResumeRoutine(detail::RoutineState& routine);
  void ResumeRoutines(FramePhase phase);
  /// Files a suspended routine in the queue of the phase that can end its wait.
  void FileRoutine(detail::RoutineState& routine);
  /// Lets go of ended routines, once enough have ended to be worth a pass over the list.
  void CompactRoutines();
  void StopRoutine(const std::shared_ptr<detail::RoutineState>& routine);
  void StopRoutinesOf(Component& owner);
  void FinishRoutine(const std::shared_ptr<detail::RoutineState>& routine);
  /// Drops every routine and queue entry, for the engine's teardown.
  void Clear();
};

/// The current engine's routines; raises a null-reference error when there is no engine.
RoutineQueues& CurrentRoutines();

}  // namespace engine
