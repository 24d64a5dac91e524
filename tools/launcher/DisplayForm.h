// Display forms on the host's terminal: the console's rich-text lines as the remote client and the
// log viewer show them. Only escapes made here reach the terminal; every control character that
// came with the text is shown in caret form (ESC as ^[) and ill-formed UTF-8 becomes U+FFFD.
#pragma once

#include <chrono>
#include <cstddef>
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

/// How serious a message is, as a tester filters by it.
enum class Level { info, warning, error };

/// The level of a display form: errors and warnings by their type; an engine entry whose text
/// begins with an error's type ("NullReferenceError: ...", "Exception: ...") is an error, as the
/// host's terminal shows it; everything else is information.
Level MessageLevel(std::string_view form);

/// A `--level` name ("error", "warning", "info", any case); raises `engine::Error` for another word.
Level ParseLevel(std::string_view name);

/// Which messages a viewer shows, and how.
struct MessageFilter {
  std::set<Zelvane::Debuger::MessageType> types;  // empty: every type
  Level level = Level::info;                      // this level and above
  std::optional<std::regex> grep;                 // searched in the plain text
  bool wholeStacks = false;                       // otherwise each stack block is one line

  /// The form to show (stack blocks folded unless whole ones are asked for), or none when the
  /// filter drops it.
  std::optional<std::string> Apply(std::string_view form) const;
};

/// The options every viewer of the console's messages shares.
struct ViewOptions {
  std::string types;  // a `--type` list
  std::string level = "info";
  std::optional<std::string> grep;
  bool wholeStacks = false;  // `--stack`
  bool collapse = false;     // `--collapse`
  bool time = false;         // `--time`
};

/// The filter of a viewer's options; raises `engine::Error` for an unknown type or level or a
/// malformed expression.
MessageFilter MakeMessageFilter(const ViewOptions& options);

/// Runs of the same message shown as one, its last line ending in "×N". A message is shown once
/// the next different one comes or the viewer flushes (at the end, or when the stream is idle).
class RunCollapser {
 public:
  /// What to show now that `text` (a message as the terminal shows it) has come; `prefix` (its
  /// time, say) goes before it and plays no part in what is the same.
  std::string Feed(std::string text, std::string prefix = {});
  /// The run held back, if any.
  std::string Flush();
  /// Whether a run is held back.
  bool Holding() const { return count_ > 0; }

 private:
  std::string text_;
  std::string prefix_;
  std::size_t count_ = 0;
};

/// The local time `at` as a message's receive time, to the millisecond ("14:03:22.417 ").
std::string ReceiveStamp(std::chrono::system_clock::time_point at);

}  // namespace launcher
