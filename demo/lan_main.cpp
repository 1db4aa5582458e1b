// quorvane-lan: what Warcraft III would see on this machine's LAN.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "demo/lan_join.h"
#include "demo/lan_list.h"
#include "demo/stop_on_requests.h"
#include "platform/log.h"
#include "platform/text.h"
#include "version.h"

namespace {

using namespace quorvane;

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
    "  --game-version N  the game version to search for (default 26); only games of\n"
    "                    that version are shown when it is given\n"
    "  --wait SECONDS    how long to listen for advertisements (default 6)\n"
    "  --port PORT       the LAN port (default 6112, shared with a running game)\n"
    "  --as PLAYER       the player name the join carries (default LanPlayer)\n"
    "  --version         show the program's version\n";

int Usage(const std::string& error) {
  std::fprintf(stderr, "quorvane-lan: %s\n%s", error.c_str(), kUsage);
  return 2;
}

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

struct Arguments {
  std::string command, game;
  demo::ListOptions list;
  std::string player = "LanPlayer";
};

// Fills `args`; the error text, naming what is not understood, when an argument is not.
std::optional<std::string> Parse(int argc, char** argv, Arguments& args) {
  if (argc < 2) return "a command is needed";
  args.command = argv[1];
  int i = 2;
  if (args.command == "join") {
    if (argc < 3) return "join needs the game's name";
    args.game = argv[i++];
  } else if (args.command != "list") {
    return "unknown command " + args.command;
  }
  for (; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc) return "the option " + std::string(flag) + " lacks its value";
    std::string_view value = argv[++i];
    auto number = ParseInteger<std::uint32_t>(value);
    if (flag == "--as") {
      args.player = std::string(value);
    } else if (flag == "--game-version" && number) {
      args.list.version = *number;
    } else if (flag == "--wait" && number) {
      args.list.wait = std::chrono::seconds(*number);
    } else if (flag == "--port" && number && *number > 0 && *number < 65536) {
      args.list.port = static_cast<int>(*number);
    } else {
      return fmt::format("the option {} {} is not understood", flag, value);
    }
  }
  return std::nullopt;
}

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
  demo::StopOnRequests signals(leave);
  auto turns = demo::JoinLanGame({args.game, args.player, args.list, Print}, leave);
  if (!turns) {
    std::fprintf(stderr, "quorvane-lan: %s\n", EscapeControls(turns.error().message).c_str());
    return 1;
  }
  Print("left the game");
  Print("turns: " + std::to_string(turns->received) + " received, " + std::to_string(turns->lost) +
        " lost, " + std::to_string(turns->doubled) + " doubled");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quorvane-lan %lld\n", static_cast<long long>(kProgramVersion));
    return 0;
  }
  Arguments args;
  if (auto error = Parse(argc, argv, args)) return Usage(*error);
  return args.command == "list" ? List(args.list) : Join(args);
}
