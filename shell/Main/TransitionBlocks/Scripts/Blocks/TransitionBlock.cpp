#include "Main/TransitionBlocks/Scripts/Blocks/TransitionBlock.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/Engine.h"
#include "engine/Random.h"
#include "engine/SceneObject.h"
#include "engine/Session.h"
#include "engine/Time.h"

void TransitionBlock::Awake() {
  _transform = &GetTransform();  // before any routine can run, even one started ahead of Start
  if (!Owner().GetComponent<engine::SpriteRenderer>()) Owner().AddComponent<engine::SpriteRenderer>();
}

void TransitionBlock::Start() {
  _spriteRenderer = Owner().GetComponent<engine::SpriteRenderer>();
  _originalScale = _transform->LocalScale();
  _originalPosition = _transform->LocalPosition();
  _originalRotation = _transform->LocalEulerAngles().z;
  // The largest float forces the first write of every property.
  constexpr float unwritten = std::numeric_limits<float>::max();
  _previousXScale = _previousYScale = unwritten;
  _previousXPosition = _previousYPosition = unwritten;
  _previousRotation = _previousAlpha = unwritten;
  AnimationUpdate(_transitionType == TransitionType::In ? 1.0f : 0.0f);
}

void TransitionBlock::StartTransition() {
  if (_skipEveryXBlockUpdates == 1) {
    StartRoutine(Transition());
  } else {
    StartRoutine(SkippingTransition());
  }
}

// Every run after its first pass is advanced by one loop over all running blocks, in each fixed
// tick after the routines: a grid has thousands of blocks, and resuming a routine per block per
// tick costs more than the block's own update. The routine still owns its run: it does the first
// pass, waits, and applies the end state when the loop wakes it; stopping it (destroying or
// deactivating the block) takes the run out of the loop.
class TransitionBlock::Runs {
 public:
  /// A run's place in the loop, held in the frame of the routine that owns the run.
  class Ticket {
   public:
    Ticket(TransitionBlock& block, const RunState& run) : runs_(&Runs::Current()) { runs_->Add(block, run, *this); }
    ~Ticket() {
      if (runs_ != nullptr) runs_->Remove(*this);
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    /// Waits until the loop has found the run at its end.
    engine::RoutineWaker::Awaiter Ended() noexcept { return waker_.Wait(); }

   private:
    friend class Runs;
    Runs* runs_;
    std::size_t index_ = 0;
    engine::RoutineWaker waker_;
  };

 private:
  struct Entry {
    TransitionBlock* block;  // null once the run has left the loop
    RunState run;
    std::int64_t fromTick;  // started in this fixed tick: its next pass is due in the next one
    Ticket* ticket;
  };

  // Never destroyed: routines of an engine that outlives static destruction may still hold tickets.
  static Runs& Current() {
    static Runs* const runs = new Runs;
    if (runs->session_ != engine::Session::Id()) {
      // A new engine: whatever an earlier one left has gone with its routines.
      runs->entries_.clear();
      runs->left_ = 0;
      runs->hook_ = engine::Engine::Current().AddFixedTickHook([] { runs->Tick(); });
      runs->session_ = engine::Session::Id();
    }
    return *runs;
  }

  void Add(TransitionBlock& block, const RunState& run, Ticket& ticket) {
    ticket.index_ = entries_.size();
    entries_.push_back(Entry{&block, run, engine::Time::FixedTickCount(), &ticket});
  }

  void Remove(Ticket& ticket) {
    if (ticket.index_ >= entries_.size() || entries_[ticket.index_].ticket != &ticket) return;
    Entry& entry = entries_[ticket.index_];
    entry.block = nullptr;
    entry.ticket = nullptr;
    ++left_;
  }

  void Tick() {
    const std::int64_t tick = engine::Time::FixedTickCount();
    const float deltaTime = engine::Time::DeltaTime();
    // By index: a routine woken here may start runs, which join the end of the list.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      if (entry.block == nullptr || entry.fromTick >= tick) continue;
      if (entry.block->Pass(entry.run, deltaTime)) continue;
      Ticket& ticket = *entry.ticket;
      entry.block = nullptr;
      entry.ticket = nullptr;
      ++left_;
      ticket.runs_ = nullptr;
      ticket.waker_.WakeUp();  // the routine ends inside, and its frame with the ticket
    }
    Compact();
  }

