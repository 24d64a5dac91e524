// The shell's public classes, registered with the runtime like any module's, so that a loaded
// game can reach them by name.
#include <string>

#include "Main/AMComm/Crc32.h"
#include "Main/InstantiationAnchors/RefTypes.h"
#include "Main/MainScene.h"
#include "Main/ModuleResource.h"
#include "Main/ShellInfo.h"
#include "runtime/Runtime.h"

namespace {

TESSERA_MODULE("Main", "Main, Version=" LAUNCHER_SHELL_VERSION) {
  using Main::AMComm::Crc32;
  module.Type("MainScene").Field("isAAB", MainScene::isAAB.Address());
  module.Type("Main.AMComm.Crc32")
      .Method(
          "GetStringCRC32", +[](std::string_view content) { return Crc32::GetStringCRC32(content); })
      .Method("ToText", &Crc32::ToText);
  module.Type("Main.ShellInfo").Method("Describe", &Main::ShellInfo::Describe);
  // The anchors' self-checks, which a loaded game runs to see that the instances it needs are here.
  module.Type("RefTypes")
      .Method(
          "Main_1", +[] { return static_cast<std::int32_t>(RefTypes::Main_1()); })
      .Method(
          "TestAsync", +[] { return static_cast<std::int32_t>(RefTypes::TestAsync()); })
      .Method("TestAsync3", &RefTypes::TestAsync3);
}

}  // namespace
