/*
 * Simulates key presses, touches, typed text and mouse buttons, and checks what the queries report
 * before and after a frame passes. The input state is reached through static calls and so outlives
 * a test, which is why the fixture resets it on both sides of each one. Tests feed an event, query
 * it within the same frame, then call the inherited Step and query again to see what has expired.
 */
#include "engine/Errors.h"
#include "engine/Input.h"

#include <gtest/gtest.h>

#include "EngineFixture.h"

using engine::Input;
using engine::KeyCode;

class InputTest : public testing_support::EngineTest {
 protected:
  // The reset comes after the base set-up here and before the base tear-down below, so both resets
  // run while the base fixture is up.
  void SetUp() override {
    EngineTest::SetUp();
    Input::Reset();
  }
  void TearDown() override {
    Input::Reset();
    EngineTest::TearDown();
  }
};

TEST_F(InputTest, DownAndUpLastOneFrameWhileHeldLastsUntilRelease) {
  Input::PressKey(KeyCode::T);
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::T));
  EXPECT_TRUE(Input::GetKey(KeyCode::T));
  Step();
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::T));
  EXPECT_TRUE(Input::GetKey(KeyCode::T));
  Input::PressKey(KeyCode::T);  // a repeat of a held key is not a new press
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::T));
  Input::ReleaseKey(KeyCode::T);
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::T));
  EXPECT_FALSE(Input::GetKey(KeyCode::T));
  Step();
  EXPECT_FALSE(Input::GetKeyUp(KeyCode::T));
  // None and Count answer false like a key that is not held; neither is an error.
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::None));
  EXPECT_FALSE(Input::GetKey(KeyCode::Count));
}

TEST_F(InputTest, TouchesBeginMoveAndEndAcrossFrames) {
  Input::BeginTouch(7, {10, 20});
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, engine::TouchPhase::Began);
  Step();
  EXPECT_EQ(Input::GetTouch(0).phase, engine::TouchPhase::Stationary);
  Input::BeginTouch(7, {12, 23});  // a finger already down moves instead of beginning twice
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, engine::TouchPhase::Moved);
  EXPECT_EQ(Input::GetTouch(0).position, engine::Vector2(12, 23));
  Input::MoveTouch(7, {15, 26});
  EXPECT_EQ(Input::GetTouch(0).phase, engine::TouchPhase::Moved);
  // The delta covers the whole frame, not the last move: from (10, 20) through (12, 23) to (15,
  // 26) is (5, 6), where the last move alone would give (3, 3).
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, engine::Vector2(5, 6));
  // An ended touch can still be read, at its last position, until the next step removes it.
  Input::EndTouch(7);
  EXPECT_EQ(Input::GetTouch(0).phase, engine::TouchPhase::Ended);
  EXPECT_EQ(Input::GetTouch(0).position, engine::Vector2(15, 26));
  Step();
  EXPECT_EQ(Input::TouchCount(), 0);
  EXPECT_THROW(Input::GetTouch(0), engine::IndexOutOfRangeError);
}

TEST_F(InputTest, SubmitIsReturnAndTypedTextLastsOneFrame) {
  Input::PressKey(KeyCode::Return);
  Input::TypeText("ab");
  Input::TypeText("c");
  EXPECT_TRUE(Input::GetButtonDown("Submit"));
  EXPECT_FALSE(Input::GetButtonDown("Cancel"));
  EXPECT_FALSE(Input::GetButtonDown("Jump"));
  EXPECT_EQ(Input::InputString(), "abc");
  Step();
  EXPECT_FALSE(Input::GetButtonDown("Submit"));
  EXPECT_EQ(Input::InputString(), "");
  // Return stayed held across the step, so this release is what makes the button report up.
  Input::ReleaseKey(KeyCode::Return);
  EXPECT_TRUE(Input::GetButtonUp("Submit"));
}

TEST_F(InputTest, MouseButtonsPressAndReleaseOncePerFrame) {
  Input::SetMousePosition({3, 4});
  Input::PressMouseButton(0);
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_FALSE(Input::GetMouseButtonDown(1));
  Step();
  EXPECT_TRUE(Input::GetMouseButton(0));
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  Input::ReleaseMouseButton(0);
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  EXPECT_EQ(Input::MousePosition(), engine::Vector2(3, 4));
  EXPECT_FALSE(Input::GetMouseButton(5));
}
