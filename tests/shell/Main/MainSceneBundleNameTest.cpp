// The bundle-name lookup of the boot controller, on resources sealed here in the process.
#include <gmock/gmock.h>

#include <fstream>

#include "EngineFixture.h"
#include "Main/AMComm/Encrypt.h"
#include "Main/BuildSettings.h"
#include "Main/MainScene.h"
#include "engine/Resources.h"
#include "engine/SceneObject.h"

using engine::Bytes;
using Main::AMComm::AES;

struct MainSceneBundleNameAccess {
  static std::optional<std::string> GetBundleName(MainScene& controller) { return controller.GetBundleName(); }
};

namespace {

Bytes Utf8(std::string_view text) { return Bytes(text.begin(), text.end()); }

class BundleName : public testing_support::EngineTest {
 protected:
  /// Places `resource` as "bundleName" and looks the name up with a fresh controller.
  std::optional<std::string> Lookup(const Bytes& resource) {
    // Lookup can run many times in one test. A copy loaded by an earlier call is released first,
    // or the next lookup could be given the old bytes instead of the file written below.
    if (auto loaded = engine::Resources::LoadBytes("bundleName")) engine::Resources::UnloadAsset(*loaded);
    std::filesystem::create_directories(dir.Path() / "Resources");
    std::ofstream(dir.Path() / "Resources" / "bundleName.bytes", std::ios::binary)
        .write(reinterpret_cast<const char*>(resource.data()), static_cast<std::streamsize>(resource.size()));
    // No frame is stepped after this, so GetBundleName runs on its own and not as part of the
    // controller's start.
    auto& controller = engine::SceneObject::Create("Main").AddComponent<MainScene>();
    return MainSceneBundleNameAccess::GetBundleName(controller);
  }
  // Seals with the built-in password unless a test passes another one, so the same helper makes
  // both readable and unreadable resources.
  static Bytes Seal(std::string_view json, std::string_view password = Main::Settings::BundleKey()) {
    return AES::EncryptWithAes(Utf8(json), AES::GetKeyFromPassword(password));
  }
};

TEST_F(BundleName, ReadsTheNameSealedUnderTheBuiltInPasswordAndSalt) {
  EXPECT_EQ(Lookup(Seal(R"({"bundleName":"com.tessera.sample"})")), "com.tessera.sample");
  EXPECT_EQ(Lookup(Seal(R"({"other":"x"})")), std::nullopt) << "no member: no text, no error";
  EXPECT_TRUE(log.OfType(engine::LogType::Exception).empty());
  // The password must not appear in any line of the log, whatever its type.
  for (const auto& line : log.Conditions())
    EXPECT_THAT(line, testing::Not(testing::HasSubstr(Main::Settings::BundleKey())));
}

TEST_F(BundleName, NoResourceIsANullReference) {
  auto& controller = engine::SceneObject::Create("Main").AddComponent<MainScene>();
  EXPECT_THROW(MainSceneBundleNameAccess::GetBundleName(controller), engine::NullReferenceError);
}

TEST_F(BundleName, ARecordThatIsNotJsonIsLoggedThenANullReference) {
  EXPECT_THROW(Lookup(Seal("not json")), engine::NullReferenceError);
  // The parse error is logged and not thrown; what the caller sees is the null reference that
  // follows from having no record.
  EXPECT_EQ(log.OfType(engine::LogType::Exception).size(), 1u);
}

TEST_F(BundleName, DamagedDataIsCorruptedData) {
  Bytes sealed = Seal(R"({"bundleName":"com.tessera.sample","padding":"so the digest is not in the last block"})");
  // AES works in blocks of 16 bytes, so 40 from the end lies in the third block from the end. The
  // damage reaches that block and the one after it, while the last block, which holds the padding,
  // decrypts unchanged. The refusal therefore has to come from the digest.
  sealed[sealed.size() - 40] ^= 0x01;  // a content byte of the next block flips; padding stays valid
  try {
    Lookup(sealed);
    FAIL();
  } catch (const engine::Error& error) {
    EXPECT_STREQ(error.what(), "Corrupted data");
  }
}

TEST_F(BundleName, AnotherPasswordNeverYieldsAName) {
  int nullReferences = 0;
  for (int i = 0; i < 40; ++i) {
    try {
      const auto name = Lookup(Seal(R"({"bundleName":"com.tessera.sample"})", "not-the-key-" + std::to_string(i)));
      // Reaching this line is already a failure, even when the result holds no text.
      ADD_FAILURE() << "yielded " << name.value_or("(no text)");
    } catch (const engine::NullReferenceError&) {
      ++nullReferences;
    } catch (const engine::Error&) {  // the first byte happened to be 1: padding or digest refused it
    }
  }
  // Under a wrong key the first byte is as good as random and is 1 about once in 256 tries, or
  // about 0.16 times in 40. Nearly all tries should therefore end in a null reference, and the
  // bound leaves ample room for chance.
  EXPECT_GT(nullReferences, 30);
}

}  // namespace
