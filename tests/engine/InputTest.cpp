#include "engine/Input.h"

#include <gtest/gtest.h>

#include "EngineFixture.h"

using engine::Input;
using engine::KeyCode;

class InputTest : public testing_support::EngineTest {
 protected:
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
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::None));
  EXPECT_FALSE(Input::GetKey(KeyCode::Count));
}
