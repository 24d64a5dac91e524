// The SDK bridge end to end: calls reach the Java stand-ins with their arguments in order and with
// their Java types, and the stand-ins' answers come back as messages at the next frame.
#include <gmock/gmock.h>

#include "JavaFixture.h"
#include "Main/BaseSDKInterface.h"
#include "Main/SDKManager.h"
#include "Main/TrakingSDK.h"

namespace {

using engine::java::JavaClass;
using engine::java::JavaError;
using engine::java::JavaObject;
using engine::java::LiveProxyCount;
using java_support::TakeCalls;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SdkBridgeTest : public java_support::JavaEngineTest {
 protected:
  std::vector<std::string> fired;
};

TEST_F(SdkBridgeTest, LoginAnswerFiresTheEventAtTheNextFrame) {
  // The handler captures this test object; the fixture's TearDown calls ClearLoginEvent before the
  // object is destroyed.
  const BaseSDKInterface::LoginEvent onLogin(
      [this](const std::string& token, const std::string& uid) { fired.push_back(token + "|" + uid); });
  BaseSDKInterface::loginEvent.Add(onLogin);
  BaseSDKInterface::Login();
  EXPECT_THAT(TakeCalls(), ElementsAre("MainActivity.Login()"));
  EXPECT_THAT(fired, IsEmpty());  // the answer waits for the frame
  Step();
  // The answer travels as the single text "tok&42" and reaches the handler as two, "tok" and "42";
  // the bar is added by the handler above.
  EXPECT_THAT(fired, ElementsAre("tok|42"));
  EXPECT_THAT(log.OfType(engine::LogType::Log), ElementsAre("LoginCallback = tok&42"));
}

TEST_F(SdkBridgeTest, PayPassesItsTextsInOrderAndItsAnswerFiresThePayEvent) {
  const BaseSDKInterface::PayEvent onPay(
      [this](const std::string& code, const std::string& message) { fired.push_back(code + "|" + message); });
  BaseSDKInterface::PayCallbackEvent.Add(onPay);
  BaseSDKInterface::Pay("p", "e");
  EXPECT_THAT(TakeCalls(), ElementsAre("MainActivity.Pay(\"p\", \"e\")"));
  Step();
  EXPECT_THAT(fired, ElementsAre("0|paid"));
}

TEST_F(SdkBridgeTest, ActivityCallsWithTheirArguments) {
  BaseSDKInterface::InitSDK("not passed on");
  BaseSDKInterface::LogOut();
  SDKManager::TrackEvent("level 3 \"done\"");
  SDKManager::GoOpenCommunity();
  SDKManager::GoOpenCs("c", "i");
  SDKManager::GoAccountBind();
  // The record does not escape quotes inside a text, so the tracked event shows its inner quotes
  // bare.
  EXPECT_THAT(TakeCalls(),
              ElementsAre("MainActivity.SDKInit()", "MainActivity.Logout()",
                          "MainActivity.TrackEvent(\"level 3 \"done\"\")", "MainActivity.GoOpenCommunity()",
                          "MainActivity.GoOpenCs(\"c\", \"i\")", "MainActivity.GoAccountBind()"));
  // The baseline was taken in SetUp, after the facade was created.
  EXPECT_EQ(LiveProxyCount(), proxiesBefore);
}

TEST_F(SdkBridgeTest, AMissingActivityOrMethodReachesTheCaller) {
  const JavaClass player(engine::java::kPlayerClassName);
  // This proxy keeps hold of the activity while the static is null, so that it can be put back.
  const auto activity = player.GetStatic<JavaObject>("currentActivity");
  player.SetStatic("currentActivity", nullptr);
  EXPECT_THROW(BaseSDKInterface::Login(), engine::NullReferenceError);
  // Restored before the next check, so that the error there comes from the extra argument and not
  // from a missing activity. EXPECT_THROW lets the test reach this line even if the check above
  // fails.
  player.SetStatic("currentActivity", activity);
  EXPECT_THROW(BaseSDKInterface::CommFunc("BaseSDKInterface", "Login", {"extra"}), engine::Error);
}

TEST_F(SdkBridgeTest, TrackingCallsTheirJavaTypesAndOrder) {
  TrakingSDK::init("key", "channel");
  TrakingSDK::register_("acc");
  TrakingSDK::login("acc");
  // The amounts are recorded as 6.0f and 6.5f, which shows that they cross as Java floats and not
  // as doubles.
  TrakingSDK::setryzfStart("t1", "type1", "CNY", 6.0f);
  TrakingSDK::setryzf("t1", "type1", "CNY", 6.0f);
  TrakingSDK::setOrder("t1", "CNY", 6.5f);
  // One argument here becomes two in Java: the recorded call has null in second place.
  TrakingSDK::setEvent("level_up");
  EXPECT_EQ(TrakingSDK::getDeviceId(), "tracking-device-1");
  EXPECT_THAT(
      TakeCalls(),
      ElementsAre("MainActivity.getApplicationContext()",  // before the init call
                  "Tracking.initWithKeyAndChannelId(Application, \"key\", \"channel\")",
                  "Tracking.setRegisterWithAccountID(\"acc\")", "Tracking.setLoginSuccessBusiness(\"acc\")",
                  "Tracking.setPaymentStart(\"t1\", \"type1\", \"CNY\", 6.0f)",
                  "Tracking.setPayment(\"t1\", \"type1\", \"CNY\", 6.0f)", "Tracking.setOrder(\"t1\", \"CNY\", 6.5f)",
                  "Tracking.setEvent(\"level_up\", null)", "Tracking.getDeviceId()"));

  const JavaClass tracking("com.reyun.tracking.sdk.Tracking");
  // A null Java text must come back as no value. The static is set again afterwards because it
  // lasts as long as the JVM.
  tracking.SetStatic("deviceId", nullptr);
  EXPECT_EQ(TrakingSDK::getDeviceId(), std::nullopt);
  tracking.SetStatic("deviceId", "tracking-device-1");

  const JavaClass constants("com.reyun.tracking.common.ReYunConst");
  TrakingSDK::setPrintLog(true);
  EXPECT_TRUE(constants.GetStatic<bool>("DebugMode"));
  TrakingSDK::setPrintLog(false);
  EXPECT_FALSE(constants.GetStatic<bool>("DebugMode"));
  // The one recorded call comes from the getDeviceId above, made after the previous take.
  EXPECT_THAT(TakeCalls(), ElementsAre("Tracking.getDeviceId()"));  // the switch calls no method
}

TEST_F(SdkBridgeTest, FailingTrackingCallsLeaveNoProxyBehind) {
  // Taken before the block below, whose scope releases its own proxy; if that proxy stayed alive,
  // each count in the loop would be one too high.
  const std::size_t before = LiveProxyCount();
  {
    const JavaClass tracking("com.reyun.tracking.sdk.Tracking");
    tracking.SetStatic("failure", "sdk down");
  }
  // Wrapping each call in a function with no result lets one loop run them all, getDeviceId
  // included, whose result is dropped.
  const std::function<void()> operations[] = {[] { TrakingSDK::init("k", "c"); },
                                              [] { TrakingSDK::register_("a"); },
                                              [] { TrakingSDK::login("a"); },
                                              [] { TrakingSDK::setryzfStart("t", "y", "CNY", 1.0f); },
                                              [] { TrakingSDK::setryzf("t", "y", "CNY", 1.0f); },
                                              [] { TrakingSDK::setOrder("t", "CNY", 1.0f); },
                                              [] { TrakingSDK::setEvent("e"); },
                                              [] { TrakingSDK::getDeviceId(); }};
  for (const auto& operation : operations) {
    EXPECT_THROW(operation(), JavaError);
    // Compared after every operation rather than once at the end, so a failure points to the step
    // that kept a proxy.
    EXPECT_EQ(LiveProxyCount(), before);
  }
  // The class proxy is a temporary that dies at the end of this statement, so the final count is
  // back at the baseline.
  JavaClass("com.reyun.tracking.sdk.Tracking").SetStatic("failure", nullptr);
  EXPECT_EQ(LiveProxyCount(), before);
}

}  // namespace
