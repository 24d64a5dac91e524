/*
 * Runs the UTF-8 check and the repair function over tables of literal byte strings. Well-formed
 * texts must come back unchanged, and malformed ones with U+FFFD in place of each ill-formed
 * piece. The two functions are also held to each other: repaired text must pass the check.
 */
#include "Debuger/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Zelvane::Debuger::IsValidUtf8;
using Zelvane::Debuger::ToValidUtf8;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, WellFormedTextIsKept) {
  // The escaped rows sit on range edges: C2 80 is the first two-byte form, ED 9F BF is U+D7FF, the
  // last before the surrogates, and F4 8F BF BF is U+10FFFF.
  const std::string texts[] = {
      "",
      "plain",
      "中文 line",
      "\x7F",
      "\xC2\x80",
      "\xDF\xBF",
      "\xE0\xA0\x80",
      "\xED\x9F\xBF",
      "\xEE\x80\x80",
      "\xEF\xBF\xBF",
      "\xF0\x90\x80\x80",
      "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF",
  };
  for (const auto& text : texts) {
    EXPECT_TRUE(IsValidUtf8(text)) << text;
    EXPECT_EQ(ToValidUtf8(text), text);
  }
}

TEST(Utf8, EachMaximalSubpartBecomesOneReplacement) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // E2 82 could still have become a character, so the pair gives one replacement; in E0 80 AF the
  // 80 cannot follow E0, so each byte gives its own.
  const Case cases[] = {
      // Unicode's own example of the practice.
      {"mixed",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"lone continuation", "\x80", R},
      {"overlong two bytes", "\xC0\xAF", R + R},
      {"overlong three bytes", "\xE0\x80\xAF", R + R + R},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", R + R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"top surrogate", "\xED\xBF\xBF", R + R + R},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"F5 and up", "\xF5\xFF", R + R},
      {"cut at the end", "ok\xE2\x82", "ok" + R},
      {"cut four-byte", "\xF0\x9F\x98", R},
      {"cut before ASCII", "\xE2\x82z\xF0\x9F\x98 ", R + "z" + R + " "},
      {"two leads", "\xC3\xC3\xA9", R + "\xC3\xA9"},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the NUL row expects its own bytes back, so it alone must count as valid.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.bytes == c.expected);
    EXPECT_EQ(ToValidUtf8(c.bytes), c.expected);
    EXPECT_TRUE(IsValidUtf8(ToValidUtf8(c.bytes)));
  }
}

}  // namespace
