// The fleet export's records and targets, as a collector and a tester meet them.
#include "Debuger/SyslogRecord.h"

#include <gmock/gmock.h>

#include "Debuger/FleetExport.h"
#include "engine/Errors.h"

using testing::HasSubstr;
using namespace Zelvane::Debuger;

namespace {

// The third field fills the header's host slot and comes before the first, which names the app.
// The fourth follows as the process slot, and the second shows up in the structured data as
// version.
const SyslogSender kSender{"com.example.game", "2.1", "d3v1ce", "s3ss10n"};
// Microseconds since the Unix epoch. The leading 1767571200 is exactly 20458 days of 86400
// seconds, so the clock reads midnight and the last six digits come out as the fraction.
constexpr std::int64_t kTime = 1767571200123456;  // 2026-01-05T00:00:00.123456Z

// The number in angle brackets is facility times 8 plus severity. With facility 1, an error is 8 +
// 3 = 11 and debug output is 8 + 7 = 15.
TEST(SyslogRecord, EachMessageTypeHasItsSeverityAndTheStackGoesToStructuredData) {
  struct Case {
    MessageType type;
    const char* pri;
  };
  // NORMAL shares 14 with ENGINE, and INPUT shares 15 with OUTPUT, so only the type name later in
  // the header tells those pairs apart.
  for (const Case c :
       {Case{MessageType::ERROR, "<11>"}, Case{MessageType::WARNING, "<12>"}, Case{MessageType::SYSTEM, "<13>"},
        Case{MessageType::NORMAL, "<14>"}, Case{MessageType::ENGINE, "<14>"}, Case{MessageType::INPUT, "<15>"},
        Case{MessageType::OUTPUT, "<15>"}}) {
    const std::string record = ConsoleRecord(kSender, c.type, "line", "", kTime, 1);
    EXPECT_TRUE(record.starts_with(std::string(c.pri) +
                                   "1 2026-01-05T00:00:00.123456Z d3v1ce com.example.game "
                                   "s3ss10n " +
                                   MessageTypeName(static_cast<std::int32_t>(c.type)) + " [app@32473 version=\"2.1\""))
        << record;
    EXPECT_TRUE(record.ends_with("] line")) << record;
  }
  // The first line becomes the message. The remaining lines become the text parameter, without the
  // final newline. The sequence number is the largest a signed 32-bit integer holds.
  const std::string record = ConsoleRecord(kSender, MessageType::ENGINE,
                                           "it failed\nf() at \"a.cpp\":3 [x]\ng() \\ h\n", "net", kTime, 2147483647);
  // Inside a parameter value a quote, a backslash and a closing bracket each gain a backslash. The
  // opening bracket and the newline pass through unchanged.
  EXPECT_THAT(record, HasSubstr(" custom=\"net\"][meta sequenceId=\"2147483647\"][stack@32473 text=\"f() at "
                                "\\\"a.cpp\\\":3 [x\\]\ng() \\\\ h\"] "));
  EXPECT_TRUE(record.ends_with("] it failed"));
  // Reading the parameter back undoes the escapes, so the stack returns as it was given, less its
  // last newline.
  EXPECT_EQ(ParameterOf(record, "text"), "f() at \"a.cpp\":3 [x]\ng() \\ h");
  EXPECT_EQ(ParameterOf(record, "custom"), "net");
  EXPECT_EQ(ParameterOf(record, "absent"), "");
}

TEST(SyslogRecord, HeaderFieldsHoldNoSpacesAndEmptyOnesAreANil) {
  // The exclamation mark and the tilde are the first and last printable ASCII characters after the
  // space, and both are kept. The space and 0x7f lie just outside that range and turn into
  // underscores.
  const SyslogSender odd{"my game!~\x7f", "", "", "s"};
  const std::string record = ConsoleRecord(odd, MessageType::NORMAL, "x", "", kTime, 1);
  // The empty device is a dash in the header but an empty quoted value in the structured data.
  EXPECT_THAT(
      record,
      HasSubstr("Z - my_game!~_ s NORMAL [app@32473 version=\"\" device=\"\" session=\"s\"][meta sequenceId=\"1\"] x"));
}

TEST(FleetTarget, AddressesAreReadWithTheirTransport) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    std::uint16_t port;
    FleetTarget::Transport transport;
    bool tls = false;
  };
  // An address without a scheme gets relp. Brackets around an IPv6 host are removed, and the port
  // must be a whole number from 1 to 65535.
  for (const Case c :
       {Case{"127.0.0.1:2514", true, "127.0.0.1", 2514, FleetTarget::Transport::relp},
        Case{"relp://logs.example:20514", true, "logs.example", 20514, FleetTarget::Transport::relp},
        Case{"tcp://[::1]:514", true, "::1", 514, FleetTarget::Transport::tcp},
        Case{"relp+tls://logs.example:2514", true, "logs.example", 2514, FleetTarget::Transport::relp, true},
        Case{"tcp+tls://[::1]:6514", true, "::1", 6514, FleetTarget::Transport::tcp, true},
        Case{"tls://host:6514", false, "", 0, {}}, Case{"host", false, "", 0, {}}, Case{":514", false, "", 0, {}},
        Case{"host:0", false, "", 0, {}}, Case{"host:65536", false, "", 0, {}}, Case{"host:12x", false, "", 0, {}}}) {
    const auto target = ParseFleetTarget(c.text);
    // This must be an ASSERT, because the checks below dereference the target. Rows expected to be
    // refused stop at the next line, so their host, port and transport are never compared.
    ASSERT_EQ(target.has_value(), c.valid) << c.text;
    if (!target) continue;
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->port, c.port);
    EXPECT_EQ(target->transport, c.transport);
    EXPECT_EQ(target->tls, c.tls) << c.text;
  }
}

// The words "ship" and the setting take after the address; a mistake is named, never run in the clear.
TEST(FleetTarget, TheCommandsWordsAreReadOrRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> words;
    const char* text;  // FleetTargetText of the target, or the start of the error
  };
  // A transport word is taken after a bare address but refused once a scheme has named one. The
  // written form puts cert before key, whatever order the words came in.
  for (const Case& c : std::vector<Case>{
           {{"h:1", "tcp"}, "tcp://h:1"},
           {{"relp+tls://h:1", "ca=/c.pem"}, "relp+tls://h:1 ca=/c.pem"},
           {{"tcp+tls://[::1]:1", "key=/k", "cert=/c"}, "tcp+tls://[::1]:1 cert=/c key=/k"},
           {{"relp://h:1", "ca=/c.pem"}, "ship: ca=, cert= and key= are for a TLS collector: name it relp+tls://h:1"},
           {{"relp+tls://h:1", "cert=/c"}, "ship: cert= and key= go together"},
           {{"relp+tls://h:1", "ca="}, "ship: not a word it takes: ca="},
           {{"relp://h:1", "tcp"}, "ship: not a word it takes: tcp"},
           {{"h"}, "ship: not an address of a collector: h"},
           {{}, "ship: no collector named"}}) {
    // Success and refusal both end up in one string, so a row that should fail but parses shows
    // the parsed target in the failure message.
    std::string got;
    try {
      got = FleetTargetText(ReadFleetTarget(c.words));
    } catch (const engine::Error& error) {
      got = error.what();
    }
    EXPECT_TRUE(got.starts_with(c.text)) << testing::PrintToString(c.words) << " gave " << got;
  }
}

}  // namespace
