/*
 * Splits markup into runs of one style each, strips it to plain text, and decodes UTF-8 into code
 * points. The parser walks the bytes and tries a tag at each '<': an opening tag saves the current
 * style on a stack, and the matching closing tag restores it. Whatever is not a valid tag in its
 * place stays in the text as written. Malformed input therefore raises no error in either the
 * parser or the decoder.
 */
#include "engine/ui/RichText.h"

#include <charconv>
#include <optional>

namespace engine::ui {

namespace {

enum class Tag { Bold, Italic, Color, Size };

struct ParsedTag {
  Tag tag = Tag::Bold;
  bool closing = false;
  std::size_t length = 0;  // characters from '<' to '>' inclusive
  // Filled in for an opening color tag, as size is for an opening size tag; otherwise both keep
  // their defaults.
  Color color;
  int size = 0;
};

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

/// #RRGGBB or #RRGGBBAA.
std::optional<Color> ParseHexColor(std::string_view value) {
  if ((value.size() != 7 && value.size() != 9) || value[0] != '#') return std::nullopt;
  float channels[4] = {0, 0, 0, 1};
  // Seven characters give three rounds and leave alpha at 1; nine give four. In "#FF8000" the
  // second round reads "80", which is 128 / 255, about 0.5.
  for (std::size_t i = 0; i * 2 + 1 < value.size(); ++i) {
    const auto high = HexDigit(value[1 + i * 2]);
    const auto low = HexDigit(value[2 + i * 2]);
    if (!high || !low) return std::nullopt;
    channels[i] = static_cast<float>(*high * 16 + *low) / 255.0f;
  }
  return Color(channels[0], channels[1], channels[2], channels[3]);
}

/// The tag starting at `markup[at]` (a '<'), or none when it is not one of the markup's tags.
std::optional<ParsedTag> ParseTag(std::string_view markup, std::size_t at) {
  // Takes the nearest '>', so in "<a <b>" the first '<' yields the unknown body "a <b" and becomes
  // text, and the caller then finds "<b>" at the second one.
  const std::size_t end = markup.find('>', at);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view body = markup.substr(at + 1, end - at - 1);
  ParsedTag parsed;
  parsed.tag = Tag::Bold;
  parsed.length = end - at + 1;
  if (!body.empty() && body.front() == '/') {
    parsed.closing = true;
    body.remove_prefix(1);
    if (body == "b")
      parsed.tag = Tag::Bold;
    else if (body == "i")
      parsed.tag = Tag::Italic;
    else if (body == "color")
      parsed.tag = Tag::Color;
    else if (body == "size")
      parsed.tag = Tag::Size;
    else
      return std::nullopt;
    return parsed;
  }
  if (body == "b") return parsed;
  if (body == "i") {
    parsed.tag = Tag::Italic;
    return parsed;
  }
  if (body.starts_with("color=")) {
    const auto color = ParseHexColor(body.substr(6));
    if (!color) return std::nullopt;
    parsed.tag = Tag::Color;
    parsed.color = *color;
    return parsed;
  }
  if (body.starts_with("size=")) {
    const std::string_view digits = body.substr(5);
    int size = 0;
    const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    // The number must fill the whole value and fit an int, so "12px", an empty value, zero and
    // negative sizes all make the tag plain text.
    if (error != std::errc() || ptr != digits.data() + digits.size() || size <= 0) return std::nullopt;
    parsed.tag = Tag::Size;
    parsed.size = size;
    return parsed;
  }
  return std::nullopt;
}

}  // namespace

std::vector<TextRun> ParseRichText(std::string_view markup, Color color, int size) {
  struct Open {
    Tag tag;
    // The full style before the tag, so closing restores the outer color or size even when tags of
    // the same kind are nested.
    TextRun styleBefore;
  };
  std::vector<TextRun> runs;
  std::vector<Open> open;
  TextRun current{{}, color, false, false, size};
  auto flush = [&] {
    if (!current.text.empty()) runs.push_back(current);
    current.text.clear();
  };
  std::size_t i = 0;
  while (i < markup.size()) {
    if (markup[i] == '<') {
      if (const auto tag = ParseTag(markup, i)) {
        if (!tag->closing) {
          // Text gathered so far belongs to the old style, so it is emitted before the style
          // changes. This also leaves current.text empty in the saved copy.
          flush();
          open.push_back({tag->tag, current});
          if (tag->tag == Tag::Bold) current.bold = true;
          if (tag->tag == Tag::Italic) current.italic = true;
          if (tag->tag == Tag::Color) current.color = tag->color;
          if (tag->tag == Tag::Size) current.size = tag->size;
          i += tag->length;
          continue;
        }
        // Just the innermost open tag can be closed: in "<b><i>x</b>" the "</b>" is kept as text
        // and both styles run on to the end.
        if (!open.empty() && open.back().tag == tag->tag) {
          flush();
          current = open.back().styleBefore;
          current.text.clear();
          open.pop_back();
          i += tag->length;
          continue;
        }
      }
    }
    current.text += markup[i];
    ++i;
  }
  flush();
  return runs;
}

// Uses the same parser, so it removes exactly the tags that would take effect. The color and size
// passed in do not matter, since the runs' text alone is kept.
std::string StripRichText(std::string_view markup) {
  std::string plain;
  for (const auto& run : ParseRichText(markup, Color(), 1)) plain += run.text;
  return plain;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // character.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    char32_t code = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    // The test for -1 comes first, so a negative count is not converted to an unsigned one. A
    // sequence cut off by the end of the text is invalid.
    bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      // Each continuation byte adds six bits: C3 A9 starts as 3, and 3 * 64 + 41 gives 233,
      // U+00E9.
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back(U'\uFFFD');
      // Steps over one byte only, so a valid character right after a broken sequence is still
      // decoded.
      ++i;
      continue;
    }
    out.push_back(code);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace engine::ui
