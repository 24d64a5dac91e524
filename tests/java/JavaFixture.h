// What the JVM tests share: the stand-ins' call record, and an engine with the SDK facade on the
// scene object the publisher stand-in answers to.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Main/BaseSDKInterface.h"
#include "engine/SceneObject.h"
#include "engine/java/JavaBridge.h"

namespace java_support {

/// The stand-ins' calls since the last take, one "Owner.method(arguments)" each.
inline std::vector<std::string> TakeCalls() {
  const engine::java::JavaClass log("com.tessera.standin.CallLog");
  const std::string all = log.CallStatic<std::optional<std::string>>("take").value_or("");
  std::vector<std::string> lines;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// An engine with the facade on "BaseSDKInterface", and a clean call record.
class JavaEngineTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::SceneObject::Create("BaseSDKInterface").AddComponent<BaseSDKInterface>();
    TakeCalls();
    proxiesBefore = engine::java::LiveProxyCount();
  }
  void TearDown() override {
    BaseSDKInterface::ClearLoginEvent();
    BaseSDKInterface::ClearPayCallbackEvent();
    EngineTest::TearDown();
  }
  std::size_t proxiesBefore = 0;
};

}  // namespace java_support
