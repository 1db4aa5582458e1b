/*
 * Checks the compiled-in tables against fixed counts and labels, then the parsing of a published
 * bot list. The first test also ties two tables together: the addresses that joins are rewritten
 * from must be ones the bot table can label. The second works on a small table of its own, so its
 * results don't depend on the built-in entries.
 */
#include "tables/server_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "base/log.h"
#include "testkit/log_capture.h"

namespace quorvane::tables {
namespace {

bool InDocumentationRange(const std::string& address) {
  return address.starts_with("192.0.2.") || address.starts_with("198.51.100.") ||
         address.starts_with("203.0.113.");
}

TEST(ServerTables, BuiltInContent) {
  std::map<std::string, int> perLabel;
  for (const auto& [address, label] : BuiltInTables().tolvaMap) {
    ++perLabel[label];
    EXPECT_TRUE(InDocumentationRange(address)) << address;
  }
  EXPECT_EQ(BuiltInTables().tolvaMap.size(), 170u);
  // The counts add up to the 170 above; an address moved to another label keeps that total and
  // fails only here.
  EXPECT_EQ(
      perLabel,
      (std::map<std::string, int>{
          {"Montreal", 116}, {"France", 40}, {"Amsterdam", 6}, {"New York", 5}, {"Chicago", 3}}));

  ThirdPartyBots bots(BuiltInTables().thirdPartyBots);
  std::set<std::string> botAddresses;
  for (const auto& [key, value] : BuiltInTables().ipRewrite) {
    std::smatch k, v;
    const std::regex form(R"((\d+\.\d+\.\d+\.\d+):(\d+))");
    // A failed match ends the test, because the groups are read below.
    ASSERT_TRUE(std::regex_match(key, k, form)) << key;
    ASSERT_TRUE(std::regex_match(value, v, form)) << value;
    EXPECT_EQ(k[2], v[2]) << "a rewrite keeps the port: " << key;
    EXPECT_TRUE(InDocumentationRange(v[1])) << value;
    botAddresses.insert(k[1]);
  }
  EXPECT_EQ(BuiltInTables().ipRewrite.size(), 19u);
  ASSERT_EQ(botAddresses.size(), 2u);
  // An address without a label would add the empty text and break the comparison.
  std::set<std::string> labels;
  for (const auto& a : botAddresses) labels.insert(bots.GetThirdPartyBot(a));
  EXPECT_EQ(labels, (std::set<std::string>{"MMH-USA", "MMH-Euro"}));
  EXPECT_EQ(bots.GetThirdPartyBot("192.0.2.250"), "");
  EXPECT_EQ(BuiltInTables().listRules.autohostLocation, "Montreal");
  EXPECT_EQ(BuiltInTables().listRules.publicBotMark, "MMH");
}

TEST(ThirdPartyBots, StoresExactlyTheTwoPartLines) {
  ThirdPartyBots bots(AddressTable{{"203.0.113.10", "MMH-USA"}, {"203.0.113.20", "MMH-Euro"}});
  LogCapture log;
  // Two blanks in a row make three parts, the middle one empty, so that line is dropped; the last
  // line counts without a line feed.
  bots.Store(
      "203.0.113.10 Renamed\n"
      "198.51.100.200 KST\r\n"
      "198.51.100.201 three words here\n"
      "198.51.100.202  two-blanks\n"
      "lonely\n"
      "\n"
      "198.51.100.203 MMH-Private");
  EXPECT_EQ(bots.GetThirdPartyBot("203.0.113.10"), "Renamed");
  EXPECT_EQ(bots.GetThirdPartyBot("203.0.113.20"), "MMH-Euro");
  EXPECT_EQ(bots.GetThirdPartyBot("198.51.100.200"), "KST\r");  // nothing is trimmed
  EXPECT_EQ(bots.GetThirdPartyBot("198.51.100.201"), "");
  EXPECT_EQ(bots.GetThirdPartyBot("198.51.100.202"), "");
  EXPECT_EQ(bots.GetThirdPartyBot("198.51.100.203"), "MMH-Private");
  // One log line per stored entry: .10, .200 and .203.
  EXPECT_EQ(log.Count("[main] load third party bot: "), 3);
  EXPECT_TRUE(log.Contains("[main] load third party bot: 203.0.113.10 -> Renamed"));
}

}  // namespace
}  // namespace quorvane::tables
