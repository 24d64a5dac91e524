// A console message: the stored line, its type, colour and custom type, and its display form,
// the rich-text line that the window, the log file and the remote console all carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Main/Export.h"
#include "engine/Color.h"
#include "engine/Nullable.h"

namespace Zelvane::Debuger {

/// What a message is; the values are the ones the ":" command takes.
enum class MessageType : std::int32_t {
  NORMAL = 0,
  WARNING = 1,
  ERROR = 2,
  SYSTEM = 3,
  INPUT = 4,
  OUTPUT = 5,
  ENGINE = 6
};

/// The name of a type value ("WARNING"), or the number in decimal for a value without a name.
LAUNCHER_SHELL_API std::string MessageTypeName(std::int32_t type);

/// A message record; copies are independent, each with its own display-form cache.
class LAUNCHER_SHELL_API Message {
 public:
  /// The colour of NORMAL lines and of every line made by the `Log` that takes a type.
  static constexpr engine::Color defaultColor{1.0f, 1.0f, 1.0f, 1.0f};
  /// The colours of the other types (hex FFEB04, FF0000, 00FF00, 00FF00, 00FFFF, 63C5FF).
  static constexpr engine::Color warningColor{1.0f, 0.92156863f, 0.015686275f, 1.0f};
  static constexpr engine::Color errorColor{1.0f, 0.0f, 0.0f, 1.0f};
  static constexpr engine::Color systemColor{0.0f, 1.0f, 0.0f, 1.0f};
  static constexpr engine::Color inputColor{0.0f, 1.0f, 0.0f, 1.0f};
  static constexpr engine::Color outputColor{0.0f, 1.0f, 1.0f, 1.0f};
  static constexpr engine::Color engineColor{0.3882f, 0.7725f, 1.0f, 1.0f};

  Message() = default;
  /// A filled record; a missing message object (std::nullopt) is stored as "<null>".
  Message(engine::TextArg messageObject, MessageType messageType, const engine::Color& displayColor,
          std::string_view customType);

  /// Fills the record: colour, text with time stamp and custom-type prefix, custom type, type.
  void Set(engine::TextArg messageObject, MessageType messageType, const engine::Color& displayColor,
           std::string_view customType);

  /// The factories create the message and append it to its queue (the default queue when the
  /// custom type is empty), dropping the queue's oldest message once it holds more than the limit.
  static Message Log(engine::TextArg messageObject, std::string_view customType);
  static Message Log(engine::TextArg messageObject, std::string_view customType, const engine::Color& displayColor);
  static Message Log(engine::TextArg messageObject, MessageType messageType);
  static Message System(engine::TextArg messageObject);
  static Message Warning(engine::TextArg messageObject, std::string_view customType);
  static Message Error(engine::TextArg messageObject, std::string_view customType);
  static Message Output(engine::TextArg messageObject);
  static Message Input(engine::TextArg messageObject);
  static Message Engine(engine::TextArg messageObject);

  /// The display form, computed once and cached in this record.
  const std::string& ToGUIString();
  /// The display form's length in UTF-16 code units, cached with it.
  std::size_t GUILength();
  /// The same as `ToGUIString`.
  std::string ToString() { return ToGUIString(); }

  /// The line as stored, time stamp and custom-type prefix included.
  std::string text;
  /// Cache of the display form; empty until `ToGUIString` computes it.
  std::string formatted;
  /// The custom type as the caller passed it, or empty.
  std::string customType;
  MessageType type = MessageType::NORMAL;
  engine::Color color = defaultColor;

 private:
  std::size_t guiLength_ = 0;    // UTF-16 length of `formatted` ...
  std::size_t guiLengthOf_ = 0;  // ... when it had this many bytes
};

}  // namespace Zelvane::Debuger