  /// Drops the runs that have left, once they are many.
  void Compact() {
    if (left_ < 64 || left_ * 2 < entries_.size()) return;
    std::size_t kept = 0;
    for (Entry& entry : entries_) {
      if (entry.block == nullptr) continue;
      entry.ticket->index_ = kept;
      entries_[kept++] = entry;
    }
    entries_.resize(kept);
    left_ = 0;
  }

  std::vector<Entry> entries_;
  std::size_t left_ = 0;  // entries of runs that have left the loop
  std::uint64_t session_ = 0;
  engine::Connection hook_;
};

engine::Routine TransitionBlock::Transition() { return Play(false); }

engine::Routine TransitionBlock::SkippingTransition() { return Play(true); }

engine::Routine TransitionBlock::Play(bool skipping) {
  RunState run;
  run.skipping = skipping;
  if (skipping) {
    run.skipEvery = _skipEveryXBlockUpdates;
    // A random phase per block spreads the skipped ticks of a grid over different ticks.
    run.skipCounter = engine::Random::Range(0, run.skipEvery);
  }
  if (Pass(run, engine::Time::DeltaTime())) {
    Runs::Ticket ticket(*this, run);
    co_await ticket.Ended();
  }
  AnimationUpdate(_transitionType == TransitionType::Out ? 1.0f : 0.0f);
}

bool TransitionBlock::Pass(RunState& run, float deltaTime) {
  if (!(run.timer < _animationTime)) return false;
  if (!run.skipping || run.skipCounter < run.skipEvery) {
    const float percent = run.timer / _animationTime;
    AnimationUpdate(_transitionType == TransitionType::Out ? percent : 1.0f - percent);
    if (run.skipping) ++run.skipCounter;
  } else {
    run.skipCounter = 1;
  }
  run.timer += deltaTime;
  return true;
}

void TransitionBlock::AnimationUpdate(float percent) {
  if (_useScale) UpdateScale(percent);
  if (_usePosition) UpdatePosition(percent);
  if (_useRotation) UpdateRotation(percent);
  if (_useAlpha) UpdateAlpha(percent);
}

bool TransitionBlock::CheckFloatEquality(float left, float right) {
  return engine::Mathf::Abs(left - right) < engine::Mathf::Epsilon;
}

void TransitionBlock::UpdateScale(float percent) {
  const float sx = _originalScale.x * _xScaleOverTime.Evaluate(percent);
  const float sy = _originalScale.y * _yScaleOverTime.Evaluate(percent);
  if (CheckFloatEquality(sx, _previousXScale) && CheckFloatEquality(sy, _previousYScale)) return;
  _transform->SetLocalScale({sx, sy, _originalScale.z});
  _previousXScale = sx;
  _previousYScale = sy;
}

void TransitionBlock::UpdatePosition(float percent) {
  const float px = _originalPosition.x + _xPositionOverTime.Evaluate(percent) * _originalScale.x;
  const float py = _originalPosition.y + _yPositionOverTime.Evaluate(percent) * _originalScale.y;
  if (CheckFloatEquality(px, _previousXPosition) && CheckFloatEquality(py, _previousYPosition)) return;
  _transform->SetLocalPosition({px, py, _originalPosition.z});
  _previousXPosition = px;
  _previousYPosition = py;
}

void TransitionBlock::UpdateRotation(float percent) {
  const float r = _originalRotation + _rotationOverTime.Evaluate(percent) * 360.0f;
  if (CheckFloatEquality(r, _previousRotation)) return;
  _transform->SetLocalEulerAngles({0.0f, 0.0f, r});
  _previousRotation = r;
}

void TransitionBlock::UpdateAlpha(float percent) {
  const float a = _alphaOverTime.Evaluate(percent);
  if (CheckFloatEquality(a, _previousAlpha)) return;
  // The renderer can only be missing if it was removed after the block woke.
  if (!_spriteRenderer) return;
  engine::Color color = _spriteRenderer->color;
  color.a = a;
  _spriteRenderer->color = color;
  _previousAlpha = a;
}
