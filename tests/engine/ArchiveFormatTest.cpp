#include "engine/ArchiveFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/Errors.h"

namespace engine {
namespace {

// Hand-assembles archive bytes, so malformed inputs read as their layout.
class ByteBuilder {
 public:
  ByteBuilder& Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  ByteBuilder& U8(std::uint8_t value) { return Le(value, 1); }
  ByteBuilder& U16(std::uint16_t value) { return Le(value, 2); }
  ByteBuilder& U32(std::uint32_t value) { return Le(value, 4); }
  ByteBuilder& Header(std::uint32_t count) { return Text("TSRA").U32(kArchiveFormatVersion).U32(count); }
  ByteBuilder& Asset(std::string_view name, std::uint8_t kind, std::string_view data) {
    U16(static_cast<std::uint16_t>(name.size())).Text(name).U8(kind);
    return U32(static_cast<std::uint32_t>(data.size())).Text(data);
  }
  Bytes Build() const { return bytes_; }

 private:
  ByteBuilder& Le(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bytes bytes_;
};

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::vector<ArchiveEntry> SampleEntries() {
  return {{"StartGame.so", AssetKind::RawBytes, BytesOf("\x7f" "ELF")},
          {"splash.png", AssetKind::Texture, BytesOf("\x89PNG")},
          {"empty", AssetKind::RawBytes, {}}};
}

TEST(ArchiveFormat, WritesTheDocumentedLayout) {
  const std::vector<ArchiveEntry> entries{{"ab", AssetKind::Texture, {1, 2, 3}}};
  const Bytes expected{'T', 'S', 'R', 'A', 1, 0, 0, 0, 1, 0, 0, 0,  // magic, version 1, one asset
                       2, 0, 'a', 'b',                               // name
                       1,                                            // kind: texture
                       3, 0, 0, 0, 1, 2, 3};                         // data
  EXPECT_EQ(WriteArchive(entries), expected);
}

TEST(ArchiveFormat, RoundTripsKeepingContentAndOrder) {
  Bytes large(3 * 1024 * 1024 + 7);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));

