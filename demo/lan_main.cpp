// quorvane-lan: what Warcraft III would see on this machine's LAN.
#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/command_line.h"
#include "base/log.h"
#include "base/text.h"
#include "demo/lan_join.h"
#include "demo/lan_list.h"
#include "demo/stop_on_requests.h"
#include "lan/game_version.h"
#include "version.h"

namespace {

using namespace quorvane;

constexpr const char* kProgram = "quorvane-lan";

// A fmt template filled in by main at run time: {version} is its one field, and a literal brace
// added to the text would have to be doubled.
constexpr const char* kUsage =
    "usage: quorvane-lan list [--game-version N] [--wait SECONDS] [--port PORT]\n"
    "       quorvane-lan join NAME [--as PLAYER] [--wait SECONDS] [--port PORT]\n"
    "       quorvane-lan --help | --version\n"
    "\n"
    "Shows what Warcraft III would see on this machine's Local Area Network.\n"
    "\n"
    "  list   searches the LAN as the game does and prints the games advertised in the\n"
    "         next few seconds: name, map, host, slots, the port to join, the sender\n"
    "  join   joins the game called NAME over TCP as the game does, prints the lobby,\n"
    "         the chat and the game's turns, answers the host, and leaves on Ctrl-C\n"
    "\n"
    "  --game-version N  the game version to search for (default {version}, patch\n"
    "                    1.30.1); only games of that version are shown when it is given\n"
    "  --wait SECONDS    how long to listen for advertisements (default 6)\n"
    "  --port PORT       the LAN port (default 6112, shared with a running game)\n"
    "  --as PLAYER       the player name the join carries (default LanPlayer)\n"
    "  -h, --help        show this text\n"
    "  --version         show the program's version\n"
    "\n"
    "Exit status: 0 on success; 1 when the port cannot be bound, no such game is\n"
    "advertised, the join is refused or the connection is lost; 2 for a command line\n"
    "that is not understood.\n";

// Apart from --help and --version, every option listed here reaches Take and needs a branch there,
// or it is reported as an invalid value.
constexpr OptionSpec kOptions[] = {{.name = "--game-version", .takesValue = true},
                                   {.name = "--wait", .takesValue = true},
                                   {.name = "--port", .takesValue = true},
                                   {.name = "--as", .takesValue = true},
                                   {.name = "--help", .alias = "-h"},
                                   {.name = "--version"}};

// The flush shows each line as it happens, even when the output goes to a pipe. Nothing is escaped
// here: JoinLanGame escapes its lines before passing them on.
void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

struct Arguments {
  std::string command, game;
  demo::ListOptions list;
  // Join always passes this on, so it overrides the default in JoinOptions; the usage text states
  // the same name.
  std::string player = "LanPlayer";
};

// Takes one option's value into `args`; the error names it when the value is not understood.
std::optional<std::string> Take(const GivenOption& option, Arguments& args) {
  // Handled before the number is parsed, because a player name is free text.
  if (option.name == "--as") {
    args.player = option.value;
    return std::nullopt;
  }
  auto number = ParseInteger<std::uint32_t>(option.value);
  if (number && option.name == "--game-version") {
    // 0 is accepted and means the same as leaving the option out: games of every version are
    // shown.
    args.list.version = *number;
  } else if (number && option.name == "--wait") {
    args.list.wait = std::chrono::seconds(*number);
  } else if (number && option.name == "--port" && *number > 0 && *number < 65536) {
    // The check above admits 1 to 65535, so the cast cannot overflow; 0 and 65536 fall through to
    // the error.
    args.list.port = static_cast<int>(*number);
  } else {
    // Reached both by text that is not a number and by a port out of range.
    return fmt::format("invalid value '{}' for '{}'", option.value, option.name);
  }
  return std::nullopt;
}

// Fills `args` from the command and its options; the error names what is not understood.
std::optional<std::string> Parse(const CommandLine& line, Arguments& args) {
  const auto& words = line.operands;
  if (words.empty()) return "a command is needed: list or join";
  args.command = words[0];
  if (args.command == "join") {
    if (words.size() < 2) return "join needs the game's name";
    args.game = words[1];
  } else if (args.command != "list") {
    return fmt::format("unknown command '{}'", args.command);
  }
  // The number of words the command may have, which is also the index of the first one too many.
  // For "join my game" it is 2, so words[2], "game", is reported: a name with spaces must be
  // quoted.
  size_t expected = args.command == "join" ? 2 : 1;
  if (words.size() > expected) return fmt::format("unexpected argument '{}'", words[expected]);
  for (const auto& option : line.options) {
    // These carry no value, and Take would reject them.
    if (option.name == "--help" || option.name == "--version") continue;
    if (auto error = Take(option, args)) return error;
  }
  return std::nullopt;
}

// An empty list is still a success with status 0; only a failed search gives 1. Errors go to
// stderr, so stdout holds nothing but the table and its note.
int List(const demo::ListOptions& options) {
  auto games = demo::ListLanGames(options);
  if (!games) {
    std::fprintf(stderr, "quorvane-lan: %s\n", EscapeControls(games.error().message).c_str());
    return 1;
  }
  std::fputs(demo::FormatGames(*games).c_str(), stdout);
  if (games->empty()) std::puts("(no game was advertised)");
  return 0;
}

int Join(const Arguments& args) {
  StopSignal leave;
  // Declared after leave so that it is destroyed first: its waiting thread refers to leave and is
  // joined in the destructor. It also has to exist before JoinLanGame starts threads of its own.
  demo::StopOnRequests signals(leave);
  auto turns = demo::JoinLanGame({args.game, args.player, args.list, Print}, leave);
  if (!turns) {
    std::fprintf(stderr, "quorvane-lan: %s\n", EscapeControls(turns.error().message).c_str());
    return 1;
  }
  // JoinLanGame succeeds only when a leave was asked for, so both wordings can say that the game
  // was left.
  Print(turns->closedUnanswered ? "left the game (the other side did not answer the leave within "
                                  "a second: the connection was closed)"
                                : "left the game");
  // Received includes the repeats: turns 1, 2, 2, 5 give 4 received, 2 lost and 1 doubled.
  Print("turns: " + std::to_string(turns->received) + " received, " + std::to_string(turns->lost) +
        " lost, " + std::to_string(turns->doubled) + " doubled");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The first element of argv is the program's own name and is skipped.
  auto line = ParseCommandLine(std::span(argv, static_cast<size_t>(argc)).subspan(1), kOptions);
  if (!line) return CommandLineError(kProgram, line.error());
  // Help and version are answered before Parse runs, so they work without a command, and --help
  // wins when both are given.
  if (line->Has("--help")) {
    std::fputs(fmt::format(fmt::runtime(kUsage), fmt::arg("version", lan::kLanGameVersion)).c_str(),
               stdout);
    return 0;
  }
  if (line->Has("--version")) {
    std::printf("%s\n", VersionLine(kProgram, kProgramVersion).c_str());
    return 0;
  }
  Arguments args;
  if (auto error = Parse(*line, args)) return CommandLineError(kProgram, *error);
  // Parse has let through only list and join, so whatever is not list is a join.
  return args.command == "list" ? List(args.list) : Join(args);
}
