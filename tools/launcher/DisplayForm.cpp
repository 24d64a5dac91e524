/*
 * Turns the console's rich-text lines into terminal text and decides which of them a viewer shows.
 * DisplayFormToTerminal does the rendering, and without colour it also yields the plain text that
 * the level test and the pattern search read. Types are told from the mark at the start of a form,
 * so filtering by type or level rests on that mark. MessageFilter::Apply tests the whole form
 * before folding its stacks. RunCollapser works on rendered text and relies on the order in which
 * the renderer writes its closing line feed and escapes.
 */
#include "DisplayForm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "Debuger/Utf8.h"
#include "engine/Errors.h"

namespace launcher {
namespace {

using Zelvane::Debuger::MessageType;

// Both strings must match the stack block's markup byte for byte; with any difference
// FoldStackBlocks finds no block and leaves the form whole.
constexpr std::string_view kStackOpen = "\n<i><color=#808080>";
constexpr std::string_view kStackClose = "</color></i>";

/// Appends text that came with the stream, control characters in caret form (tab and line feed
/// kept), C1 controls as \u0080..\u009F. `text` is well-formed UTF-8.
void AppendShown(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
      // Flipping bit 0x40 gives the caret letter: ESC, 0x1B, becomes 0x5B, shown as ^[, and DEL,
      // 0x7F, becomes 0x3F, shown as ^?.
      out.push_back('^');
      out.push_back(static_cast<char>(byte ^ 0x40));
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      const auto c1 = static_cast<unsigned char>(text[++i]);
      out.append("\\u00").push_back(kDigits[c1 >> 4]);
      out.push_back(kDigits[c1 & 0xF]);
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
}

/// The text of `form` without its tags, as the filters search it.
std::string PlainText(std::string_view form) { return DisplayFormToTerminal(form, false); }

}  // namespace

std::string DisplayFormToTerminal(std::string_view rawForm, bool colour) {
  const std::string valid = Zelvane::Debuger::ToValidUtf8(rawForm);
  const std::string_view form(valid);
  std::string out;
  std::string_view shownText;  // the last text appended: the line's end is told by it, not by the codes
  const auto text = [&](std::string_view part) {
    if (part.empty()) return;
    AppendShown(out, part);
    shownText = part;
  };
  std::vector<std::string> colours;  // open colour tags, innermost last
  std::size_t at = 0;
  while (at < form.size()) {
    const auto open = form.find('<', at);
    text(form.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
    if (open == std::string_view::npos) break;
    const auto close = form.find('>', open);
    if (close == std::string_view::npos) {
      // A "<" that is never closed begins no tag, so the rest is shown as text.
      text(form.substr(open));
      break;
    }
    const std::string_view tag = form.substr(open + 1, close - open - 1);
    std::string code;
    bool known = true;
    // The prefix has 7 characters, so the two sizes mean six or eight hex digits; the last pair of
    // eight is checked but not used. For color=#808080 each channel is 0x80, giving
    // 38;2;128;128;128. As the digits are checked here, stoi cannot fail below.
    if (tag.starts_with("color=#") && (tag.size() == 13 || tag.size() == 15) &&
        std::all_of(tag.begin() + 7, tag.end(),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
      const auto channel = [&](std::size_t i) {
        return std::to_string(std::stoi(std::string(tag.substr(7 + 2 * i, 2)), nullptr, 16));
      };
      colours.push_back("\x1b[38;2;" + channel(0) + ";" + channel(1) + ";" + channel(2) + "m");
      code = colours.back();
    } else if (tag == "/color") {
      // Closing a colour returns to the one around it, or to the terminal's default when none is
      // open, which also covers a stray closing tag.
      if (!colours.empty()) colours.pop_back();
      code = colours.empty() ? "\x1b[39m" : colours.back();
    } else if (tag == "i" || tag == "/i" || tag == "b" || tag == "/b") {
      code = tag == "i" ? "\x1b[3m" : tag == "/i" ? "\x1b[23m" : tag == "b" ? "\x1b[1m" : "\x1b[22m";
    } else {
      known = false;
    }
    if (!known) {
      text(form.substr(open, close - open + 1));  // text that only looks like a tag
    } else if (colour) {
      out.append(code);
    }
    at = close + 1;
  }
  // The reset follows a line feed the text already ends in, and otherwise comes before the one
  // added here. Either way the output ends its line, and an empty form gives an empty line.
  const bool ended = !shownText.empty() && shownText.back() == '\n';
  if (colour) out.append("\x1b[0m");
  if (!ended) out.push_back('\n');
  return out;
}

// Skips at most one leading colour tag, so "<color=#FF0000>** lost" is an error. A form with none
// of the marks is a normal message.
MessageType DisplayFormType(std::string_view form) {
  if (form.starts_with("<color=#")) {
    const auto close = form.find('>');
    if (close != std::string_view::npos) form.remove_prefix(close + 1);
  }
  // Longest marks first: "*** " is an engine entry, "** " an error, "* " a warning.
  static constexpr std::pair<std::string_view, MessageType> kMarks[] = {
      {"*** ", MessageType::ENGINE}, {"** ", MessageType::ERROR},  {"* ", MessageType::WARNING},
      {"# ", MessageType::SYSTEM},   {">>> ", MessageType::INPUT}, {"= ", MessageType::OUTPUT}};
  for (const auto& [mark, type] : kMarks)
    if (form.starts_with(mark)) return type;
  return MessageType::NORMAL;
}

std::string FoldStackBlocks(std::string_view form) {
  std::string out;
  while (true) {
    const auto open = form.find(kStackOpen);
    // A missing opening makes the closing missing too, so the one test below covers both; a block
    // that is never closed is copied unchanged.
    const auto close = open == std::string_view::npos ? open : form.find(kStackClose, open + kStackOpen.size());
    if (close == std::string_view::npos) break;
    const std::string_view frames = form.substr(open + kStackOpen.size(), close - open - kStackOpen.size());
    // Counts lines whether or not the last one ends in a line feed: "a\nb" and "a\nb\n" both give
    // 2, and an empty block gives 0.
    const auto count =
        std::count(frames.begin(), frames.end(), '\n') + (!frames.empty() && frames.back() != '\n' ? 1 : 0);
    out.append(form.substr(0, open)).append(kStackOpen);
    out.append("(" + std::to_string(count) + (count == 1 ? " stack frame)" : " stack frames)")).append(kStackClose);
    form.remove_prefix(close + kStackClose.size());
  }
  out.append(form);
  return out;
}

std::set<MessageType> ParseMessageTypes(std::string_view list) {
  std::set<MessageType> types;
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string word(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Empty words are passed over, so "error,,warning" names two types and an empty list gives an
    // empty set, which the filter takes as every type. Spaces are not trimmed: they count as part
    // of the word.
    if (word.empty()) continue;
    bool found = false;
    // Tries the values 0 to 6, so the bound must grow if a type is added to the enumeration.
    for (std::int32_t value = 0; value < 7 && !found; ++value) {
      if (Zelvane::Debuger::MessageTypeName(value) != word) continue;
      types.insert(static_cast<MessageType>(value));
      found = true;
    }
    if (!found) {
      throw engine::Error("unknown message type '" + word +
                          "'; one of normal, warning, error, system, input, output, engine");
    }
  }
  return types;
}

Level MessageLevel(std::string_view form) {
  switch (DisplayFormType(form)) {
    case MessageType::ERROR: return Level::error;
    case MessageType::WARNING: return Level::warning;
    case MessageType::ENGINE: break;
    default: return Level::info;
  }
  // The entry's first line is the engine's condition; an exception's begins with its type's name,
  // perhaps qualified, perhaps with the C++ type in brackets, then a colon.
  const std::string plain = PlainText(form);
  std::string_view condition(plain);
  condition.remove_prefix(std::min(condition.size(), std::string_view("*** ").size()));
  condition = condition.substr(0, condition.find('\n'));
  const auto colon = condition.find(": ");
  std::string_view name = condition.substr(0, colon == std::string_view::npos ? condition.size() : colon);
  // Cuts the bracketed type: "Foo.BarError (ns::Bar): text" has the name "Foo.BarError (ns::Bar)"
  // before the colon and "Foo.BarError" after this step.
  if (const auto bracket = name.find(" ("); bracket != std::string_view::npos && name.ends_with(')'))
    name = name.substr(0, bracket);
  // A space rules a name out, so a sentence such as "Last Error: none" stays information.
  const bool identifier = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == ':';
  });
  // Without a colon the name must be the whole line: "LoadError" alone is an error, but "LoadError
  // (x)" is not, since cutting the bracket made the name shorter than the line.
  return identifier && (colon != std::string_view::npos || name.size() == condition.size()) &&
                 (name.ends_with("Error") || name.ends_with("Exception"))
             ? Level::error
             : Level::info;
}

Level ParseLevel(std::string_view name) {
  std::string word(name);
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (word == "error") return Level::error;
  if (word == "warning") return Level::warning;
  if (word == "info") return Level::info;
  throw engine::Error("unknown level '" + std::string(name) + "'; one of error, warning, info");
}

std::optional<std::string> MessageFilter::Apply(std::string_view form) const {
  if (!types.empty() && !types.contains(DisplayFormType(form))) return std::nullopt;
  // The comparison relies on Level being declared from info up to error.
  if (MessageLevel(form) < level) return std::nullopt;
  // Searched whole, so a frame's name finds its entry even when the stack is folded.
  if (grep && !std::regex_search(PlainText(form), *grep)) return std::nullopt;
  return wholeStacks ? std::string(form) : FoldStackBlocks(form);
}

// The collapse and time options have no place in the filter and are left to the viewer.
MessageFilter MakeMessageFilter(const ViewOptions& options) {
  MessageFilter filter;
  filter.types = ParseMessageTypes(options.types);
  filter.level = ParseLevel(options.level);
  filter.wholeStacks = options.wholeStacks;
  if (options.grep) {
    // The expression is compiled once here, and a malformed one is raised as engine::Error, like a
    // bad type or level.
    try {
      filter.grep.emplace(*options.grep);
    } catch (const std::regex_error& error) {
      throw engine::Error("not a regular expression: '" + *options.grep + "': " + error.what());
    }
  }
  return filter;
}

std::string RunCollapser::Feed(std::string text, std::string prefix) {
  // A repeat is only counted, and its prefix is dropped, so a run keeps the prefix of its first
  // message. Fed A, A, B, the calls return nothing, nothing, then A marked ×2, while B is held
  // back.
  if (count_ > 0 && text == text_) {
    ++count_;
    return {};
  }
  std::string shown = Flush();
  text_ = std::move(text);
  prefix_ = std::move(prefix);
  count_ = 1;
  return shown;
}

std::string RunCollapser::Flush() {
  if (count_ == 0) return {};
  // The exchanges leave the collapser empty, so a second Flush returns nothing and Holding turns
  // false.
  std::string shown = std::exchange(prefix_, {}).append(std::exchange(text_, {}));
  const std::size_t count = std::exchange(count_, 0);
  if (count == 1) return shown;
  // The mark ends the last line, before the line feed and the escapes that close the message (a
  // colour's end comes after the line feed). Every escape in a shown text is the viewer's own, and
  // runs to its first 'm'.
  std::size_t end = shown.size();
  // Steps back from the end over line feeds and whole escapes. For "hi", a line feed and ESC[0m,
  // it passes the escape, then the line feed, and stops after "i", so a run of 3 reads "hi ×3"
  // with the line feed and the reset behind it. An escape is passed when its first "m" is the last
  // character left, which means no text follows it.
  while (true) {
    const std::string_view head(shown.data(), end);
    const auto escape = head.rfind('\x1b');
    if (head.ends_with('\n')) {
      end -= 1;
    } else if (escape != std::string_view::npos && head.find('m', escape) == end - 1) {
      end = escape;
    } else {
      break;
    }
  }
  shown.insert(end, " \u00D7" + std::to_string(count));
  return shown;
}

std::string ReceiveStamp(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // The remainder of the milliseconds since the epoch is the part within the second, which the
  // calendar fields do not carry.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  char stamp[24];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return stamp;
}

}  // namespace launcher
