/*
 * Loads a file URI on a worker thread and hands the outcome to the main thread. SendWebRequest
 * queues a job that runs Fetch and posts a Completion, which fills the shared State; until then
 * the accessors report a request in progress with empty data. Failures arrive as an outcome with
 * an error text. Uri is separate: it normalises paths and URIs to one absolute form, using the
 * same escaping that Fetch undoes.
 */
#include "engine/WebRequest.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/Files.h"
#include "engine/MainThread.h"
#include "engine/Time.h"
#include "engine/WorkerPool.h"

namespace engine {
namespace {

bool IsUnreservedOrPathByte(unsigned char c) {
  return std::isalnum(c) || std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr;
}

// Works byte by byte, so a multi-byte character becomes several escapes. A space becomes %20, and
// '%' itself becomes %25, which lets Unescape restore the text exactly.
std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Zero needs its own test because strchr also matches the terminator of its list.
    if (c != 0 && IsUnreservedOrPathByte(c)) {
      escaped += ch;
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return escaped;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is kept as plain text: "%41" gives "A", while "%4"
    // stays "%4".
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      plain += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

struct Outcome {
  WebRequestResult result = WebRequestResult::InProgress;
  std::string error;
  Bytes body;
};

// Reads the whole file a "file" URI names; the URI's host must be empty or "localhost".
Outcome Fetch(const std::string& uri) {
  constexpr std::string_view kFile = "file://";
  if (uri.size() < kFile.size() || uri.compare(0, kFile.size(), kFile) != 0)
    return {WebRequestResult::ConnectionError, "Unsupported protocol", {}};
  std::string_view rest = std::string_view(uri).substr(kFile.size());
  const auto slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  if (slash == std::string_view::npos || (!host.empty() && host != "localhost"))
    return {WebRequestResult::ConnectionError, "Cannot resolve destination host", {}};
  std::string_view path = rest.substr(slash);
  path = path.substr(0, path.find_first_of("?#"));
  // Unescaping comes after the query and fragment are cut off, so an escaped %3F or %23 stays part
  // of the file name.
  const std::filesystem::path file(Unescape(path));

  std::error_code error;
  if (std::filesystem::is_directory(file, error))
    return {WebRequestResult::ConnectionError, "Cannot read a directory: " + file.string(), {}};
  auto body = ReadWholeFile(file);
  if (!body)
    return {WebRequestResult::ConnectionError, "Cannot open file: " + file.string() + ": " + std::strerror(errno), {}};
  return {WebRequestResult::Success, {}, std::move(*body)};
}

}  // namespace

Uri::Uri(std::string_view text) {
  if (!text.empty() && text.front() == '/') {
    scheme_ = "file";
    absolute_ = "file://" + Escape(text);
    return;
  }
  const auto colon = text.find(':');
  bool schemeOk = colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(text[0]));
  for (std::size_t i = 0; schemeOk && i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    schemeOk = std::isalnum(c) || c == '+' || c == '-' || c == '.';
  }
  if (!schemeOk) throw engine::Error("Invalid URI: The format of the URI could not be determined.");
  // Only the scheme is lowercased; the rest is kept as given, without escaping.
  for (std::size_t i = 0; i < colon; ++i)
    scheme_ += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  absolute_ = scheme_ + std::string(text.substr(colon));
}

std::string Uri::ToString() const { return Unescape(absolute_); }

// Shared by the request, its job and the Completion, so it outlives a request dropped while the
// file is being read.
struct WebRequest::State {
  bool sent = false;
  std::int64_t sentFrame = 0;
  // Written only on the main thread, by the work the reader posts.
  bool done = false;
  Outcome outcome;
};

namespace {

// Applies a request's outcome on the main thread, never in the frame that sent it: work posted
// while that frame runs is put off to the next one.
struct Completion {
  std::shared_ptr<WebRequest::State> state;
  Outcome outcome;
  void operator()() {
    if (Engine::Exists() && Time::FrameCount() == state->sentFrame) {
      // Posting moves the members away, so nothing here may touch them afterwards.
      MainThread::Post(std::move(*this));
      return;
    }
    state->outcome = std::move(outcome);
    state->done = true;
  }
};

}  // namespace

std::shared_ptr<WebRequest> WebRequest::Get(std::string uri) { return std::make_shared<WebRequest>(std::move(uri)); }

WebRequest::WebRequest(std::string uri) : url_(std::move(uri)), state_(std::make_shared<State>()) {}

void WebRequest::SendWebRequest() {
  // A request is sent at most once; later calls do nothing.
  if (state_->sent) return;
  auto& workers = Engine::Current().Workers();
  state_->sent = true;
  // The reader holds only the shared state, so a request dropped early is simply never completed;
  // nor is one the engine's shutdown drops from its worker pool.
  state_->sentFrame = Time::FrameCount();
  // The job copies the URL and the state pointer and never captures this, because the request may
  // be gone when it runs.
  workers.Run([uri = url_, state = state_]() mutable { MainThread::Post(Completion{std::move(state), Fetch(uri)}); });
}

bool WebRequest::IsDone() const noexcept { return state_->done; }
WebRequestResult WebRequest::Result() const noexcept {
  return state_->done ? state_->outcome.result : WebRequestResult::InProgress;
}
const std::string& WebRequest::Error() const noexcept {
  static const std::string none;
  // Returns a reference, so an unfinished request needs a static empty string to refer to.
  return state_->done ? state_->outcome.error : none;
}
const Bytes& WebRequest::Data() const noexcept {
  static const Bytes none;
  return state_->done ? state_->outcome.body : none;
}
// Copies the bytes as they are, with no decoding.
std::string WebRequest::Text() const { return std::string(Data().begin(), Data().end()); }

}  // namespace engine
