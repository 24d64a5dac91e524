// Threaded: work posted from another thread to the main thread's queue
#include "engine/Routine.h"

#include <gmock/gmock.h>

#include <memory>
#include <thread>
#include <utility>

#include "EngineFixture.h"
#include "engine/MainThread.h"
#include "engine/SceneObject.h"
#include "engine/Task.h"
#include "engine/Time.h"

using namespace engine;
using testing::ElementsAre;
using testing_support::EngineTest;

namespace {

// Has no behaviour of its own; the tests need a component only as something to start routines on.
struct Host : ComponentOf<Host> {};

/// Counts its own destruction, to see that a stopped routine's locals are released.
struct Sentinel {
  // Points at a counter outside the coroutine frame, because it is read after that frame is gone.
  // A copy or temporary of a Sentinel would add a count of its own.
  int* destroyed;
  ~Sentinel() { ++*destroyed; }
};

class RoutineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    host = &SceneObject::Create("host").AddComponent<Host>();
  }
  // Not owned: the component belongs to its scene object. GoogleTest builds a new fixture for each
  // test, so SetUp fills this in anew.
  Host* host = nullptr;
};

// The text and the awaitable come in by value, so they live in the coroutine frame as long as the
// wait does. The vector is only referenced and has to outlive the routine.
Routine Record(std::vector<std::string>& out, std::string what, auto awaitable) {
  co_await std::move(awaitable);
  out.push_back(std::move(what));
}

TEST_F(RoutineTest, EachWaitEndsWhenItsConditionHolds) {
  std::vector<std::string> out;
  bool flag = false;
  // Half speed tells the two clocks apart: each 0.1 s step adds 0.1 s of real time but only 0.05 s
  // of scaled time.
  Time::SetTimeScale(0.5f);
  host->StartRoutine(Record(out, "frame", WaitForNextFrame()));
  host->StartRoutine(Record(out, "scaled 0.1s", WaitForSeconds(0.1f)));  // 0.2 s of real time
  host->StartRoutine(Record(out, "real 0.1s", WaitForRealSeconds(0.1f)));
  host->StartRoutine(Record(out, "until", WaitUntil([&] { return flag; })));
  host->StartRoutine(Record(out, "while", WaitWhile([&] { return !flag; })));
  EXPECT_TRUE(out.empty()) << "nothing resumes before the next frame";

  // Scaled time now stands at 0.05 s of the 0.1 s asked for and the flag is still false, so three
  // of the five routines go on waiting.
  Step(1, 0.1f);
  EXPECT_THAT(out, ElementsAre("frame", "real 0.1s"));
  // One write releases both conditions: the one given to WaitUntil turns true and the one given to
  // WaitWhile turns false. Routines released in the same frame resume in the order they were
  // started.
  flag = true;
  Step(1, 0.1f);
  EXPECT_THAT(out, ElementsAre("frame", "real 0.1s", "scaled 0.1s", "until", "while"));
}

TEST_F(RoutineTest, ATimedWaitEndsOnTheFrameThatReachesItUpToRounding) {
  // In floats, three frames of 1/80 s come to a hair (under 1e-9 s) less than 0.0375 s, and three
  // of 0.1 s to 7e-9 s less than 0.3 s: each wait still ends on its third frame.
  std::vector<std::string> out;
  host->StartRoutine(Record(out, "scaled", WaitForSeconds(0.0375f)));
  host->StartRoutine(Record(out, "real", WaitForRealSeconds(0.0375f)));
  Step(2, 1.0f / 80);
  EXPECT_TRUE(out.empty());
  Step(1, 1.0f / 80);
  EXPECT_THAT(out, ElementsAre("scaled", "real"));

  out.clear();
  // Started when three frames have already passed, so the 0.3 s must be counted from here and not
  // from the beginning of the test.
  host->StartRoutine(Record(out, "tenths", WaitForSeconds(0.3f)));
  Step(3, 0.1f);
  EXPECT_THAT(out, ElementsAre("tenths"));
}

Routine Child(std::vector<std::string>& out) {
  out.push_back("child begins");
  co_await WaitForNextFrame();
  out.push_back("child ends");
}

