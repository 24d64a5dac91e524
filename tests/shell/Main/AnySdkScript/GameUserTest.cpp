/*
 * Calls the GameUser operations that have no real platform behind them, checking that each answers
 * with an empty or false value and leaves one log line. The engine fixture records the log, and
 * its lines are the main evidence. The last test goes through the static facade instead, showing
 * by the same refusal line that its login calls end in the plugin.
 */
#include "Main/AnySdkScript/GameUser.h"

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "Main/BaseSDKInterface.h"

namespace {

using engine::LogType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using GameUserTest = testing_support::EngineTest;
constexpr const char* kNotSupported = "This platform does not support!";

TEST_F(GameUserTest, OneInstanceWhoseOperationsSayTheyAreNotSupported) {
  game::GameUser& user = game::GameUser::getInstance();
  EXPECT_EQ(&user, &game::GameUser::getInstance());

  EXPECT_FALSE(user.isLogined());
  EXPECT_EQ(user.getUserID(), "");
  EXPECT_FALSE(user.isFunctionSupported("login"));
  EXPECT_EQ(user.getPluginVersion(), "");
  // One line for each of the four calls above; getInstance itself writes none.
  EXPECT_THAT(log.OfType(LogType::Log), ElementsAre(kNotSupported, kNotSupported, kNotSupported, kNotSupported));
  EXPECT_THAT(log.OfType(LogType::Error), IsEmpty());
}

TEST_F(GameUserTest, CallFuncWithParamSaysItIsNotTheAggregator) {
  game::GameUser::getInstance().callFuncWithParam("anything");
  EXPECT_THAT(log.OfType(LogType::Error), ElementsAre("不是 any sdk"));
  EXPECT_THAT(log.OfType(LogType::Log), IsEmpty());
}

TEST_F(GameUserTest, TheFacadesAggregatorLoginsReachThePlugin) {
  BaseSDKInterface::AnySdkLogin();
  EXPECT_THAT(log.Conditions(), ElementsAre(kNotSupported));
  BaseSDKInterface::AnySdkLoginInfo({{"server", "1"}});
  EXPECT_THAT(log.Conditions(), ElementsAre(kNotSupported, kNotSupported));
}

}  // namespace
