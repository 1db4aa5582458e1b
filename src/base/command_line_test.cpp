/*
 * Checks the command line parser against a table of typed words, and the version line for both
 * forms of program name. Each case goes through Parse with the specs below, and the result is
 * flattened into strings, so that one comparison covers names, values and their order.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

constexpr OptionSpec kSpecs[] = {
    {.name = "--help", .alias = "-h"},
    {.name = "--wait", .takesValue = true},
    {.name = "--as", .takesValue = true},
};

// Takes the words by value because the parser wants pointers to mutable characters. The result may
// outlive them: values and operands are copied into strings, and option names point into kSpecs.
std::expected<CommandLine, std::string> Parse(std::vector<std::string> words) {
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  return ParseCommandLine(args, kSpecs);
}

// What was typed, and what it must come to: the options as "name=value" and the operands, or
// the one error line.
TEST(CommandLine, SplitsAsGnuProgramsDo) {
  struct Case {
    std::vector<std::string> typed;
    std::string options, operands, error;
  };
  const Case cases[] = {
      {{"join", "Game", "--wait", "1"}, "--wait=1 ", "join Game ", ""},
      {{"list", "--wait=1"}, "--wait=1 ", "list ", ""},
      {{"--wait="}, "--wait= ", "", ""},
      {{"list", "-h"}, "--help= ", "list ", ""},
      {{"join", "--", "--odd name", "-"}, "", "join --odd name - ", ""},
      {{"--as", "--wait"}, "--as=--wait ", "", ""},  // a value may begin with dashes
      {{"list", "--colour", "red"}, "", "", "unrecognized option '--colour'"},
      {{"--colour=red"}, "", "", "unrecognized option '--colour=red'"},
      {{"-x"}, "", "", "unrecognized option '-x'"},
      {{"list", "--wait"}, "", "", "option '--wait' requires an argument"},
      {{"--help=yes"}, "", "", "option '--help' doesn't allow an argument"},
  };
  for (const auto& c : cases) {
    auto parsed = Parse(c.typed);
    std::string typed;
    for (const auto& w : c.typed) typed += w + " ";
    if (!c.error.empty()) {
      // A parse that wrongly succeeds yields "", which differs from the expected error, so error()
      // is not read from a result that has none.
      EXPECT_EQ(parsed ? "" : parsed.error(), c.error) << typed;
      continue;
    }
    // Ends the test on failure, as the lines below dereference the result.
    ASSERT_TRUE(parsed) << typed << parsed.error();
    std::string options, operands;
    // An option without a value shows as "--help= ", the same form as an empty value.
    for (const auto& o : parsed->options) options += std::string(o.name) + "=" + o.value + " ";
    for (const auto& o : parsed->operands) operands += o + " ";
    EXPECT_EQ(options, c.options) << typed;
    EXPECT_EQ(operands, c.operands) << typed;
  }
}

TEST(CommandLine, VersionNamesTheProject) {
  EXPECT_EQ(VersionLine("quorvane", 2018101902), "quorvane 2018101902");
  EXPECT_EQ(VersionLine("quorvane-lan", 2018101902), "quorvane-lan (quorvane) 2018101902");
}

}  // namespace
}  // namespace quorvane