Routine Parent(std::vector<std::string>& out) {
  out.push_back("parent begins");
  // Awaiting a Routine starts it: the child runs to its first wait inside this expression, and the
  // parent goes on in the same frame in which the child finishes.
  co_await Child(out);
  out.push_back("parent resumes");
}

Routine Immediate(std::vector<std::string>& out) {
  out.push_back("immediate");
  // Needed to make the function a coroutine, as nothing else in the body does.
  co_return;
}

Routine AwaitsImmediate(std::vector<std::string>& out) {
  co_await Immediate(out);
  out.push_back("after immediate");
}

TEST_F(RoutineTest, ARoutineAwaitsAnotherRoutine) {
  std::vector<std::string> out;
  // StartRoutine runs the body up to its first suspension before it returns, here through the
  // parent and into the child, so two entries exist before any frame.
  auto parent = host->StartRoutine(Parent(out));
  EXPECT_THAT(out, ElementsAre("parent begins", "child begins"));
  Step();
  EXPECT_THAT(out, ElementsAre("parent begins", "child begins", "child ends", "parent resumes"));
  EXPECT_EQ(parent.Status(), RoutineStatus::Succeeded);

  out.clear();
  host->StartRoutine(AwaitsImmediate(out));
  EXPECT_THAT(out, ElementsAre("immediate", "after immediate")) << "a child that ends at once does not suspend";
}

// Waits through its handle on a routine started elsewhere, unlike Parent, which starts the one it
// awaits.
Routine WaitsFor(RoutineHandle other, std::vector<std::string>& out) {
  co_await other;
  out.push_back("other done");
}

// Has no way out of its loop, so the sentinel's count goes up only when the suspended frame itself
// is destroyed.
Routine Forever(int* destroyed) {
  Sentinel sentinel{destroyed};
  while (true) co_await WaitForNextFrame();
}

// Even unnamed, the parameter is copied into the coroutine frame, so the pointer's use count shows
// whether that frame still exists.
Routine Holds(std::shared_ptr<int> /*held*/) { co_await WaitForNextFrame(); }

TEST_F(RoutineTest, ARoutineNeverStartedReleasesWhatItWasGiven) {
  const auto held = std::make_shared<int>(0);
  {
    // Not handed to StartRoutine, so the Routine object still owns the frame: the count is 2, for
    // held and the frame's copy, and falls to 1 when the scope closes.
    const Routine never = Holds(held);
    EXPECT_EQ(held.use_count(), 2);
  }
  EXPECT_EQ(held.use_count(), 1);
}

TEST_F(RoutineTest, DestroyingTheOwnerEndsItsRoutinesAndReleasesTheirFrames) {
  std::vector<std::string> out;
  int destroyed = 0;
  auto& doomed = SceneObject::Create("doomed").AddComponent<Host>();
  auto forever = doomed.StartRoutine(Forever(&destroyed));
  host->StartRoutine(WaitsFor(forever, out));
  Step(3);
  EXPECT_EQ(destroyed, 0);
  // The waiter belongs to host and so survives this. It is resumed during the call, which is why
  // out is checked without another Step.
  DestroyImmediate(doomed.Owner());
  EXPECT_EQ(forever.Status(), RoutineStatus::Stopped);
  EXPECT_EQ(destroyed, 1);
  EXPECT_THAT(out, ElementsAre("other done")) << "a waiter resumes however the awaited routine ended";
}

TEST_F(RoutineTest, AWaitForTheNextFrameStartedInAPerFrameCallbackEndsInTheNextFrame) {
  struct StartsInUpdate : ComponentOf<StartsInUpdate> {
    std::vector<std::int64_t>* resumedAt = nullptr;
    bool started = false;
    static Routine WaitAFrame(std::vector<std::int64_t>& at) {
      co_await WaitForNextFrame();
      at.push_back(Time::FrameCount());
    }
    void Update() override {
      // exchange hands back the old value, so the first Update passes and later ones return;
      // otherwise each frame would start another routine and add entries.
      if (std::exchange(started, true)) return;
      // Goes in before the routine starts, making frames[0] the starting frame and frames[1] the
      // resuming one. A wait served later in the same frame would leave the two equal.
      resumedAt->push_back(Time::FrameCount());
      StartRoutine(WaitAFrame(*resumedAt));
    }
  };
  std::vector<std::int64_t> frames;
  SceneObject::Create("starter").AddComponent<StartsInUpdate>().resumedAt = &frames;
  Step(3);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], frames[0] + 1);
}

