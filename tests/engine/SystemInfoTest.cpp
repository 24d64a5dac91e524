/*
 * Checks what the engine reports about the machine it runs on and about the textures and audio
 * clips currently alive. The machine facts are compared with fixed answers, lower bounds or the
 * kernel's own text. The asset tests run inside the engine fixture, because live assets are kept
 * in engine-wide lists that creation adds to and destruction removes from.
 */
#include "engine/SystemInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "engine/AudioClip.h"
#include "engine/SceneObject.h"
#include "engine/Texture.h"

namespace {

// The encoding after the dot plays no part, and a bare language such as "de" is enough. Chinese is
// told apart by its region: CN gives simplified and TW traditional. A locale that names no known
// language, the empty one included, gives "Unknown".
TEST(SystemInfoTest, LanguageOfLocale) {
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8", "English"},
      {"zh_CN.UTF-8", "ChineseSimplified"},
      {"zh_TW", "ChineseTraditional"},
      {"de", "German"},
      {"C", "Unknown"},
      {"POSIX", "Unknown"},
      {"", "Unknown"},
      {"xx_YY", "Unknown"},
  };
  for (const auto& [locale, language] : cases)
    EXPECT_EQ(engine::SystemInfo::LanguageOfLocale(locale), language) << locale;
}

TEST(SystemInfoTest, MachineFactsAreRead) {
  EXPECT_STREQ(engine::SystemInfo::EngineName(), "Tessera");
  EXPECT_GE(engine::SystemInfo::ProcessorCount(), 1);
  EXPECT_GT(engine::SystemInfo::SystemMemorySize(), 0);
  EXPECT_FALSE(engine::SystemInfo::ProcessorType().empty());
  EXPECT_EQ(engine::SystemInfo::OperatingSystem().rfind("Linux ", 0), 0u);
  // The processor's name as the kernel gives it, whole and without the padding around it.
  std::ifstream cpuinfo("/proc/cpuinfo");
  // Compares with the first "model name" line and stops there. The value starts two characters
  // after the colon is found, past ": ". Where the kernel lists no such line, the loop ends
  // without making this comparison.
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) != 0 || line.find(": ") == std::string::npos) continue;
    EXPECT_EQ(engine::SystemInfo::ProcessorType(), line.substr(line.find(": ") + 2));
    break;
  }

  // What a game asks before it turns a feature on: a software renderer on a machine without sensors.
  using engine::SystemInfo;
  EXPECT_EQ(SystemInfo::SupportedRenderTargetCount(), 1);
  const bool supported[] = {
      SystemInfo::Supports3DTextures(), SystemInfo::SupportsComputeShaders(),  SystemInfo::SupportsImageEffects(),
      SystemInfo::SupportsInstancing(), SystemInfo::SupportsShadows(),         SystemInfo::SupportsAccelerometer(),
      SystemInfo::SupportsGyroscope(),  SystemInfo::SupportsLocationService(), SystemInfo::SupportsVibration()};
  for (std::size_t i = 0; i < std::size(supported); ++i) EXPECT_FALSE(supported[i]) << i;
}

using AssetRegistryTest = testing_support::EngineTest;

TEST_F(AssetRegistryTest, LiveTexturesAndClipsWithTheirSizes) {
  auto small = engine::Texture2D::Create("small", 4, 2, engine::TextureFormat::RGB24);
  auto big = engine::Texture2D::Create("big", 16, 16);
  auto clip = engine::AudioClip::Create("clip", 100, 2, 8000);
  // The sizes follow from the arguments: 4 x 2 pixels of 3 bytes make 24, 16 x 16 of the default 4
  // bytes make 1024, and 100 samples in 2 channels of 4 bytes make 800. The clip's length is 100 /
  // 8000 = 0.0125 seconds.
  EXPECT_EQ(small->MemorySize(), 24);
  EXPECT_EQ(big->MemorySize(), 1024);
  EXPECT_EQ(clip->MemorySize(), 800);
  EXPECT_FLOAT_EQ(clip->Length(), 0.0125f);
  // A frequency of zero gives a length of zero instead of a division by it. The handle is dropped
  // at once, yet the clip stays loaded, which is why two clips are counted below.
  EXPECT_EQ(engine::AudioClip::Create("no frequency", 100, 1, 0)->Length(), 0.0f);
  ASSERT_EQ(engine::Texture2D::LoadedTextures().size(), 2u);
  engine::DestroyImmediate(*small);
  EXPECT_FALSE(small);
  ASSERT_EQ(engine::Texture2D::LoadedTextures().size(), 1u);
  EXPECT_EQ(engine::Texture2D::LoadedTextures()[0], big);
  EXPECT_EQ(engine::AudioClip::LoadedClips().size(), 2u);
  EXPECT_THROW(engine::Texture2D::Create("bad", -1, 2), engine::ArgumentOutOfRangeError);
  EXPECT_THROW(engine::AudioClip::Create("bad", 1, 0, 8000), engine::ArgumentOutOfRangeError);
  EXPECT_EQ(engine::Texture2D::LoadedTextures().size(), 1u);  // a failed creation keeps nothing
}

TEST_F(AssetRegistryTest, ATexturesSizeIsItsPixelsTimesTheBytesOfItsFormat) {
  using engine::TextureFormat;
  const std::pair<TextureFormat, int> formats[] = {
      {TextureFormat::Alpha8, 1}, {TextureFormat::RGB565, 2}, {TextureFormat::RGBA4444, 2}, {TextureFormat::RGB24, 3},
      {TextureFormat::RGBA32, 4}, {TextureFormat::ARGB32, 4}, {TextureFormat::BGRA32, 4},
  };
  for (const auto& [format, bytes] : formats) {
    EXPECT_EQ(engine::BytesPerPixel(format), bytes) << static_cast<int>(format);
    // 3 x 5 pixels make 15, so RGB24 must give 45. With an odd width, padding rows to four bytes
    // would show up as a larger size, here 60.
    EXPECT_EQ(engine::Texture2D::Create("t", 3, 5, format)->MemorySize(), 15 * bytes) << static_cast<int>(format);
  }
}

TEST_F(AssetRegistryTest, DestroyedAssetsLeaveTheRestInCreationOrderAcrossTheListsCompaction) {
  std::vector<engine::Ref<engine::AudioClip>> clips;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) clips.push_back(engine::AudioClip::Create(name, 10, 1, 8000));
  // Joins the names in list order into one string, so a single comparison covers both which clips
  // remain and their order.
  const auto loaded = [] {
    std::string names;
    for (const auto& clip : engine::AudioClip::LoadedClips()) names += clip->name;
    return names;
  };
  // The fourth destruction compacts the list: the clips after a gap move, and must still be found.
  for (const int gone : {1, 3, 4, 2}) engine::DestroyImmediate(*clips[gone]);
  EXPECT_EQ(loaded(), "af");
  engine::DestroyImmediate(*clips[5]);
  // The new clip goes to the end of the list and does not revive the handle of the one just
  // destroyed: clips[5] stays empty and the new clip is clips[6].
  clips.push_back(engine::AudioClip::Create("g", 10, 1, 8000));
  EXPECT_FALSE(clips[5]);
  EXPECT_EQ(loaded(), "ag");
  engine::DestroyImmediate(*clips[0]);
  EXPECT_EQ(loaded(), "g");
}

}  // namespace