  const std::vector<std::vector<ArchiveEntry>> cases{
      {},
      {{"only", AssetKind::RawBytes, {0, 255, 0}}},
      SampleEntries(),
      // Stored order, not sorted order; names that differ only in case are distinct.
      {{"zeta", AssetKind::RawBytes, {1}}, {"alpha", AssetKind::RawBytes, {2}}, {"Alpha", AssetKind::RawBytes, {3}}},
      {{"текстуры/фон.png", AssetKind::Texture, {9}}, {"日本語", AssetKind::RawBytes, {}}, {"🎮", AssetKind::RawBytes, {7}},
       {"\xED\x9F\xBF\xEE\x80\x80", AssetKind::RawBytes, {}}},  // U+D7FF and U+E000, either side of the surrogates
      // The smallest assets: a count exactly as large as the bytes can hold.
      {{"a", AssetKind::RawBytes, {}}, {"b", AssetKind::RawBytes, {}}},
      {{"big.bin", AssetKind::RawBytes, large}, {"after", AssetKind::RawBytes, {42}}},
      {{std::string(65535, 'n'), AssetKind::RawBytes, {1}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Bytes archive = WriteArchive(cases[i]);
    std::string whyNot;
    const auto parsed = ParseArchive(archive, &whyNot);
    ASSERT_TRUE(parsed) << whyNot;
    EXPECT_EQ(*parsed, cases[i]);
  }
}

TEST(ArchiveFormat, ViewPointsIntoTheInput) {
  const Bytes archive = WriteArchive(SampleEntries());
  const auto views = ParseArchiveView(archive);
  ASSERT_TRUE(views);
  ASSERT_EQ(views->size(), 3u);
  const auto* begin = archive.data();
  const auto* end = archive.data() + archive.size();
  for (const auto& view : *views) {
    EXPECT_GE(reinterpret_cast<const std::uint8_t*>(view.name.data()), begin);
    EXPECT_LE(reinterpret_cast<const std::uint8_t*>(view.name.data() + view.name.size()), end);
  }
  EXPECT_EQ((*views)[1].name, "splash.png");
  EXPECT_EQ((*views)[1].kind, AssetKind::Texture);
  EXPECT_EQ(Bytes((*views)[1].data.begin(), (*views)[1].data.end()), BytesOf("\x89PNG"));
  EXPECT_GE((*views)[1].data.data(), begin);
  EXPECT_TRUE((*views)[2].data.empty());
}

TEST(ArchiveFormat, RefusesMalformedInput) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;  // a part of the reason text
  };
  const std::vector<Case> cases{
      {"empty buffer", {}, "header"},
      {"header cut short", ByteBuilder().Text("TSRA").U32(1).U16(0).Build(), "header"},
      {"wrong magic", ByteBuilder().Text("TSRB").U32(kArchiveFormatVersion).U32(0).Build(), "magic"},
      {"magic of another case", ByteBuilder().Text("tsra").U32(kArchiveFormatVersion).U32(0).Build(), "magic"},
      {"version 0", ByteBuilder().Text("TSRA").U32(0).U32(0).Build(), "version 0"},
      {"a later version", ByteBuilder().Text("TSRA").U32(kArchiveFormatVersion + 1).U32(0).Build(), "version 2"},
      {"version with high bytes set", ByteBuilder().Text("TSRA").U32(0x01000001).U32(0).Build(), "version"},
      {"count with nothing after", ByteBuilder().Header(1).Build(), "cannot fit"},
      {"count 0xFFFFFFFF", ByteBuilder().Header(0xFFFFFFFF).Asset("a", 0, "x").Build(), "cannot fit"},
      // Two smallest assets and 7 bytes more: room for two, not three, so the count fails before any asset is read.
      {"count just past what the bytes hold", ByteBuilder().Header(3).Asset("a", 0, "").Asset("b", 0, "").Text("1234567").Build(),
       "cannot fit"},
      {"count one more than stored",
       ByteBuilder().Header(3).Asset("a", 0, "12345678").Asset("b", 0, "12345678").Build(), "asset 2"},
      {"name length past end", ByteBuilder().Header(1).U16(40).Text("short").U8(0).U32(0).Build(), "name runs past"},
      {"name length 0xFFFF", ByteBuilder().Header(1).U16(0xFFFF).Text("abc").U8(0).U32(0).Build(), "name runs past"},
      {"empty name", ByteBuilder().Header(1).Asset("", 0, "data").Build(), "empty name"},
      {"overlong UTF-8 in name", ByteBuilder().Header(1).Asset("a\xC0\xAF", 0, "").Build(), "UTF-8"},
      {"surrogate in name", ByteBuilder().Header(1).Asset("\xED\xA0\x80", 0, "").Build(), "UTF-8"},
      {"last surrogate in name", ByteBuilder().Header(1).Asset("\xED\xBF\xBF", 0, "").Build(), "UTF-8"},
      {"lone continuation byte", ByteBuilder().Header(1).Asset("\x80", 0, "").Build(), "UTF-8"},
      {"code point past U+10FFFF", ByteBuilder().Header(1).Asset("\xF4\x90\x80\x80", 0, "").Build(), "UTF-8"},
      {"sequence cut by the name's end", ByteBuilder().Header(1).Asset("ok\xE6\x97", 0, "").Build(), "UTF-8"},
      {"kind 2", ByteBuilder().Header(1).Asset("a", 2, "").Build(), "unknown kind 2"},
      {"kind 0xFF", ByteBuilder().Header(1).Asset("a", 0xFF, "").Build(), "unknown kind 255"},
      {"kind missing", ByteBuilder().Header(2).Asset("a", 0, "12345678").U16(1).Text("b").Build(), "kind runs past"},
      {"data length past end", ByteBuilder().Header(1).U16(1).Text("a").U8(0).U32(10).Text("123").Build(),
       "data runs past"},
      {"data length 0xFFFFFFFF", ByteBuilder().Header(1).U16(1).Text("a").U8(0).U32(0xFFFFFFFF).Text("1234").Build(),
       "data runs past"},
      {"data length 0xFFFFFFFF in a later asset",
       ByteBuilder().Header(2).Asset("a", 0, "xyz").U16(1).Text("b").U8(0).U32(0xFFFFFFFF).Build(), "asset 1"},
      {"repeated name", ByteBuilder().Header(2).Asset("dup", 0, "1").Asset("dup", 1, "2").Build(), "repeats"},
      {"one trailing byte", ByteBuilder().Header(1).Asset("a", 0, "x").U8(0).Build(), "trailing"},
      {"a second archive appended",
       [] {
         Bytes twice = WriteArchive(SampleEntries());
         const Bytes again = twice;
         twice.insert(twice.end(), again.begin(), again.end());
         return twice;
       }(),
       "trailing"},
      {"bytes after an empty archive", ByteBuilder().Header(0).U32(0).Build(), "trailing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string whyNot;
    EXPECT_FALSE(ParseArchive(c.bytes, &whyNot));
    EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
    EXPECT_FALSE(ParseArchiveView(c.bytes));
  }
}

TEST(ArchiveFormat, RefusesEveryTruncation) {
  const Bytes archive = WriteArchive(SampleEntries());
  for (std::size_t length = 0; length < archive.size(); ++length) {
    const std::span<const std::uint8_t> prefix(archive.data(), length);
    EXPECT_FALSE(ParseArchive(prefix)) << "prefix of " << length << " bytes";
  }
  EXPECT_TRUE(ParseArchive(archive));
}

// Accepted input is canonical: whatever survives a one-byte change must write back to exactly
// those bytes, and whatever does not must be refused quietly.
TEST(ArchiveFormat, EveryOneByteChangeIsRefusedOrCanonical) {
  const Bytes archive = WriteArchive(SampleEntries());
  for (std::size_t at = 0; at < archive.size(); ++at) {
    for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x7F}, std::uint8_t{0x80},
                                     std::uint8_t{0xFF}, static_cast<std::uint8_t>(archive[at] + 1)}) {
      Bytes changed = archive;
      changed[at] = value;
      if (const auto parsed = ParseArchive(changed)) {
        EXPECT_EQ(WriteArchive(*parsed), changed) << "byte " << at << " = " << int{value};
      }
    }
  }
}

TEST(ArchiveFormat, WriterRefusesWhatTheReaderWould) {
  const std::vector<std::pair<const char*, std::vector<ArchiveEntry>>> cases{
      {"empty name", {{"", AssetKind::RawBytes, {}}}},
      {"name of 65536 bytes", {{std::string(65536, 'n'), AssetKind::RawBytes, {}}}},
      {"invalid UTF-8", {{"bad\xFF", AssetKind::RawBytes, {}}}},
      {"unknown kind", {{"a", static_cast<AssetKind>(9), {}}}},
      {"repeated name", {{"a", AssetKind::RawBytes, {}}, {"b", AssetKind::RawBytes, {}}, {"a", AssetKind::Texture, {}}}},
  };
  for (const auto& [what, entries] : cases) {
    SCOPED_TRACE(what);
    EXPECT_THROW(WriteArchive(entries), ArgumentOutOfRangeError);
  }
  try {
    WriteArchive(cases.back().second);
  } catch (const ArgumentOutOfRangeError& error) {
    EXPECT_EQ(error.ParamName(), "entries");
    EXPECT_EQ(error.Detail(), "Asset 2: repeats the name \"a\".");
  }
}

}  // namespace
}  // namespace engine