TEST_F(RoutineTest, RoutinesThatEndedLeaveTheirOwnerStillStoppingTheOnesThatRun) {
  std::vector<std::string> out;
  int destroyed = 0;
  // suspend_never does not suspend, so this one has succeeded before StartRoutine returns. Ended
  // routines thus sit before and between the endless ones; stopping must reach both of those and
  // leave the status of the finished ones alone.
  auto atOnce = host->StartRoutine(Record(out, "at once", std::suspend_never{}));
  auto first = host->StartRoutine(Forever(&destroyed));
  auto oneFrame = host->StartRoutine(Record(out, "one frame", WaitForNextFrame()));
  auto second = host->StartRoutine(Forever(&destroyed));
  Step(2);
  EXPECT_THAT(out, ElementsAre("at once", "one frame"));
  host->StopAllRoutines();
  EXPECT_EQ(first.Status(), RoutineStatus::Stopped);
  EXPECT_EQ(second.Status(), RoutineStatus::Stopped);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(atOnce.Status(), RoutineStatus::Succeeded);
  EXPECT_EQ(oneFrame.Status(), RoutineStatus::Succeeded);
}

TEST_F(RoutineTest, DeactivatingTheObjectStopsRoutinesButDisablingTheComponentDoesNot) {
  int destroyed = 0;
  auto kept = host->StartRoutine(Forever(&destroyed));
  host->SetEnabled(false);
  Step();
  EXPECT_EQ(kept.Status(), RoutineStatus::Running);
  // Takes effect within the call: status and count are checked without another Step.
  host->Owner().SetActive(false);
  EXPECT_EQ(kept.Status(), RoutineStatus::Stopped);
  EXPECT_EQ(destroyed, 1);
  // The caller still gets a handle, already Stopped, and the refusal is logged as an error rather
  // than thrown.
  auto refused = host->StartRoutine(Forever(&destroyed));
  EXPECT_EQ(refused.Status(), RoutineStatus::Stopped);
  EXPECT_THAT(log.OfType(LogType::Error), ElementsAre(testing::HasSubstr("inactive")));
}

Routine StopsItself(Host& self, int* destroyed) {
  Sentinel sentinel{destroyed};
  // The body is still executing on its own frame here, so that frame cannot be freed until the
  // routine gives up control at the co_await below. The count of 1 right after StartRoutine shows
  // that no later frame is needed for it.
  self.StopAllRoutines();
  co_await WaitForNextFrame();
  ADD_FAILURE() << "a stopped routine must not resume";
}

TEST_F(RoutineTest, ARoutineCanStopItselfWhileRunning) {
  int destroyed = 0;
  auto handle = host->StartRoutine(StopsItself(*host, &destroyed));
  EXPECT_EQ(handle.Status(), RoutineStatus::Stopped);
  EXPECT_EQ(destroyed, 1);
  // Gives a routine wrongly left waiting the chance to resume and reach its ADD_FAILURE.
  Step(2);
}

Routine Fails() {
  co_await WaitForNextFrame();
  // Thrown after a wait, so the error arises while a frame is being stepped. It does not leave
  // Step: the handle keeps it and the log reports it.
  throw ArgumentOutOfRangeError("index");
}

TEST_F(RoutineTest, AnEscapingErrorIsLoggedAsUnhandledAndEndsTheRoutine) {
  auto handle = host->StartRoutine(Fails());
  Step();
  EXPECT_EQ(handle.Status(), RoutineStatus::Failed);
  ASSERT_NE(handle.Error(), nullptr);
  EXPECT_THAT(
      log.OfType(LogType::Exception),
      ElementsAre(
          "ArgumentOutOfRangeError: Specified argument was out of the range of valid values. (Parameter 'index')"));
}

