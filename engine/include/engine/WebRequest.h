// Web requests for local files: a GET of a file URI is read on the engine's worker pool and
// completes on the main thread, at the next frame at the earliest. Routines wait for it with
// `co_await WaitUntil([&] { return request->IsDone(); })`.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/Export.h"
#include "engine/Nullable.h"

namespace engine {

/// A URI: parsed from text, where an absolute file path gives a file URI.
class TESSERA_ENGINE_API Uri {
 public:
  /// Parses `text`; an engine::Error when it is neither an absolute path nor "scheme:rest".
  explicit Uri(std::string_view text);
  /// The escaped form ("file:///data/a%23b.png"), what requests are sent for.
  const std::string& AbsoluteUri() const noexcept { return absolute_; }
  /// The unescaped form ("file:///data/a#b.png"), for people to read.
  std::string ToString() const;
  /// The scheme in lower case ("file").
  const std::string& Scheme() const noexcept { return scheme_; }

 private:
  std::string absolute_;
  std::string scheme_;
};

/// How a request ended.
enum class WebRequestResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

/// One GET request. Only "file" URIs on this machine are served; anything else fails.
class TESSERA_ENGINE_API WebRequest {
 public:
  /// A request for `uri`, not sent yet.
  static std::shared_ptr<WebRequest> Get(std::string uri);
  explicit WebRequest(std::string uri);
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  /// Starts the request on the running engine's pool (a null-reference error when there is none);
  /// a second call does nothing.
  void SendWebRequest();
  /// Whether the request has completed, however it ended; changes only on the main thread.
  bool IsDone() const noexcept;
  WebRequestResult Result() const noexcept;
  /// Why it failed; empty on success.
  const std::string& Error() const noexcept;
  /// The response body; empty until the request succeeded.
  const Bytes& Data() const noexcept;
  /// The body as text.
  std::string Text() const;
  const std::string& Url() const noexcept { return url_; }

  /// The request's record, shared with its reader.
  struct State;

 private:
  std::string url_;
  std::shared_ptr<State> state_;
};

}  // namespace engine
