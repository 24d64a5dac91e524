// What the remote console and its client say to each other over the wire format (WireFormat.h):
// the one place both sides take the kinds, requests and marks from.
//
// Console to client: a string's first byte is its kind. A batch ends with the empty string.
// Client to console: a non-empty string is a command line, run as if typed; one that starts with
// `kRequestMark` is a request of the client's own, answered without an echo, a reply or a line in
// the history (a console that does not know a request ignores it; a typed line cannot hold the mark).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zelvane::Debuger::RemoteProtocol {

/// The stream starts again: the client discards what it shows.
inline constexpr char kReset = 'R';
/// A display form at the end of the view: appended.
inline constexpr char kAppend = 'E';
/// An older display form asked for with "rlmore" or a more request: put in front, newest first.
inline constexpr char kOlder = 'S';
/// The console's command words, each followed by a line feed, in its table's order: the answer
/// to a words request, sent to the client that asked and no other.
inline constexpr char kWords = 'W';

/// The command that asks for older messages: "rlmore X" moves the oldest asked-for position X back.
inline constexpr std::string_view kMoreCommand = "rlmore";
inline constexpr std::string_view kMoreDescription = "获取更多日志,再向前获取X条日志 [rlmore X]";
/// The help command; every command's line in its listing ends with the mark and the word.
inline constexpr std::string_view kHelpCommand = "?";
inline constexpr std::string_view kHelpCommandMark = "    [enter]> ";

/// Starts a client's request (ASCII ENQ, "enquiry").
inline constexpr char kRequestMark = '\x05';
/// Asks for the command words (`kWords`).
inline constexpr std::string_view kWordsRequest = "\x05words";
/// Followed by a count: asks for that many older messages, as "rlmore" does, silently.
inline constexpr std::string_view kMoreRequest = "\x05more ";

/// The longest string a console takes from a client; a longer one is skipped and refused with a
/// warning, and the connection goes on.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024;
/// The port "remote" listens on without a usable argument.
inline constexpr std::int32_t kDefaultPort = 8888;

/// The text of the message a client is sent where `count` messages left the console's queue before
/// they could be sent (a flood outran the stream): an ordinary warning's display form, so that any
/// client shows it.
inline std::string GapText(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " line dropped" : " lines dropped");
}

/// A more request for `count` older messages.
inline std::string MoreRequest(std::int32_t count) { return std::string(kMoreRequest) + std::to_string(count); }

}  // namespace Zelvane::Debuger::RemoteProtocol
