#include "Streams.h"

#include <gmock/gmock.h>

namespace {

TEST(SizeText, NamesTheLargestWholeUnit) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {256u << 20, "256 MiB"}, {(1u << 20) + 1024, "1025 KiB"},   {64u << 10, "64 KiB"}, {1024, "1 KiB"},
      {1000, "1000 bytes"},    {(1u << 20) + 1, "1048577 bytes"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(launcher::SizeText(bytes), text) << bytes;
}

}  // namespace
