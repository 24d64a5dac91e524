// Reference pictures for renderer tests: compared with a tolerance, rewritten on request.
//
// A reference lives in a "golden" folder beside the test's source. Set TESSERA_UPDATE_GOLDEN=1 to
// write the current pictures as the references (then look at them before committing).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/render/Framebuffer.h"
#include "engine/render/Png.h"

namespace testing_support {

/// A pixel differs when one of its channels is off by more than this (straight alpha, 0 to 255).
inline constexpr int kGoldenChannelTolerance = 24;

/// Pixels of `actual` that differ from `expected` beyond the channel tolerance; every pixel when the sizes differ.
inline int CountDifferentPixels(const engine::render::Framebuffer& actual,
                                const engine::render::Framebuffer& expected) {
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
    return actual.Width() * actual.Height() + 1;
  int different = 0;
  for (int y = 0; y < actual.Height(); ++y)
    for (int x = 0; x < actual.Width(); ++x) {
      const auto a = actual.GetStraightPixel(x, y), e = expected.GetStraightPixel(x, y);
      if (std::abs(a.r - e.r) > kGoldenChannelTolerance || std::abs(a.g - e.g) > kGoldenChannelTolerance ||
          std::abs(a.b - e.b) > kGoldenChannelTolerance || std::abs(a.a - e.a) > kGoldenChannelTolerance)
        ++different;
    }
  return different;
}

/// The most pixels that may differ: edges may land one pixel off between compilers and flags.
inline int GoldenPixelAllowance(const engine::render::Framebuffer& picture) {
  return picture.Width() * picture.Height() / 200;
}

/// The reference picture `name` beside `sourceFile` (pass __FILE__).
inline std::filesystem::path GoldenPath(const char* sourceFile, const std::string& name) {
  return std::filesystem::path(sourceFile).parent_path() / "golden" / (name + ".png");
}

/// Expects the picture to match its reference; on a mismatch the picture is written to the build
/// folder for a look.
inline void ExpectMatchesGolden(const engine::render::Framebuffer& picture, const char* sourceFile,
                                const std::string& name) {
  const auto path = GoldenPath(sourceFile, name);
  const char* update = std::getenv("TESSERA_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    engine::render::WritePng(path, picture);
    return;
  }
  const auto expected = engine::render::ReadPng(path);
  ASSERT_TRUE(expected.has_value()) << "no reference picture at " << path << " (make it with TESSERA_UPDATE_GOLDEN=1)";
  const int different = CountDifferentPixels(picture, *expected);
  if (different > GoldenPixelAllowance(picture)) {
    const auto actualPath = std::filesystem::path(TESSERA_BUILD_DIR) / "golden-actual" / (name + ".png");
    std::filesystem::create_directories(actualPath.parent_path());
    engine::render::WritePng(actualPath, picture);
    ADD_FAILURE() << name << ": " << different << " pixels differ from " << path << "; the picture drawn is "
                  << actualPath;
  }
}

}  // namespace testing_support
