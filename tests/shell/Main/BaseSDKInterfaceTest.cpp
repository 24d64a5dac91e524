// The facade's inbound side: texts delivered as messages at the next frame, split and fired as events.
#include "Main/BaseSDKInterface.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/SceneObject.h"
#include "engine/java/JavaMessages.h"

namespace {

using engine::LogType;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Messages are addressed by object name, so each test gets an object named "SDK" that carries the
// component. The four listeners append to one shared vector, which shows which events fired and
// also in what order.
class BaseSDKInterfaceTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::SceneObject::Create("SDK").AddComponent<BaseSDKInterface>();
  }
  void TearDown() override {
    // The events are static and outlive the test, while the listeners capture this. They must be
    // taken off before the fixture is destroyed, or a later test would call into a dead object.
    // The removals run after every test, so they must also cope with listeners that were never
    // added.
    BaseSDKInterface::ClearLoginEvent();
    BaseSDKInterface::ClearPayCallbackEvent();
    BaseSDKInterface::initCallbackEvent.Remove(onInit);
    BaseSDKInterface::gameEvent.Remove(onGame);
    EngineTest::TearDown();
  }
  // Java's way in: queued now, delivered at the next frame.
  void Send(const std::string& handler, const std::string& text, const std::string& object = "SDK") {
    // The size is taken before queueing, so a handler that ran inside QueueMessage and fired a
    // listener would fail the check. Step then delivers the message, and callers can look at the
    // results straight after Send.
    const auto before = fired.size();
    engine::java::QueueMessage(object, handler, text);
    EXPECT_EQ(fired.size(), before) << "delivered before the frame";
    Step();
  }

  std::vector<std::string> fired;
  BaseSDKInterface::LoginEvent onLogin{
      [this](const std::string& token, const std::string& uid) { fired.push_back("login:" + token + "|" + uid); }};
  BaseSDKInterface::PayEvent onPay{
      [this](const std::string& code, const std::string& message) { fired.push_back("pay:" + code + "|" + message); }};
  BaseSDKInterface::InitCallbackEvent onInit{[this](const std::string& s) { fired.push_back("init:" + s); }};
  BaseSDKInterface::GameEvent onGame{[this](const std::string& s) { fired.push_back("game:" + s); }};
};

TEST_F(BaseSDKInterfaceTest, LoginAndPayTextsSplitAtEveryAmpersand) {
  BaseSDKInterface::loginEvent.Add(onLogin);
  BaseSDKInterface::PayCallbackEvent.Add(onPay);
  const struct {
    const char* text;
    // The first two parts joined by "|". "a&b&c" gives a and b and drops the third part; "a&&b"
    // gives a and an empty text, because an empty part between two separators counts as a part.
    const char* parts;
  } cases[] = {{"abc&123", "abc|123"}, {"a&b&c", "a|b"}, {"&x", "|x"}, {"a&&b", "a|"}, {"x&", "x|"}};
  for (const auto& c : cases) {
    fired.clear();
    Send("LoginCallback", c.text);
    Send("PayCallback", c.text);
    EXPECT_THAT(fired, ElementsAre(std::string("login:") + c.parts, std::string("pay:") + c.parts)) << c.text;
  }
  // Ten messages were sent but only five lines appear: the pay handler fires its event without
  // logging.
  EXPECT_THAT(log.OfType(LogType::Log),
              ElementsAre("LoginCallback = abc&123", "LoginCallback = a&b&c", "LoginCallback = &x",
                          "LoginCallback = a&&b", "LoginCallback = x&"));
}

TEST_F(BaseSDKInterfaceTest, ATextWithoutAmpersandEndsThatMessageOnlyWhenSomeoneListens) {
  Send("LoginCallback", "abc");  // nobody listens: only the line
  Send("PayCallback", "abc");
  EXPECT_THAT(log.Conditions(), ElementsAre("LoginCallback = abc"));

  BaseSDKInterface::loginEvent.Add(onLogin);
  BaseSDKInterface::PayCallbackEvent.Add(onPay);
  // Queued directly and not through Send, because all three must be delivered by the same Step.
  // That shows a failing message does not take the rest of the frame's queue with it.
  engine::java::QueueMessage("SDK", "LoginCallback", "abc");
  engine::java::QueueMessage("SDK", "PayCallback", "abc");
  engine::java::QueueMessage("SDK", "LoginCallback", "next&1");  // later messages still arrive
  Step();
  EXPECT_THAT(fired, ElementsAre("login:next|1"));
  // One exception for each of the two texts without a separator; the line that LoginCallback logs
  // is of another type and is not counted here.
  const auto errors = log.OfType(LogType::Exception);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[0], HasSubstr("IndexOutOfRangeError"));
}

