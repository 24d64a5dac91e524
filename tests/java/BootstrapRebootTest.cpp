// reboot_app against the Android stand-ins.
#include "Main/Bootstrap.h"

#include <gmock/gmock.h>

#include "JavaFixture.h"

namespace {

using engine::java::JavaClass;
using java_support::TakeCalls;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using BootstrapRebootTest = java_support::JavaEngineTest;

std::int64_t NowMs() { return JavaClass("java.lang.System").CallStatic<std::int64_t>("currentTimeMillis"); }

TEST_F(BootstrapRebootTest, SchedulesTheLaunchOneSecondAheadThenEndsTheApp) {
  const std::int64_t before = NowMs();
  Bootstrap::reboot_app();
  const std::int64_t after = NowMs();

  const auto errors = log.OfType(engine::LogType::Error);
  // These are ASSERTs because the lines below index errors[0]. The reboot's one log entry has type
  // Error even on the path that succeeds.
  ASSERT_EQ(log.entries.size(), 1u);
  ASSERT_EQ(errors.size(), 1u);
  const std::string prefix = "alarm_manager set time ";
  ASSERT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0];
  const std::int64_t trigger = std::stoll(errors[0].substr(prefix.size()));
  // The clock was read on both sides of the call, so no exact time is needed: with before 5000 and
  // after 5020, a trigger from 6000 to 6020 passes.
  EXPECT_GE(trigger, before + 1000);
  EXPECT_LE(trigger, after + 1000);

  const std::string pid = std::to_string(JavaClass("android.os.Process").CallStatic<std::int32_t>("myPid"));
  EXPECT_THAT(
      TakeCalls(),
      ElementsAre("MainActivity.getPackageManager()",
                  "PackageManager.getLaunchIntentForPackage(\"com.tessera.sample\")", "Intent.setFlags(536870912)",
                  "PendingIntent.getActivity(MainActivity, 0, Intent(com.tessera.sample), 134217728)",
                  "MainActivity.getSystemService(\"alarm\")",
                  "AlarmManager.set(1, " + std::to_string(trigger) + "L, PendingIntent(Intent(com.tessera.sample)))",
                  "MainActivity.finish()", "Process.killProcess(" + pid + ")"));
  EXPECT_EQ(engine::java::LiveProxyCount(), proxiesBefore);
}

TEST_F(BootstrapRebootTest, WithoutALaunchIntentItRaisesBeforeAnyAlarm) {
  const JavaClass packageManager("android.content.pm.PackageManager");
  // The flag is a static of the Java class and outlives this test, so it is put back below.
  packageManager.SetStatic("hasLaunchIntent", false);
  const std::size_t proxies = engine::java::LiveProxyCount();
  EXPECT_THROW(Bootstrap::reboot_app(), engine::NullReferenceError);
  EXPECT_EQ(engine::java::LiveProxyCount(), proxies);
  packageManager.SetStatic("hasLaunchIntent", true);
  EXPECT_THAT(TakeCalls(), ElementsAre("MainActivity.getPackageManager()",
                                       "PackageManager.getLaunchIntentForPackage(\"com.tessera.sample\")"));
  EXPECT_THAT(log.entries, IsEmpty());
}

}  // namespace
