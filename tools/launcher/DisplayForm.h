// Display forms on the host's terminal: the console's rich-text lines as the remote client and the
// log viewer show them. Only escapes made here reach the terminal; every control character that
// came with the text is shown in caret form (ESC as ^[) and ill-formed UTF-8 becomes U+FFFD.
#pragma once

#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "Debuger/Message.h"

namespace launcher {

/// A display form's colour, italic and bold tags as terminal escapes (`colour`), or removed.
std::string DisplayFormToTerminal(std::string_view form, bool colour);

/// The message type a display form was made for, told by the mark after its colour tag.
Zelvane::Debuger::MessageType DisplayFormType(std::string_view form);

/// `form` with each grey stack block of a captured engine entry folded to one line that counts its frames.
std::string FoldStackBlocks(std::string_view form);

/// The type names of a `--type` list ("error,warning", any case) as types; raises `engine::Error`
/// naming the first word that is no type.
std::set<Zelvane::Debuger::MessageType> ParseMessageTypes(std::string_view list);

/// Which messages a viewer shows, and how.
struct MessageFilter {
  std::set<Zelvane::Debuger::MessageType> types;  // empty: every type
  std::optional<std::regex> grep;                 // searched in the plain text
  bool noStack = false;                           // fold the stack blocks

  /// The form to show (stack blocks folded when asked), or none when the filter drops it.
  std::optional<std::string> Apply(std::string_view form) const;
};

/// The filter of the `--type`, `--grep` and `--no-stack` options; raises `engine::Error` for an
/// unknown type or a malformed expression.
MessageFilter MakeMessageFilter(std::string_view types, const std::optional<std::string>& grep, bool noStack);

}  // namespace launcher
