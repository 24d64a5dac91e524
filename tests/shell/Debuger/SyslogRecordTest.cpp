// The fleet export's records and targets, as a collector and a tester meet them.
#include "Debuger/SyslogRecord.h"

#include <gmock/gmock.h>

#include "Debuger/FleetExport.h"

using testing::HasSubstr;
using namespace Zelvane::Debuger;

namespace {

const SyslogSender kSender{"com.example.game", "2.1", "d3v1ce", "s3ss10n"};
constexpr std::int64_t kTime = 1767571200123456;  // 2026-01-05T00:00:00.123456Z

TEST(SyslogRecord, EachMessageTypeHasItsSeverityAndTheStackGoesToStructuredData) {
  struct Case {
    MessageType type;
    const char* pri;
  };
  for (const Case c :
       {Case{MessageType::ERROR, "<11>"}, Case{MessageType::WARNING, "<12>"}, Case{MessageType::SYSTEM, "<13>"},
        Case{MessageType::NORMAL, "<14>"}, Case{MessageType::ENGINE, "<14>"}, Case{MessageType::INPUT, "<15>"},
        Case{MessageType::OUTPUT, "<15>"}}) {
    const std::string record = ConsoleRecord(kSender, c.type, "line", "", kTime);
    EXPECT_TRUE(record.starts_with(std::string(c.pri) +
                                   "1 2026-01-05T00:00:00.123456Z d3v1ce com.example.game "
                                   "s3ss10n " +
                                   MessageTypeName(static_cast<std::int32_t>(c.type)) + " [app@32473 version=\"2.1\""))
        << record;
    EXPECT_TRUE(record.ends_with("] line")) << record;
  }
  const std::string record =
      ConsoleRecord(kSender, MessageType::ENGINE, "it failed\nf() at \"a.cpp\":3 [x]\ng() \\ h\n", "net", kTime);
  EXPECT_THAT(record, HasSubstr(" custom=\"net\"][stack@32473 text=\"f() at \\\"a.cpp\\\":3 [x\\]\ng() \\\\ h\"] "));
  EXPECT_TRUE(record.ends_with("] it failed"));
  EXPECT_EQ(ParameterOf(record, "text"), "f() at \"a.cpp\":3 [x]\ng() \\ h");
  EXPECT_EQ(ParameterOf(record, "custom"), "net");
  EXPECT_EQ(ParameterOf(record, "absent"), "");
}

TEST(SyslogRecord, HeaderFieldsHoldNoSpacesAndEmptyOnesAreANil) {
  const SyslogSender odd{"my game!~\x7f", "", "", "s"};
  const std::string record = ConsoleRecord(odd, MessageType::NORMAL, "x", "", kTime);
  EXPECT_THAT(record, HasSubstr("Z - my_game!~_ s NORMAL [app@32473 version=\"\" device=\"\" session=\"s\"] x"));
}

TEST(FleetTarget, AddressesAreReadWithTheirTransport) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    std::uint16_t port;
    FleetTarget::Transport transport;
  };
  for (const Case c : {Case{"127.0.0.1:2514", true, "127.0.0.1", 2514, FleetTarget::Transport::relp},
                       Case{"relp://logs.example:20514", true, "logs.example", 20514, FleetTarget::Transport::relp},
                       Case{"tcp://[::1]:514", true, "::1", 514, FleetTarget::Transport::tcp},
                       Case{"host", false, "", 0, {}}, Case{":514", false, "", 0, {}}, Case{"host:0", false, "", 0, {}},
                       Case{"host:65536", false, "", 0, {}}, Case{"host:12x", false, "", 0, {}}}) {
    const auto target = ParseFleetTarget(c.text);
    ASSERT_EQ(target.has_value(), c.valid) << c.text;
    if (!target) continue;
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->port, c.port);
    EXPECT_EQ(target->transport, c.transport);
  }
}

}  // namespace