TEST_F(BaseSDKInterfaceTest, InitAndGameEventsAndWhatClearingTouches) {
  BaseSDKInterface::initCallbackEvent.Add(onInit);
  BaseSDKInterface::gameEvent.Add(onGame);
  BaseSDKInterface::loginEvent.Add(onLogin);
  BaseSDKInterface::loginEvent.Add(onLogin);  // twice: called twice
  Send("GameEvent_temp", "x");                // the init event, not the game event
  Send("InitCallback", "ready");
  Send("GameEventCallback", "g");
  Send("LoginCallback", "t&u");
  EXPECT_THAT(fired, ElementsAre("init:x", "init:ready", "game:g", "login:t|u", "login:t|u"));

  fired.clear();
  // Clearing drops both registrations of the listener at once and leaves the init event alone, so
  // only "init:again" is recorded below.
  BaseSDKInterface::ClearLoginEvent();
  Send("LoginCallback", "t&u");
  Send("InitCallback", "again");
  EXPECT_THAT(fired, ElementsAre("init:again"));
}

TEST_F(BaseSDKInterfaceTest, LoggingHandlers) {
  Send("AndroidDebug", "hello");
  Send("UserExternalCall", "u");
  Send("IAPExternalCall", "i");
  EXPECT_THAT(log.OfType(LogType::Log), ElementsAre("androidDebug = hello"));
  // The delivered texts "u" and "i" are not part of these lines.
  EXPECT_THAT(log.OfType(LogType::Error), ElementsAre("不是 any sdk", "不是 any sdk"));
}

TEST_F(BaseSDKInterfaceTest, MessagesForNoObjectOrNoHandlerAreDroppedWithOneWarning) {
  Send("LoginCallback", "a&b", "Nobody");
  Send("NoSuchHandler", "text");
  const auto warnings = log.OfType(LogType::Warning);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], HasSubstr("\"Nobody\""));
  EXPECT_THAT(warnings[1], HasSubstr("\"NoSuchHandler\""));
  // Only the two warnings exist: the login text sent to "Nobody" never reached a handler, which
  // would have logged it.
  EXPECT_EQ(log.entries.size(), 2u);
}

TEST_F(BaseSDKInterfaceTest, AggregatorOperationsReturnDefaults) {
  // These two return false without a line, so the empty log is checked before the three calls that
  // log an error each.
  EXPECT_FALSE(BaseSDKInterface::Exit());
  EXPECT_FALSE(BaseSDKInterface::AnyLogOut());
  EXPECT_THAT(log.entries, IsEmpty());
  EXPECT_THAT(BaseSDKInterface::GetGameIAPPluginID(), IsEmpty());
  EXPECT_EQ(BaseSDKInterface::GetAnyOrderId("p"), "");
  EXPECT_EQ(BaseSDKInterface::AnySdkGetChannelId(), "");
  EXPECT_THAT(log.OfType(LogType::Error), ElementsAre("不是 any sdk", "不是 any sdk", "不是 any sdk"));
}

TEST_F(BaseSDKInterfaceTest, CommFuncReachesOnlyRegisteredClasses) {
  // An empty class or method name ends the call before any lookup, without even an error line.
  BaseSDKInterface::CommFunc("", "Exit", {});
  BaseSDKInterface::CommFunc("BaseSDKInterface", "", {});
  EXPECT_THAT(log.entries, IsEmpty());

  BaseSDKInterface::CommFunc("NoSuchClass", "Exit", {});
  BaseSDKInterface::CommFunc("dlopen", "Exit", {});  // a symbol of the process is not a class
  BaseSDKInterface::CommFunc("BaseSDKInterface", "NoSuchMethod", {});
  // The module part after the comma counts in the lookup: a known class under an unknown module is
  // not found, and the error repeats the whole name. The same class with "Main.SDK" is found
  // further down.
  BaseSDKInterface::CommFunc("BaseSDKInterface, NoSuchModule", "Exit", {});
  EXPECT_THAT(log.OfType(LogType::Error),
              ElementsAre("找不到类 =NoSuchClass", "找不到类 =dlopen", "找不到方法 = NoSuchMethod",
                          "找不到类 =BaseSDKInterface, NoSuchModule"));

  // Found: called with the texts converted to its parameters; the callee's errors pass on.
  log.entries.clear();
  BaseSDKInterface::CommFunc("BaseSDKInterface", "GetAnyOrderId", {"plugin"});
  BaseSDKInterface::CommFunc("BaseSDKInterface, Main.SDK", "ResetPayState", {});
  EXPECT_THAT(log.OfType(LogType::Error), ElementsAre("不是 any sdk", "不是 any sdk"));
  // The method is found but its one parameter has no text. Unlike a failed lookup, which is only
  // logged, this reaches the caller as an exception.
  EXPECT_ANY_THROW(BaseSDKInterface::CommFunc("BaseSDKInterface", "GetAnyOrderId", {}));
}

}  // namespace