Task Eager(std::vector<std::string>& out, bool fail) {
  out.push_back("task ran");
  if (fail) throw NullReferenceError();
  co_return;
}

Task AwaitsFailure(std::vector<std::string>& out) {
  try {
    // The task has already failed when it is awaited. The await throws its error here, where it
    // can be caught, so the outer task completes successfully.
    co_await Eager(out, true);
  } catch (const NullReferenceError&) {
    out.push_back("caught");
  }
}

TEST_F(RoutineTest, ATaskRunsEagerlyAndItsFailureSurfacesOnTheMainThreadLater) {
  std::vector<std::string> out;
  Task ok = Eager(out, false);
  EXPECT_TRUE(ok.IsCompletedSuccessfully());
  Task failed = Eager(out, true);
  EXPECT_TRUE(failed.IsFaulted());
  EXPECT_THAT(out, ElementsAre("task ran", "task ran"));
  EXPECT_TRUE(log.entries.empty()) << "the failure is not raised inside the call";
  // The failed task is still in scope, so the report comes with the next frame and does not wait
  // for the task object to be destroyed.
  Step();
  EXPECT_THAT(log.OfType(LogType::Exception),
              ElementsAre("NullReferenceError: Object reference not set to an instance of an object."));

  out.clear();
  Task awaited = AwaitsFailure(out);
  EXPECT_THAT(out, ElementsAre("task ran", "caught"));
  EXPECT_TRUE(awaited.IsCompletedSuccessfully());
}

TEST_F(RoutineTest, WorkPostedFromAnotherThreadRunsOnTheMainThreadAtTheNextFrame) {
  const auto mainId = std::this_thread::get_id();
  std::thread::id ranOn;
  std::vector<std::string> order;
  // Starts as the wrong answer, so the check below also fails if the worker does not set it.
  bool workerIsMain = true;
  // Joining at once means that the posts and the warning are all made before the checks, and that
  // the shared locals are read without a data race.
  std::thread([&] {
    workerIsMain = MainThread::IsCurrent();
    MainThread::Post([&] { ranOn = std::this_thread::get_id(); });
    // Sits between the two others to show that a throwing item is logged and does not keep later
    // ones from running.
    MainThread::Post([] { throw Error("posted work failed"); });
    MainThread::Post([&] { order.push_back("after the failure"); });
    Log::Warning("from a worker");
  }).join();
  EXPECT_FALSE(workerIsMain);
  EXPECT_TRUE(log.entries.empty());
  Step();
  EXPECT_EQ(ranOn, mainId);
  EXPECT_THAT(order, ElementsAre("after the failure"));
  EXPECT_THAT(log.OfType(LogType::Warning), ElementsAre("from a worker"));
  EXPECT_THAT(log.OfType(LogType::Exception), ElementsAre(testing::HasSubstr("posted work failed")));
}

}  // namespace

namespace {

Routine EndsAfterTicks(int ticks) {
  for (int i = 0; i < ticks; ++i) co_await WaitForFixedTick();
}

Routine RecordsEachTick(std::vector<int>& out, int id) {
  for (;;) {
    // Records before it waits, so the first entry appears already inside StartRoutine; the test
    // clears it before counting ticks.
    out.push_back(id);
    co_await WaitForFixedTick();
  }
}

}  // namespace

// Hundreds of routines ending on different ticks make the scheduler drop ended ones while others
// wait: the waiting ones must keep resuming, once per tick, in the order they were started.
TEST_F(RoutineTest, RoutinesEndingAroundLiveOnesLeaveThemResumingInStartOrder) {
  std::vector<int> out;
  std::vector<RoutineHandle> short_lived;
  host->StartRoutine(RecordsEachTick(out, 1));
  // Lifetimes run from 1 to 7 ticks: i = 0 gives 1, i = 6 gives 7, i = 7 gives 1 again. So 42 or
  // 43 routines end on each of the first seven ticks, and the last three ticks have just the two
  // recorders.
  for (int i = 0; i < 300; ++i) short_lived.push_back(host->StartRoutine(EndsAfterTicks(1 + i % 7)));
  host->StartRoutine(RecordsEachTick(out, 2));
  out.clear();
  Step(10, 0.02f);
  for (const auto& handle : short_lived) EXPECT_EQ(handle.Status(), RoutineStatus::Succeeded);
  std::vector<int> expected;
  for (int tick = 0; tick < 10; ++tick) expected.insert(expected.end(), {1, 2});
  EXPECT_EQ(out, expected);
}

