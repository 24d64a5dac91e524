// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
#include "engine/WorkerPool.h"

#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "EngineFixture.h"
#include "engine/App.h"
#include "engine/Errors.h"
#include "engine/MainThread.h"
#include "engine/Scene.h"
#include "engine/WebRequest.h"

using namespace engine;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

/// Counts the frames it lives in when they go, whether they ended or were destroyed.
struct Witness {
  std::atomic<int>& gone;
  ~Witness() { ++gone; }
};

Task Sleeper(std::chrono::milliseconds delay, std::atomic<int>& gone, std::atomic<int>& resumed) {
  Witness witness{gone};
  co_await WorkerPool::Delay(delay);
  ++resumed;
}

Task Awaiting(Task inner, std::atomic<int>& gone, std::atomic<int>& resumed) {
  Witness witness{gone};
  co_await inner;
  ++resumed;
}

template <class Predicate>
bool WaitFor(
    Predicate done, const std::function<void()>& between = [] {}) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    between();
  }
  return done();
}

std::size_t ThreadCount() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

class WorkerPoolTest : public testing_support::EngineTest {};

TEST_F(WorkerPoolTest, RunsJobsOffTheMainThreadAndLogsAnErrorThatEscapesOne) {
  std::atomic<int> ran{0}, onMain{0};
  for (int i = 0; i < 200; ++i)
    Engine().Workers().Run([&] {
      if (MainThread::IsCurrent()) ++onMain;
      ++ran;
    });
  Engine().Workers().Run([] { throw Error("job failed"); });
  EXPECT_TRUE(WaitFor([&] { return ran == 200 && !log.OfType(LogType::Exception).empty(); }, [&] { Step(); }));
  EXPECT_EQ(onMain, 0);
  EXPECT_THAT(log.OfType(LogType::Exception), ElementsAre(testing::HasSubstr("job failed")));
}

Task NoteAfterDelay(std::function<void(std::string)> note, std::promise<std::thread::id>& resumedOn) {
  co_await WorkerPool::Delay(0ms);
  note("resumed");
  resumedOn.set_value(std::this_thread::get_id());
}

TEST_F(WorkerPoolTest, ADelayAwaitedInAJobResumesOnAPoolThreadOnlyAfterTheJobReturned) {
  std::mutex mutex;
  std::vector<std::string> order;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    order.push_back(std::move(what));
  };
  std::promise<std::thread::id> resumedOn;
  Engine().Workers().Run([&] {
    NoteAfterDelay(note, resumedOn);
    std::this_thread::sleep_for(20ms);  // a zero delay would be due long before the job returns
    note("job returned");
  });
  auto future = resumedOn.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
  std::lock_guard lock(mutex);
  EXPECT_THAT(order, ElementsAre("job returned", "resumed"));
}

TEST_F(WorkerPoolTest, ShutdownFinishesRunningJobsAndDropsQueuedOnesAndWaitingTasksUnresumed) {
  std::atomic<int> gone{0}, resumed{0};
  // Waiting on the main thread, one task awaiting another.
  Awaiting(Sleeper(1h, gone, resumed), gone, resumed);
  // Waiting after a pool job.
  Engine().Workers().Run([&] { Sleeper(1h, gone, resumed); });
  // Due already, its resumption posted to the main thread but no frame run since.
  Sleeper(1ms, gone, resumed);
  std::this_thread::sleep_for(200ms);
  auto request = WebRequest::Get(Uri((dir.Path() / "absent").string()).AbsoluteUri());
  request->SendWebRequest();

  std::atomic<int> started{0}, finished{0};
  auto token = std::make_shared<int>(0);
  constexpr int kJobs = 64;
  for (int i = 0; i < kJobs; ++i)
    Engine().Workers().Run([&, token] {
      ++started;
      std::this_thread::sleep_for(20ms);
      ++finished;
    });
  ASSERT_TRUE(WaitFor([&] { return started > 0; }));

  Engine().Shutdown();
  EXPECT_EQ(finished.load(), started.load());
  EXPECT_LT(started, kJobs);
  EXPECT_EQ(token.use_count(), 1) << "dropped jobs keep their captures";
  EXPECT_EQ(gone, 3) << "the task that was due waits in the main thread's queue";
  MainThread::RunPosted();  // whoever runs that queue now, the task is not resumed
  EXPECT_EQ(gone, 4);
  EXPECT_EQ(resumed, 0);

  // Stopped: a job is dropped, a delay raises in its task; nothing resumes at a later frame.
  Engine().Workers().Run([&, token] { ++started; });
  EXPECT_EQ(token.use_count(), 1);
  std::atomic<int> lateGone{0}, lateResumed{0};
  const Task late = Sleeper(1ms, lateGone, lateResumed);
  EXPECT_TRUE(late.IsFaulted());
  EXPECT_THROW(std::rethrow_exception(late.Error()), Error);
  const int startedAtShutdown = started;
  std::this_thread::sleep_for(20ms);
  Step(3);
  EXPECT_EQ(started, startedAtShutdown);
  EXPECT_EQ(resumed + lateResumed, 0);
  EXPECT_FALSE(request->IsDone());
  engine_.reset();
  EXPECT_EQ(gone, 4);
}

TEST(WorkerPoolEngineTest, NoThreadOutlivesTheEngine) {
  // A thread started and joined first, so that helpers a sanitizer starts with the first thread
  // (ThreadSanitizer's background thread) are counted before as well as after.
  std::thread([] {}).join();
  const std::size_t before = ThreadCount();
  {
    testing_support::TempDir dir;
    EngineConfig config;
    config.appFolder = dir.Path();
    engine::Engine engine(config);
    SceneManager::AddToBuild("Boot", {});
    engine.Boot();
    std::filesystem::create_directories(App::PersistentDataPath());
    const auto file = App::PersistentDataPath() / "body.txt";
    std::ofstream(file) << "through the pool";

    auto request = WebRequest::Get(Uri(file.string()).AbsoluteUri());
    request->SendWebRequest();
    std::atomic<int> gone{0}, resumed{0};
    Sleeper(1h, gone, resumed);
    std::atomic<bool> ran{false};
    engine.Workers().Run([&] { ran = true; });
    ASSERT_TRUE(WaitFor([&] { return request->IsDone() && ran; }, [&] { engine.Step(0.1f); }));
    EXPECT_EQ(request->Text(), "through the pool");
    EXPECT_GT(ThreadCount(), before);
  }
  // A joined thread may stay listed for a moment after the join returns. Under user-mode emulation
  // the emulator's own helper threads are listed too, and one may have ended meanwhile.
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; })) << ThreadCount() << " threads, " << before << " before";
}

}  // namespace
