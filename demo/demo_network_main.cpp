// quorvane-demo-network: the network the client talks to, on this machine.
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "base/command_line.h"
#include "base/text.h"
#include "demo/demo_network.h"
#include "demo/stop_on_requests.h"
#include "files/files.h"
#include "version.h"

namespace {

using namespace quorvane;

// The text --help prints. Its defaults are typed by hand and not read from DemoOptions, so a
// default changed there has to be changed here too. The "minute" follows from two of them: 240
// turns of 250 ms are 60,000 ms.
constexpr const char* kUsage =
    "usage: quorvane-demo-network [--turn-ms N] [--turns N] [--turnover-ms N] [--seed N]\n"
    "                             [--port PORT] [--urls-file FILE]\n"
    "       quorvane-demo-network --help | --version\n"
    "\n"
    "Serves on loopback everything the Quorvane client talks to: accounts (any name with\n"
    "any password logs in; \"banned\" is refused), the game lists with about twenty games\n"
    "that change every few seconds, and real game hosts behind many of them that show a\n"
    "lobby and play a short game, with GProxy++.\n"
    "\n"
    "Prints the four service variables as shell assignments, one a line, then serves until\n"
    "SIGINT or SIGTERM. Log lines go to the standard error.\n"
    "\n"
    "  --turn-ms N      milliseconds between two turns of a hosted game (default 250)\n"
    "  --turns N        turns a hosted game lasts (default 240: a minute)\n"
    "  --turnover-ms N  milliseconds between two changes of the game list (default 3000)\n"
    "  --seed N         the seed of the games' details (default: a new one each run)\n"
    "  --port PORT      the services' port on 127.0.0.1 (default: one the system picks)\n"
    "  --urls-file FILE also write the four assignments to FILE (whole, once serving), for\n"
    "                   a launcher that starts the client beside it\n"
    "  -h, --help       show this text\n"
    "  --version        show the program's version\n"
    "\n"
    "Exit status: 0 when stopped by a signal, 1 when the port is taken or FILE cannot be\n"
    "written, 2 for a command line that is not understood.\n";

constexpr const char* kProgram = "quorvane-demo-network";

// A new option needs an entry here and a branch that takes it: main handles --urls-file, --help
// and --version itself and hands every other name to ParseOption, which refuses a flag it has no
// branch for.
constexpr OptionSpec kOptions[] = {{.name = "--turn-ms", .takesValue = true},
                                   {.name = "--turns", .takesValue = true},
                                   {.name = "--turnover-ms", .takesValue = true},
                                   {.name = "--seed", .takesValue = true},
                                   {.name = "--port", .takesValue = true},
                                   {.name = "--urls-file", .takesValue = true},
                                   {.name = "--help", .alias = "-h"},
                                   {.name = "--version"}};

// Stores one numeric option in `options`. The range check is part of the condition that picks the
// flag, so a value out of range falls through to the last branch just as an unknown flag does, and
// false covers both. For example, --port 65535 is stored, --port 65536 and --turn-ms 0 give false,
// and --turns 0 is accepted.
bool ParseOption(std::string_view flag, std::uint32_t value, demo::DemoOptions& options) {
  if (flag == "--turn-ms" && value > 0) {
    options.game.turn = std::chrono::milliseconds(value);
  } else if (flag == "--turns") {
    options.game.turns = value;
  } else if (flag == "--turnover-ms" && value > 0) {
    options.turnover = std::chrono::milliseconds(value);
  } else if (flag == "--seed") {
    options.seed = value;
  } else if (flag == "--port" && value > 0 && value < 65536) {
    options.port = static_cast<int>(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto line = ParseCommandLine(std::span(argv, static_cast<size_t>(argc)).subspan(1), kOptions);
  if (!line) return CommandLineError(kProgram, line.error());
  // Operands are checked before --help and --version, so a stray word is an error even beside one
  // of them.
  if (!line->operands.empty()) {
    return CommandLineError(kProgram, "unexpected argument '" + line->operands[0] + "'");
  }
  if (line->Has("--help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line->Has("--version")) {
    std::printf("%s\n", VersionLine(kProgram, kProgramVersion).c_str());
    return 0;
  }
  demo::DemoOptions options;
  // Set before the options are read, so that a --seed on the command line replaces it.
  options.seed = std::random_device{}();
  std::string urlsFile;
  for (const auto& option : line->options) {
    // The one value that is text: it has to be taken out here, because the integer parse below
    // would refuse a file name.
    if (option.name == "--urls-file") {
      urlsFile = option.value;
      continue;
    }
    auto value = ParseInteger<std::uint32_t>(option.value);
    if (!value || !ParseOption(option.name, *value, options)) {
      return CommandLineError(
          kProgram, "invalid value '" + option.value + "' for '" + std::string(option.name) + "'");
    }
  }
  StopSignal stop;
  demo::StopOnRequests signals(stop);
  // Declared before the network, as are `stop` and `options`. Locals are destroyed in reverse
  // order, so the mutex the logger refers to is still there while the network shuts down.
  std::mutex logMu;
  options.log = [&logMu](const std::string& line) {
    std::lock_guard lock(logMu);
    std::fprintf(stderr, "[demo] %s\n", line.c_str());
  };
  // Declared outside the try block so that the network lives on until main returns.
  std::unique_ptr<demo::DemoNetwork> started;
  try {
    started = std::make_unique<demo::DemoNetwork>(options);
  } catch (const std::exception& e) {  // the port is taken
    std::fprintf(stderr, "quorvane-demo-network: %s\n", e.what());
    return 1;
  }
  demo::DemoNetwork& network = *started;
  std::string assignments;
  // One server plays all four services, so each variable gets the same URL.
  for (const char* name : {"QUORVANE_WEB_URL", "QUORVANE_ACCOUNT_URL",
                           "QUORVANE_ACCOUNT_FALLBACK_URL", "QUORVANE_GAMEINFO_URL"}) {
    assignments += std::string(name) + "=" + network.Url() + "\n";
  }
  std::fputs(assignments.c_str(), stdout);
  // Standard output to a pipe is buffered, and main is about to block in Wait: without the flush,
  // a launcher reading the pipe would get no assignments until the program ends.
  std::fflush(stdout);
  if (!urlsFile.empty()) {
    // Written only once the network has been constructed, so whoever finds the file can use its
    // URLs at once. A failure here ends the program and takes the running network down with it.
    if (auto written = WriteFileAtomically(urlsFile, assignments, kPrivateFile); !written) {
      std::fprintf(stderr, "quorvane-demo-network: %s\n", written.error().message.c_str());
      return 1;
    }
  }
  options.log("serving; stop with Ctrl-C");
  // Main only waits from here on; returning afterwards destroys the network.
  stop.Wait();
  options.log("stopping");
  return 0;
}