// A condition may end its own routine, here by destroying the routine's owner while it is tested.
TEST_F(RoutineTest, AConditionThatEndsItsOwnRoutineReleasesItAtOnce) {
  int destroyed = 0;
  std::vector<std::string> out;
  auto& doomed = SceneObject::Create("doomed").AddComponent<Host>();
  // Built in place by make_shared, as a temporary Sentinel would count its own destruction too.
  auto sentinel = std::make_shared<Sentinel>(&destroyed);
  WaitUntil condition([&doomed, sentinel] {
    // Runs while the routine is testing this very condition, so the lambda and its captures have
    // to last until it returns. Returning true would normally end the wait, yet the stopped
    // routine must not resume.
    DestroyImmediate(doomed.Owner());
    return true;
  });
  // Drops the test's own share, so that the count reaches 1 only once the condition has been
  // released.
  sentinel.reset();
  auto handle = doomed.StartRoutine(Record(out, "resumed", std::move(condition)));
  Step();
  EXPECT_EQ(handle.Status(), RoutineStatus::Stopped);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(destroyed, 1) << "the condition and what it holds go with the routine";
}

namespace {

Routine WaitsForWakeUp(RoutineWaker& waker, std::vector<std::string>& out) {
  co_await waker.Wait();
  out.push_back("woken");
}

TEST_F(RoutineTest, AWaitForTheFixedTickFromInsideATickEndsAtTheNextTick) {
  struct Ticker : ComponentOf<Ticker> {
    std::vector<std::int64_t>* ticks = nullptr;
    void FixedUpdate() override {
      if (started) return;
      started = true;
      StartRoutine(Wait());
    }
    Routine Wait() {
      // StartRoutine runs this inside FixedUpdate, so the first entry is the tick in progress.
      ticks->push_back(Time::FixedTickCount());
      co_await WaitForFixedTick();
      ticks->push_back(Time::FixedTickCount());
    }
    bool started = false;
  };
  std::vector<std::int64_t> ticks;
  SceneObject::Create("ticker").AddComponent<Ticker>().ticks = &ticks;
  // Had the wait lasted until the next frame, only one entry would exist after this single Step.
  Step(1, 0.05f);  // two fixed ticks in one frame
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[1], ticks[0] + 1);
}

}  // namespace

// A waker's routine resumes inside WakeUp and never on its own; one that was stopped stays so.
TEST_F(RoutineTest, AWokenRoutineResumesInsideTheCallAndOnlyThen) {
  std::vector<std::string> out;
  RoutineWaker waker, stoppedWaker;
  auto handle = host->StartRoutine(WaitsForWakeUp(waker, out));
  auto& doomed = SceneObject::Create("doomed").AddComponent<Host>();
  doomed.StartRoutine(WaitsForWakeUp(stoppedWaker, out));
  Step(5, 0.02f);
  EXPECT_TRUE(out.empty());
  // The result tells whether a routine was waiting, so a second call, with the wait over, returns
  // false.
  EXPECT_TRUE(waker.WakeUp());
  EXPECT_THAT(out, ElementsAre("woken"));
  EXPECT_EQ(handle.Status(), RoutineStatus::Succeeded);
  EXPECT_FALSE(waker.WakeUp()) << "nothing waits any more";
  // Ends the second routine in the middle of its wait; its waker must then find nothing to resume.
  DestroyImmediate(doomed.Owner());
  EXPECT_FALSE(stoppedWaker.WakeUp());
  EXPECT_THAT(out, ElementsAre("woken"));
}
