/*
 * Sorts an argument list into options and operands in one pass from left to right, ending at the
 * first mistake. Find looks each option up in the table of specs, and a value comes from the same
 * argument after "=" or from the next one. Options are stored under the spec's own name whichever
 * form was typed, so Has compares no aliases. A mistake is returned as text without the program's
 * name, which CommandLineError puts in front.
 */
#include "base/command_line.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/console.h"

namespace quorvane {
namespace {

const OptionSpec* Find(std::span<const OptionSpec> specs, std::string_view typed) {
  auto it = std::ranges::find_if(specs, [&](const OptionSpec& s) {
    return s.name == typed || (!s.alias.empty() && s.alias == typed);
  });
  return it == specs.end() ? nullptr : &*it;
}

}  // namespace

bool CommandLine::Has(std::string_view name) const {
  return std::ranges::any_of(options, [&](const GivenOption& o) { return o.name == name; });
}

std::expected<CommandLine, std::string> ParseCommandLine(std::span<char* const> args,
                                                         std::span<const OptionSpec> specs) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--") {
      line.operands.insert(line.operands.end(), args.begin() + static_cast<long>(i) + 1,
                           args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      line.operands.emplace_back(arg);
      continue;
    }
    // Only arguments with two dashes are split: "-h=1" is looked up whole.
    auto equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    std::string_view typed = arg.substr(0, equals);
    const OptionSpec* spec = Find(specs, typed);
    if (spec == nullptr) return std::unexpected(fmt::format("unrecognized option '{}'", arg));
    // The name is a view into the spec's text, which must outlive the result.
    GivenOption given{.name = spec->name, .value = {}};
    if (equals != std::string_view::npos) {
      if (!spec->takesValue) {
        return std::unexpected(fmt::format("option '{}' doesn't allow an argument", typed));
      }
      given.value = arg.substr(equals + 1);
    } else if (spec->takesValue) {
      if (i + 1 >= args.size()) {
        return std::unexpected(fmt::format("option '{}' requires an argument", typed));
      }
      // Taken whatever it looks like, leading dashes included; advancing i keeps it from being
      // parsed again.
      given.value = args[++i];
    }
    line.options.push_back(std::move(given));
  }
  return line;
}

int CommandLineError(std::string_view program, std::string_view error) {
  PrintError(
      fmt::format("{}: {}\nTry '{} --help' for more information.\n", program, error, program));
  return 2;
}

std::string VersionLine(std::string_view program, long long version) {
  if (program == "quorvane") return fmt::format("quorvane {}", version);
  return fmt::format("{} (quorvane) {}", program, version);
}

}  // namespace quorvane
