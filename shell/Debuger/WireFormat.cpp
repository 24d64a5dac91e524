#include "Debuger/WireFormat.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>

namespace Zelvane::Debuger {

bool SendAllOnSocket(int socket, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which by
    // default ends the process.
    const ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void AppendWireString(std::string& out, std::string_view text) {
  std::uint64_t length = text.size();
  // Length 300 becomes AC 02: the low seven bits, 2C, with the high bit set, then 2. The test
  // comes last so that an empty text still gets its one zero byte.
  do {
    auto byte = static_cast<std::uint8_t>(length & 0x7f);
    length >>= 7;
    if (length != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (length != 0);
  out.append(text);
}

std::string EncodeWireString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 5);
  AppendWireString(out, text);
  return out;
}

bool WireStringReader::Feed(std::span<const std::uint8_t> bytes, std::vector<std::string>& strings,
                            std::vector<Refusal>* refusals) {
  const std::size_t before = strings.size();
  std::size_t at = 0;
  while (!failed_ && at < bytes.size()) {
    if (skipLeft_ > 0) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - at, skipLeft_));
      skipLeft_ -= take;
      at += take;
      continue;
    }
    if (!inText_) {
      const std::uint8_t byte = bytes[at++];
      length_ |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * prefixBytes_);
      ++prefixBytes_;
      if ((byte & 0x80) != 0) {
        if (prefixBytes_ == 5) failed_ = true;  // a sixth byte would follow
        continue;
      }
      if (length_ > maxBytes_) {
        if (refusals == nullptr) {
          failed_ = true;
          continue;
        }
        refusals->push_back({strings.size() - before, length_});
        skipLeft_ = length_;
        prefixBytes_ = 0;
        length_ = 0;
        continue;
      }
      prefixBytes_ = 0;
      inText_ = true;
      text_.clear();
    }
    const std::size_t take = std::min<std::size_t>(bytes.size() - at, length_ - text_.size());
    text_.append(reinterpret_cast<const char*>(bytes.data() + at), take);
    at += take;
    if (text_.size() == length_) {
      strings.push_back(std::move(text_));
      text_ = std::string();
      inText_ = false;
      length_ = 0;
    }
  }
  return !failed_;
}

}  // namespace Zelvane::Debuger
