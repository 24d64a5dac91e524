#include "engine/java/JavaMessages.h"

#include <gmock/gmock.h>

#include <string>
#include <string_view>
#include <vector>

#include "EngineFixture.h"
#include "engine/Errors.h"
#include "engine/SceneObject.h"

namespace {

using engine::LogType;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> received;

// Handles "OnText"; the first kind fails on a text of "fail".
template <int Kind>
struct Handler : engine::ComponentOf<Handler<Kind>> {
  bool ReceiveMessage(std::string_view handler, const std::string& text) override {
    if (handler != "OnText") return false;
    received.push_back(std::to_string(Kind) + ":" + text);
    if (Kind == 1 && text == "fail") throw engine::Error("handler failed");
    return true;
  }
};

class JavaMessagesTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    received.clear();
  }
};

// The first component with the handler takes the message, even when it fails on it; a message
// nobody can take is dropped with a warning that says why.
TEST_F(JavaMessagesTest, TheFirstComponentWithTheHandlerTakesEachMessageAtTheNextFrame) {
  auto& bridge = engine::SceneObject::Create("Bridge");
  bridge.AddComponent<Handler<1>>();
  bridge.AddComponent<Handler<2>>();
  engine::java::QueueMessage("Bridge", "OnText", "a");
  engine::java::QueueMessage("Bridge", "OnText", "fail");
  engine::java::QueueMessage("Nobody", "OnText", "b");
  engine::java::QueueMessage("Bridge", "OnOther", "c");
  engine::java::QueueMessage("Bridge", "OnText", "after");
  EXPECT_EQ(engine::java::PendingMessageCount(), 5u);
  EXPECT_TRUE(received.empty());
  Step();
  EXPECT_EQ(engine::java::PendingMessageCount(), 0u);
  EXPECT_THAT(received, ElementsAre("1:a", "1:fail", "1:after"));
  EXPECT_THAT(log.OfType(LogType::Exception), ElementsAre(HasSubstr("handler failed")));
  EXPECT_THAT(
      log.OfType(LogType::Warning),
      ElementsAre(R"(Java message for "OnText" dropped: no scene object named "Nobody")",
                  R"(Java message for "OnOther" dropped: scene object "Bridge" has no component with that handler)"));
}

}  // namespace
