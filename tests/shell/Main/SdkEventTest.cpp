// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
// Handler lists replaced by compare-and-store. This file includes nothing but the event header, so
// that the ThreadSanitizer stage of CI can build it on its own.
#include "Main/SdkEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Handler = SdkHandler<const std::string&>;

// Owns an event, as the SDK facade does, and so may fire and clear it.
struct Owner {
  SdkEvent<Owner, Handler> event;
  void Fire(const std::string& text) { event.Fire(text); }
  void Clear() { event.Clear(); }
};

std::vector<std::string> calls;
void First(const std::string& s) { calls.push_back("first:" + s); }
void Second(const std::string& s) { calls.push_back("second:" + s); }

class SdkEventTest : public ::testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
  Owner owner;
};

TEST_F(SdkEventTest, FiresInOrderOfSubscriptionAndRemovesTheLastOccurrence) {
  owner.Fire("nobody");  // no handlers: nothing happens
  owner.event.Add(&First);
  owner.event.Add(&Second);
  owner.event.Add(&First);
  owner.Fire("a");
  EXPECT_EQ(calls, (std::vector<std::string>{"first:a", "second:a", "first:a"}));

  calls.clear();
  owner.event.Remove(&First);  // the last of the two
  owner.Fire("b");
  EXPECT_EQ(calls, (std::vector<std::string>{"first:b", "second:b"}));

  owner.event.Remove(&Second);
  owner.event.Remove(&Second);  // not subscribed any more: nothing changes
  EXPECT_EQ(owner.event.HandlerCount(), 1u);
  owner.Clear();
  EXPECT_FALSE(owner.event.HasHandlers());
}

TEST_F(SdkEventTest, CallablesCompareByTheHandlerTheyWereAddedAs) {
  int hits = 0;
  const Handler counting([&hits](const std::string&) { ++hits; });
  const Handler lookalike([&hits](const std::string&) { ++hits; });
  owner.event.Add(counting);
  owner.event.Add(counting);
  owner.event.Remove(lookalike);  // a different handler, though it does the same
  owner.Fire("x");
  EXPECT_EQ(hits, 2);
  owner.event.Remove(counting);
  owner.Fire("x");
  EXPECT_EQ(hits, 3);
}

TEST_F(SdkEventTest, AFiringKeepsTheListItRead) {
  // A handler that unsubscribes the next one and subscribes another does not change this firing.
  static Owner* self = &owner;
  self = &owner;
  owner.event.Add(+[](const std::string& s) {
    calls.push_back("changer:" + s);
    self->event.Remove(&Second);
    self->event.Add(&First);
  });
  owner.event.Add(&Second);
  owner.Fire("1");
  EXPECT_EQ(calls, (std::vector<std::string>{"changer:1", "second:1"}));
  calls.clear();
  owner.Clear();
}

TEST(SdkEventConcurrencyTest, SubscribersOnManyThreadsWhileFiring) {
  Owner owner;
  std::atomic<int> fired{0};
  const Handler persistent([&fired](const std::string&) { fired.fetch_add(1, std::memory_order_relaxed); });
  owner.event.Add(persistent);

  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&owner] {
      const Handler mine([](const std::string&) {});
      for (int i = 0; i < kRounds; ++i) {
        owner.event.Add(mine);
        owner.event.Remove(mine);
      }
    });
  }
  std::thread firing([&] {
    while (!stop.load()) owner.Fire("tick");
  });
  for (auto& thread : threads) thread.join();
  stop.store(true);
  firing.join();

  // Every add was matched by its remove, and no update was lost on the way.
  EXPECT_EQ(owner.event.HandlerCount(), 1u);
  const int before = fired.load();
  owner.Fire("last");
  EXPECT_EQ(fired.load(), before + 1);
}

}  // namespace
