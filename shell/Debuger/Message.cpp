/*
 * Turns a message object into a stored line and, on first request, into its rich-text display
 * form. The factories choose type and colour and go through Console::CreateNew, whereas the
 * constructor and Set only fill the record. The display form and its length are cached together,
 * and Set empties that cache. Code that changes the text, type or colour directly must clear
 * `formatted` too, or the old form stays in use.
 */
#include "Debuger/Message.h"

#include "Debuger/Console.h"
#include "Debuger/Formatting.h"

namespace Zelvane::Debuger {

std::string MessageTypeName(std::int32_t type) {
  // The names stand in the order of the enum's values, so a new type needs its name at the
  // matching position and a higher bound in the check below. 2 gives "ERROR", 7 gives "7".
  static const char* const kNames[] = {"NORMAL", "WARNING", "ERROR", "SYSTEM", "INPUT", "OUTPUT", "ENGINE"};
  if (type >= 0 && type < 7) return kNames[type];
  return std::to_string(type);
}

Message::Message(engine::TextArg messageObject, MessageType messageType, const engine::Color& displayColor,
                 std::string_view customTypeText) {
  Set(messageObject, messageType, displayColor, customTypeText);
}

void Message::Set(engine::TextArg messageObject, MessageType messageType, const engine::Color& displayColor,
                  std::string_view customTypeText) {
  color = displayColor;
  std::string line;
  // Listing the unstamped types means that a value outside the enum is stamped like NORMAL.
  const bool stamped = messageType != MessageType::SYSTEM && messageType != MessageType::INPUT &&
                       messageType != MessageType::OUTPUT && messageType != MessageType::ENGINE;
  // A missing object gets no time stamp whatever its type, but the custom-type prefix below still
  // applies.
  if (!messageObject) {
    line = "<null>";
  } else if (!stamped) {
    line = *messageObject;
  } else {
    const std::string time = LocalTimeOfDay();
    line.reserve(time.size() + 3 + messageObject->size());
    line.append("[").append(time).append("] ").append(*messageObject);
  }
  // The prefix goes before the stamp: "lost" with custom type "Net" at 09:05:07 is stored as
  // "[Net][09:05:07] lost".
  if (!customTypeText.empty()) {
    std::string prefixed;
    prefixed.reserve(customTypeText.size() + 2 + line.size());
    prefixed.append("[").append(customTypeText).append("]").append(line);
    line = std::move(prefixed);
  }
  text = std::move(line);
  formatted.clear();
  customType = customTypeText;
  type = messageType;
}

Message Message::Log(engine::TextArg messageObject, std::string_view customTypeText) {
  return Console::CreateNew(messageObject, MessageType::NORMAL, defaultColor, customTypeText);
}
Message Message::Log(engine::TextArg messageObject, std::string_view customTypeText,
                     const engine::Color& displayColor) {
  return Console::CreateNew(messageObject, MessageType::NORMAL, displayColor, customTypeText);
}
Message Message::Log(engine::TextArg messageObject, MessageType messageType) {
  return Console::CreateNew(messageObject, messageType, defaultColor, {});
}
Message Message::System(engine::TextArg messageObject) {
  return Console::CreateNew(messageObject, MessageType::SYSTEM, systemColor, {});
}
Message Message::Warning(engine::TextArg messageObject, std::string_view customTypeText) {
  return Console::CreateNew(messageObject, MessageType::WARNING, warningColor, customTypeText);
}
Message Message::Error(engine::TextArg messageObject, std::string_view customTypeText) {
  return Console::CreateNew(messageObject, MessageType::ERROR, errorColor, customTypeText);
}
Message Message::Output(engine::TextArg messageObject) {
  return Console::CreateNew(messageObject, MessageType::OUTPUT, outputColor, {});
}
Message Message::Input(engine::TextArg messageObject) {
  return Console::CreateNew(messageObject, MessageType::INPUT, inputColor, {});
}
Message Message::Engine(engine::TextArg messageObject) {
  return Console::CreateNew(messageObject, MessageType::ENGINE, engineColor, {});
}

const std::string& Message::ToGUIString() {
  // A built form holds at least its colour tags, so an empty cache can only mean that it is not
  // built yet.
  if (!formatted.empty()) return formatted;
  std::string out;
  out.reserve(text.size() + 32);
  out.append("<color=#").append(ColorToHex(color)).append(">");
  switch (type) {
    case MessageType::WARNING: out.append("* ").append(text).append("</color>\n"); break;
    case MessageType::ERROR: out.append("** ").append(text).append("</color>\n"); break;
    case MessageType::SYSTEM: out.append("# ").append(text).append("</color>\n"); break;
    case MessageType::INPUT: out.append(">>> ").append(text).append("</color>\n"); break;
    // No line feed follows the closing tag here; in a captured engine entry, each stack line kept
    // already ends with one.
    case MessageType::ENGINE: out.append("*** ").append(text).append("</color>"); break;
    case MessageType::OUTPUT: {
      // Outer line feeds are dropped but inner blank lines stay: "\na\n\nb\n" becomes the lines "=
      // a", "= " and "= b". Empty text still gives one "= " line.
      std::string_view rest(text);
      while (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
      while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
      while (true) {
        // On the last line `feed` is npos, so substr takes all that remains before the loop ends.
        const auto feed = rest.find('\n');
        out.append("= ").append(rest.substr(0, feed)).append("\n");
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
      }
      out.append("</color>");
      break;
    }
    case MessageType::NORMAL:
    default: out.append(text).append("</color>\n"); break;
  }
  formatted = std::move(out);
  guiLength_ = Utf16Length(formatted);
  guiLengthOf_ = formatted.size();
  return formatted;
}

std::size_t Message::GUILength() {
  if (formatted.empty()) ToGUIString();
  if (guiLengthOf_ != formatted.size()) {  // the cache was filled from outside
    guiLength_ = Utf16Length(formatted);
    guiLengthOf_ = formatted.size();
  }
  return guiLength_;
}

}  // namespace Zelvane::Debuger
