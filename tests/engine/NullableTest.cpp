/*
 * Checks that the argument types BytesArg and TextArg keep a missing value apart from a present
 * but empty one, whatever form the caller passes. Two tables pair each form with the expected
 * content and presence, and a loop runs the same accessors on each row. Both types borrow the
 * caller's data, so the sources are named locals that outlive the tables.
 */
#include "engine/Nullable.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using engine::BytesArg;
using engine::TextArg;

// What each form a caller writes becomes: missing, or present with its own data and length. An
// empty vector or string (whose data may be null) is empty, never missing.
TEST(Nullable, EveryCallSiteFormKeepsMissingApartFromEmpty) {
  const std::vector<std::uint8_t> empty;
  const std::vector<std::uint8_t> three = {1, 2, 3};
  const std::array<std::uint8_t, 2> pair = {7, 8};
  std::vector<std::uint8_t> writable = {4};
  const std::optional<engine::Bytes> none;
  const std::optional<engine::Bytes> some = three;
  // The expected pointer is kept along with the size, so a copy with equal bytes would be noticed.
  struct BytesCase {
    const char* form;
    BytesArg arg;
    const std::uint8_t* data;  // expected; null with `missing`
    std::size_t size;
    bool missing;
  };
  const BytesCase bytes[] = {
      {"default", BytesArg(), nullptr, 0, true},
      {"nullopt", std::nullopt, nullptr, 0, true},
      {"braces", {}, nullptr, 0, true},
      {"empty vector", empty, empty.data(), 0, false},
      {"vector", three, three.data(), 3, false},
      {"span", std::span<const std::uint8_t>(three).subspan(1), three.data() + 1, 2, false},
      {"span of writable bytes", std::span<std::uint8_t>(writable), writable.data(), 1, false},
      {"array", pair, pair.data(), 2, false},
      {"optional without bytes", none, nullptr, 0, true},
      {"optional with bytes", some, some->data(), 3, false},
  };
  for (const auto& c : bytes) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(c.arg.has_value(), !c.missing);
    EXPECT_EQ(static_cast<bool>(c.arg), !c.missing);
    EXPECT_EQ(c.arg == std::nullopt, c.missing);
    if (c.missing) {
      // Asking a missing argument for its value throws; the cast to void only discards the unused
      // result.
      EXPECT_THROW(static_cast<void>(c.arg.value()), std::bad_optional_access);
      // Dereferencing is valid only for a present value, so missing rows stop here.
      continue;
    }
    // Comparing addresses proves that the argument views the source itself, including the offset
    // of one byte in the span row.
    EXPECT_EQ((*c.arg).data(), c.data);
    EXPECT_EQ(c.arg->size(), c.size);
    EXPECT_EQ(c.arg.value().size(), c.size);
  }

  const std::string emptyText;
  const std::string text = "abc";
  // A typed null pointer, as a caller would hold in a variable, must count as missing rather than
  // be read as a C string.
  const char* noPointer = nullptr;
  const std::optional<std::string> noText;
  const std::optional<std::string> someText = text;
  struct TextCase {
    const char* form;
    TextArg arg;
    std::string_view expected;
    bool missing;
  };
  const TextCase texts[] = {
      {"default", TextArg(), {}, true},
      {"nullopt", std::nullopt, {}, true},
      {"null pointer", noPointer, {}, true},
      {"empty literal", "", "", false},
      {"literal", "a\0b", "a", false},  // a C string ends at its zero
      {"empty string", emptyText, "", false},
      {"string", text, "abc", false},
      {"string_view", std::string_view(text).substr(1), "bc", false},
      {"optional without text", noText, {}, true},
      {"optional with text", someText, "abc", false},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(c.arg.has_value(), !c.missing);
    EXPECT_EQ(c.arg == std::nullopt, c.missing);
    // An empty text is present, so it must win over the fallback.
    EXPECT_EQ(c.arg.value_or("fallback"), c.missing ? "fallback" : c.expected);
    if (c.missing) {
      EXPECT_THROW(static_cast<void>(c.arg.value()), std::bad_optional_access);
      continue;
    }
    EXPECT_EQ(*c.arg, c.expected);
    EXPECT_EQ(c.arg->size(), c.expected.size());
  }
  // Borrowed, not copied: the argument reads the caller's own characters.
  EXPECT_EQ(TextArg(text)->data(), text.data());
}

}  // namespace
