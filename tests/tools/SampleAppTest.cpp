// The bundled sample app as the host runs it: what its tour asks of the shell works from the start.
#include <gmock/gmock.h>

#include "LauncherProcess.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::RunLauncher;

namespace {

TEST(SampleApp, TheSdkManagerFindsTheSamplesUpdateController) {
  const auto result = RunLauncher("run --frames 3 --fps 240");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("[info] SDKManager.Init Orvek SDK\n"));
  EXPECT_THAT(result.output, Not(HasSubstr("[exception]")));
  EXPECT_THAT(result.output, Not(HasSubstr("[error]")));
}

TEST(SampleApp, AnEarlyTourNextWaitsForTheSplashsCamera) {
  // The line runs after the first frame, before the splash scene (and its camera) has loaded.
  const auto result = RunLauncher("run --exec \"tour next\" --frames 5");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("[info] Tour: to Tour A behind AllAtOnce\n"));
  EXPECT_THAT(result.output, Not(HasSubstr("No camera")));
  EXPECT_THAT(result.output, Not(HasSubstr("[warning]")));
  EXPECT_THAT(result.output, Not(HasSubstr("[error]")));
}

}  // namespace
