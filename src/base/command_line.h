// Command lines in the GNU style, for the three programs: long options as "--name value" or
// "--name=value", "--" before operands that begin with a dash, and one line for a mistake that
// names it and points to --help.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct OptionSpec {
  std::string_view name;  // with its dashes: "--port"
  bool takesValue = false;
  std::string_view alias = {};  // a short form, "-h"
};

struct GivenOption {
  std::string_view name;  // the option's own name, whichever of its forms was typed
  std::string value;
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;

  bool Has(std::string_view name) const;
};

// Splits `args` (without the program's name) by `specs`. The error names the argument as GNU
// programs do: "unrecognized option '--x'", "option '--port' requires an argument".
std::expected<CommandLine, std::string> ParseCommandLine(std::span<char* const> args,
                                                         std::span<const OptionSpec> specs);

// Prints "PROGRAM: ERROR" and the pointer to PROGRAM --help on standard error; returns 2, the
// exit status of a command line that is not understood.
int CommandLineError(std::string_view program, std::string_view error);

// "PROGRAM (quorvane) VERSION", or "quorvane VERSION" for the client itself.
std::string VersionLine(std::string_view program, long long version);

}  // namespace quorvane
