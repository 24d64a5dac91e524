#include "engine/RunSetting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

enum class Mode { off, on };

bool Registered(const engine::RunState& state) {
  const auto all = engine::RunState::All();
  return std::find(all.begin(), all.end(), &state) != all.end();
}

// A setting reads and writes as its value, is registered while it lives, and a reset returns it to
// the value it was declared with (a disturbed one is not).
TEST(RunSetting, ResetsToItsDeclaredValueAndIsRegisteredWhileItLives) {
  auto flag = std::make_unique<engine::RunSetting<bool>>("flag", true);
  engine::RunSetting<int> count("count", 7);
  engine::RunSetting<Mode> mode("mode", Mode::on);
  EXPECT_TRUE(Registered(*flag));
  count = 3;
  EXPECT_EQ(count + 1, 4);
  EXPECT_FALSE(count.IsFresh());
  for (engine::RunState* state : std::initializer_list<engine::RunState*>{flag.get(), &count, &mode}) {
    state->Disturb();
    EXPECT_FALSE(state->IsFresh()) << state->Name();
  }
  engine::RunState::ResetAll();
  EXPECT_TRUE(*flag);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(mode, Mode::on);
  engine::RunState* gone = flag.get();
  flag.reset();
  const auto all = engine::RunState::All();
  EXPECT_EQ(std::find(all.begin(), all.end(), gone), all.end());
}

// What a state covers is exactly its variables: the byte after one is another variable's.
TEST(RunStateHook, CoversItsVariablesAndNothingBeside) {
  struct {
    int state = 0;
    int beside = 0;
    int more = 0;
  } variables;
  engine::RunStateHook hook(
      "hook", variables.state, [&] { variables.state = 0; }, [&] { return variables.state == 0; },
      [&] { variables.state = 1; }, {engine::RunState::PartOf(variables.more)});
  const auto* first = reinterpret_cast<const char*>(&variables.state);
  EXPECT_TRUE(hook.Covers(first));
  EXPECT_TRUE(hook.Covers(first + sizeof(int) - 1));
  EXPECT_FALSE(hook.Covers(&variables.beside));
  EXPECT_TRUE(hook.Covers(&variables.more));
  EXPECT_TRUE(hook.Covers(&hook));
  hook.Disturb();
  EXPECT_FALSE(hook.IsFresh());
  engine::RunState::ResetAll();
  EXPECT_TRUE(hook.IsFresh());
}

}  // namespace
