/*
 * Checks how the user behind a TCP connection is found in the kernel's socket tables, and which
 * users may connect. The first test hands FindSocketUser table text built by Entry, with socket
 * addresses from V4 and V6, and expects a user id or nullopt. The second makes a real loopback
 * connection and asks PeerUser about its accepted end, first with the default tables and then with
 * a directory the test fills step by step, so that each failure text shows in turn.
 */
#include "Debuger/PeerCheck.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <optional>
#include <string>

#include "EngineFixture.h"

namespace {

using Zelvane::Debuger::FindSocketUser;

// The port is given in host order and stored in network order; sockaddr_storage has room for
// either address family.
sockaddr_storage V6(const char* address, std::uint16_t port) {
  sockaddr_storage storage{};
  auto& six = reinterpret_cast<sockaddr_in6&>(storage);
  six.sin6_family = AF_INET6;
  six.sin6_port = htons(port);
  ::inet_pton(AF_INET6, address, &six.sin6_addr);
  return storage;
}

sockaddr_storage V4(const char* address, std::uint16_t port) {
  sockaddr_storage storage{};
  auto& four = reinterpret_cast<sockaddr_in&>(storage);
  four.sin_family = AF_INET;
  four.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &four.sin_addr);
  return storage;
}

// Lines as the kernel writes them on a little-endian machine; the addresses are read back the
// same way, so the table's byte order never needs knowing.
constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
constexpr const char* kHeader6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n";

// `own` is the address of the socket the line describes and `far` is the other end. Split at
// blanks, uid is the eighth field and inode the tenth.
std::string Entry(const std::string& own, const std::string& far, const std::string& uid, const std::string& inode) {
  return "   1: " + own + " " + far + " 01 00000000:00000000 00:00000000 00000000 " + uid + "        0 " + inode +
         " 1 0000000000000000 20 4 30 10 -1\n";
}

TEST(PeerCheck, FindsTheUserOfTheLiveSocketWhoseEndsAreThePeersAndOurs) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "the fixture's lines are little-endian";
  const auto peer = V4("127.0.0.1", 0xC350);   // 50000
  const auto local = V4("127.0.0.1", 0x22B8);  // 8888
  const std::string client = "0100007F:C350";
  const std::string console = "0100007F:22B8";
  const std::string client6 = "0000000000000000FFFF00000100007F:C350";
  const std::string console6 = "0000000000000000FFFF00000100007F:22B8";
  struct Case {
    const char* name;
    std::string table;
    std::optional<uid_t> user;
  };
  // Both ends of a loopback connection are in the table, as mirror images. The client's line has
  // the peer as its own address; the console's line comes first with uid 0, so a match that
  // ignored direction would give 0 instead of 1000. The garbled lines carry uid 5, so reading one
  // of them would show as 5 instead of 42.
  const Case cases[] = {
      {"the client's entry", kHeader + Entry(console, client, "0", "11") + Entry(client, console, "1000", "12"), 1000},
      {"our own entry alone names no client", kHeader + Entry(console, client, "0", "11"), std::nullopt},
      {"a closed socket (no inode) names no one", kHeader + Entry(client, console, "0", "0"), std::nullopt},
      {"another port", kHeader + Entry("0100007F:C351", console, "1000", "12"), std::nullopt},
      {"another address", kHeader + Entry("0200007F:C350", console, "1000", "12"), std::nullopt},
      {"an IPv6 socket reaching the IPv4 port", kHeader6 + Entry(client6, console6, "65534", "13"), 65534},
      {"garbled lines are passed over",
       kHeader + std::string("   1: nonsense\n") + Entry("0100007F:ZZZZ", console, "5", "1") +
           Entry("0100007FC350", console, "5", "1") + Entry(client, console, "42", "9"),
       42},
  };
  for (const auto& c : cases) EXPECT_EQ(FindSocketUser(c.table, peer, local), c.user) << c.name;

  // A peer on an IPv6 address: its entry in tcp6 as it is, never one mapped from IPv4.
  const auto peer6 = V6("2001:db8::7", 0xC350);
  const auto local6 = V6("2001:db8::1", 0x22B8);
  // 2001:db8::7 starts with the bytes 20 01 0D B8, printed as B80D0120, and ends with 00 00 00 07,
  // printed as 07000000.
  const std::string own6 = "B80D0120000000000000000007000000:C350";
  const std::string far6 = "B80D0120000000000000000001000000:22B8";
  // One case differs only in the first word, so comparing the last word is not enough. The final
  // case puts just the last words into an IPv4 table, where they must not match an IPv6 peer.
  const Case sixCases[] = {
      {"the client's entry", kHeader6 + Entry(own6, far6, "1000", "12"), 1000},
      {"another first word", kHeader6 + Entry("B80D0121000000000000000007000000:C350", far6, "1000", "12"),
       std::nullopt},
      {"another port", kHeader6 + Entry("B80D0120000000000000000007000000:C351", far6, "1000", "12"), std::nullopt},
      {"the same words as IPv4", kHeader + Entry("07000000:C350", "01000000:22B8", "1000", "12"), std::nullopt},
  };
  for (const auto& c : sixCases) EXPECT_EQ(FindSocketUser(c.table, peer6, local6), c.user) << c.name;
}

TEST(PeerCheck, AConnectionOfOursIsOursAndAnUnreadableTableSaysSo) {
  // A real loopback connection: the accepted end's peer is the connecting socket, made by us.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose a free one; getsockname below reads it back into `address` for
  // the connect.
  sockaddr_storage address = V4("127.0.0.1", 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(sockaddr_in)), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // The connection completes in the listener's backlog before accept is called, so one thread can
  // play both ends.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(sockaddr_in)), 0);
  const int served = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);

  std::string why;
  EXPECT_EQ(Zelvane::Debuger::PeerUser(served, why), ::geteuid()) << why;
  testing_support::TempDir empty;
  EXPECT_EQ(Zelvane::Debuger::PeerUser(served, why, empty.Path()), std::nullopt);
  EXPECT_EQ(why, "the kernel's socket table (" + (empty.Path() / "tcp").string() + ") cannot be read");
  // The temporary stream closes at the end of this statement, so the header is on disk before
  // PeerUser reads it. There is still no tcp6 file, and that alone does not make the tables count
  // as unreadable.
  std::ofstream(empty.Path() / "tcp") << kHeader;  // read, but without the connection
  EXPECT_EQ(Zelvane::Debuger::PeerUser(served, why, empty.Path()), std::nullopt);
  EXPECT_EQ(why, "the kernel's socket table does not list it (its socket is closed already)");
  for (int fd : {served, client, listener}) ::close(fd);

  EXPECT_TRUE(Zelvane::Debuger::MayConnect(::geteuid()));
  EXPECT_TRUE(Zelvane::Debuger::MayConnect(0));
  // When the tests run as user 65534, that id is our own and is let in.
  if (::geteuid() != 65534) {
    EXPECT_FALSE(Zelvane::Debuger::MayConnect(65534));
  }
}

}  // namespace
