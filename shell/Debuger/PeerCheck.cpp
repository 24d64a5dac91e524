/*
 * Finds which user owns the far end of a connected TCP socket and decides whether that user is let
 * in. PeerUser asks the socket for its two addresses, reads the kernel's tables as text and hands
 * each to FindSocketUser, which brings addresses and table fields into one form, End, and compares
 * them. MayConnect then judges a user id on its own. Nothing is kept between calls, so each lookup
 * reads the tables afresh.
 */
#include "Debuger/PeerCheck.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace Zelvane::Debuger {
namespace {

#ifdef __ANDROID__
constexpr uid_t kDebugBridgeShellUser = 2000;  // the user the debugging bridge's shell runs as
#endif

/// One end of a connection as a socket table writes it: the address's 32-bit words as they lie
/// in memory (IPv4 in the last, IPv6 in all four), and the port.
struct End {
  std::array<std::uint32_t, 4> words{};
  std::uint16_t port = 0;
  bool v6 = false;
};

// Any family but AF_INET6 is read as IPv4. The address words are copied without swapping because
// the table prints them as they lie in memory, while the port is printed in host order and so
// needs ntohs.
End FromAddress(const sockaddr_storage& address) {
  End end;
  if (address.ss_family == AF_INET6) {
    const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
    std::memcpy(end.words.data(), &six.sin6_addr, sizeof end.words);
    end.port = ntohs(six.sin6_port);
    end.v6 = true;
  } else {
    const auto& four = reinterpret_cast<const sockaddr_in&>(address);
    std::memcpy(&end.words[3], &four.sin_addr, sizeof end.words[3]);
    end.port = ntohs(four.sin_port);
  }
  return end;
}

/// The same end in an IPv6 table: an IPv4 address is listed there as ::ffff:a.b.c.d.
End AsV6(End end) {
  if (end.v6) return end;
  // Copied as bytes so that the word comes out right in either byte order; on a little-endian
  // machine it is 0xFFFF0000.
  const std::uint8_t mapped[4] = {0, 0, 0xff, 0xff};
  end.words[0] = end.words[1] = 0;
  std::memcpy(&end.words[2], mapped, sizeof mapped);
  end.v6 = true;
  return end;
}

// Succeeds only when the whole text is hex and fits 32 bits; empty text fails.
bool ParseHex(std::string_view text, std::uint32_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

/// "0100007F:1F90" (IPv4) or 32 hex digits, ":" and the port (IPv6).
std::optional<End> ParseEnd(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || (colon != 8 && colon != 32)) return std::nullopt;
  End end;
  end.v6 = colon == 32;
  for (std::size_t word = 0; word < colon / 8; ++word) {
    std::uint32_t value = 0;
    if (!ParseHex(text.substr(word * 8, 8), value)) return std::nullopt;
    // A lone IPv4 word goes last, where FromAddress puts it: "0100007F:1F90" gives words[3] =
    // 0x0100007F and port 8080.
    end.words[end.v6 ? word : 3] = value;
  }
  std::uint32_t port = 0;
  if (!ParseHex(text.substr(colon + 1), port) || port > 0xffff) return std::nullopt;
  end.port = static_cast<std::uint16_t>(port);
  return end;
}

bool Same(const End& a, const End& b) { return a.v6 == b.v6 && a.port == b.port && a.words == b.words; }

}  // namespace

std::optional<uid_t> FindSocketUser(std::string_view table, const sockaddr_storage& peer,
                                    const sockaddr_storage& local) {
  const End peer4 = FromAddress(peer);
  const End local4 = FromAddress(local);
  const End peer6 = AsV6(peer4);
  const End local6 = AsV6(local4);
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> field;
    // Split at white space, field 1 is the row's own end, 2 its far end, 7 the user and 9 the
    // inode.
    for (std::string f; field.size() < 10 && fields >> f;) field.push_back(std::move(f));
    if (field.size() < 10) continue;
    const auto own = ParseEnd(field[1]);
    const auto far = ParseEnd(field[2]);
    if (!own || !far) continue;
    // On loopback our own accepted socket is listed too, with the ends the other way round;
    // matching the row's own end to the peer picks the client's row.
    if (!Same(*own, own->v6 ? peer6 : peer4) || !Same(*far, far->v6 ? local6 : local4)) continue;
    if (field[9] == "0") return std::nullopt;  // closed by its process: the user listed is not its
    std::uint32_t uid = 0;
    const std::string_view user = field[7];
    const auto [end, error] = std::from_chars(user.data(), user.data() + user.size(), uid);
    if (error != std::errc() || end != user.data() + user.size()) return std::nullopt;
    return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

std::optional<uid_t> PeerUser(int fd, std::string& why, const std::filesystem::path& netFolder) {
  sockaddr_storage peer{};
  sockaddr_storage local{};
  socklen_t peerLength = sizeof peer;
  socklen_t localLength = sizeof local;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
    why = std::string("its address is unknown: ") + std::strerror(errno);
    return std::nullopt;
  }
  bool readOne = false;
  // Both tables are tried even for an IPv4 address, since an IPv6 socket talking to one is listed
  // in tcp6.
  for (const char* name : {"tcp", "tcp6"}) {
    std::ifstream file(netFolder / name);
    if (!file) continue;
    std::ostringstream text;
    text << file.rdbuf();
    readOne = true;
    if (auto uid = FindSocketUser(text.str(), peer, local)) return uid;
  }
  why = readOne ? "the kernel's socket table does not list it (its socket is closed already)"
                : "the kernel's socket table (" + (netFolder / "tcp").string() + ") cannot be read";
  return std::nullopt;
}

// Root is 0, so a caller must handle a failed lookup first and not pass a zero default here.
bool MayConnect(uid_t uid) noexcept {
#ifdef __ANDROID__
  if (uid == kDebugBridgeShellUser) return true;
#endif
  return uid == 0 || uid == ::geteuid();
}

}  // namespace Zelvane::Debuger
