// The entry point: start-up, the background fetch of the third-party bot list, and the UI until
// the user ends it.
#include <span>
#include <string>
#include <thread>

#include "api/sessions.h"
#include "app/program.h"
#include "app/running_client.h"
#include "base/command_line.h"
#include "base/console.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/threads.h"
#include "desktop/instance_lock.h"
#include "desktop/launch_page.h"
#include "desktop/stop_requests.h"
#include "desktop/window.h"
#include "files/files.h"
#include "files/log_files.h"
#include "page/ui_server.h"
#include "tables/server_tables.h"

namespace {

constexpr const char* kUsage =
    "usage: quorvane [--headless | --quit | --running] [--help] [--version]\n"
    "\n"
    "Shows the games of the Tolva network in Warcraft III's Local Area Network screen.\n"
#ifdef _WIN32
    "Opens the client's page in the browser and keeps an icon in the notification area;\n"
    "its Quit ends the program.\n"
#else
    "Opens a window with the client's page; closing it ends the program.\n"
#endif
    "\n"
#ifdef _WIN32
    "  --headless  serve the page on loopback without a window or an icon, until Ctrl-C\n"
    "              or `quorvane --quit`; the address to open in a browser is printed\n"
#else
    "  --headless  serve the page on loopback without opening a window, until SIGINT or\n"
    "              SIGTERM; the address to open in a browser is printed\n"
#endif
    "  --quit      ask the Quorvane of this user that runs to quit (it withdraws its\n"
    "              games and ends), and wait up to 10 seconds until it has\n"
    "  --running   say whether a Quorvane of this user runs (exit status 0 when one\n"
    "              does, 1 when none does)\n"
    "  -h, --help  show this text\n"
    "  --version   show the program's version\n"
    "\n"
    "The service hosts can be changed with QUORVANE_WEB_URL, QUORVANE_ACCOUNT_URL,\n"
    "QUORVANE_ACCOUNT_FALLBACK_URL and QUORVANE_GAMEINFO_URL.\n"
    "\n"
    "Exit status: 0 when the program ended as asked (--quit: when no Quorvane runs any\n"
    "more), 1 when it could not serve its page, a fatal error ended it or the running\n"
    "one did not quit, 2 for a command line that is not understood.\n";

constexpr quorvane::OptionSpec kOptions[] = {{.name = "--headless"},
                                             {.name = "--quit"},
                                             {.name = "--running"},
                                             {.name = "--help", .alias = "-h"},
                                             {.name = "--version"}};

// How many days of log files are kept (Windows).
constexpr int kLogDays = 7;

// How long --quit waits for the running client to end: it withdraws its games first.
constexpr auto kQuitWait = std::chrono::seconds(10);

// How often the heap's free memory goes back to the system: pages that stopped polling leave
// the client its idle size within a minute.
constexpr auto kReturnMemoryEvery = std::chrono::seconds(15);

// On Windows the program mostly runs without a terminal (from the Start menu, at sign-in): its
// log is also kept in the local application-data folder, the last week's.
void KeepLogFile() {
  using namespace quorvane;
  if constexpr (kWindowsPaths) {
    auto folder = PrivateFolder();
    if (!folder || !KeepLogFiles(JoinPath(*folder, "logs"), kLogDays)) {
      Log("[main] warning: the log is not kept in a file");
    }
  }
}

std::string LockPath() {
  return quorvane::JoinPath(quorvane::settings::ConfigFolders::FromEnvironment().user,
                            "quorvane.lock");
}

// A second client would advertise on the LAN unseen, its page on another port: instead it sends
// the player to the first one's page. How long it waits for a first client that is starting.
constexpr auto kWaitForOtherAddress = std::chrono::seconds(3);

struct OneClient {
  std::unique_ptr<quorvane::InstanceLock> lock;  // none: it could not be taken (run without it)
  bool anotherRuns = false;                      // the player was sent to the other's page
  bool pointed = true;  // false: the other client's address did not prove to be its own
};

// How long the running client has to prove that it is the one at the published address.
constexpr auto kProofWait = std::chrono::seconds(3);

// Sends the player to the running client's page: one line, and the page in the browser. The
// page's key goes nowhere until the server at the address has proven that it knows it.
bool PointTo(const std::string& address, bool headless) {
  if (!address.starts_with("http://127.0.0.1:")) {
    quorvane::PrintOut("Quorvane is already running.\n");
  } else if (auto proven = quorvane::app::ProveRunningClient(address, kProofWait); !proven) {
    quorvane::PrintError("quorvane: Quorvane is already running, but " + proven.error().message +
                         "\n");
    return false;
  } else if (!headless && quorvane::OpenInBrowser(address)) {
    quorvane::PrintOut("Quorvane is already running; its page was opened in your browser.\n");
  } else {
    quorvane::PrintOut("Quorvane is already running: open " + address + " in your browser\n");
  }
  return true;
}

// The lock of the one client of this user, or the other client's page for the player.
OneClient TakeLock(bool headless) {
  using namespace quorvane;
  std::string path = LockPath();
  auto deadline = std::chrono::steady_clock::now() + kWaitForOtherAddress;
  while (true) {
    auto outcome = TakeInstanceLock(path);
    if (!outcome) {
      Log("[main] warning: no instance lock: {}", outcome.error().message);
      return {};
    }
    if (auto* mine = std::get_if<std::unique_ptr<InstanceLock>>(&*outcome)) {
      (void)(*mine)->Publish("");  // a dead client's address must not send anyone there
      return {.lock = std::move(*mine)};
    }
    std::string address = std::get<OtherInstance>(*outcome).address;
    if (!address.starts_with("http://127.0.0.1:") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // it is still starting
      continue;
    }
    return {.anotherRuns = true, .pointed = PointTo(address, headless)};
  }
}

int LaunchUi(bool headless) {
  using namespace quorvane;
  OneClient one = TakeLock(headless);
  if (one.anotherRuns) return one.pointed ? 0 : 1;
  app::Program program;
  page::UiServer server(program.Ui());
  auto url = server.Start();
  if (!url) {
    Log("error starting local webserver: {}", url.error().message);
    return 1;
  }
  // In the background, once the page can be served: its first request loads the HTTP library.
  StopSignal stopFetch;
  auto fetch =
      TryStartThread("[main] third-party bot list", [&] { program.LoadThirdPartyBots(stopFetch); });
  // What pages and game lists used and let go is given back to the system every so often.
  auto tidy = TryStartThread("[main] memory", [&] {
    while (!stopFetch.WaitFor(kReturnMemoryEvery)) ReturnFreeMemory();
  });
  // The window's loop runs on this (main) thread until the window is closed.
  // The launch address carries the API's key: it goes to the window or the terminal, never to
  // the log.
  std::string launch = server.LaunchUrl();
  if (one.lock) {
    if (auto published = one.lock->Publish(launch); !published) {
      Log("[main] warning: {}", published.error().message);
    }
  }
  // A click on a watched game's notice brings the page up: the window, else the browser.
  if (!headless) {
    program.UseDesktop([launch] {
      if (!PresentWindow()) (void)OpenInBrowser(launch);
    });
  }
  WindowSettings window{.title = "Quorvane", .url = launch};
  window.closeQuestion = [&program] { return api::CloseQuestion(program.Session()); };
  // No login can start after the withdrawal: the server stops first. Before it, the published
  // address goes: once the port is free another user may take it, and a second start or --quit
  // must never hand the key to whoever answers there.
  auto withdraw = [&] {
    if (one.lock) (void)one.lock->Publish("");
    server.Stop();
    program.Session().Withdraw();
  };
  window.onSessionEnd = withdraw;
  auto outcome = headless ? WindowOutcome::kUnavailable : RunWindow(window);
  if (outcome != WindowOutcome::kClosed) {
    if (outcome == WindowOutcome::kNoDisplay) {
      Log("[ui] no display could be opened; serving without a window");
    }
    PrintOut("Open " + launch + " in your browser\n");
    Log("[main] received {}, shutting down", WaitForStopRequest());
  }
  // Every task ends in order: the server (no login can start after the withdrawal), the
  // advertised and relayed games, the fetch, then (with the program) the advertiser.
  withdraw();
  stopFetch.Stop();
  if (fetch) fetch->join();
  if (tidy) tidy->join();
  return program.Failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  KeepTheHeapSmall();
  // With an option it prints, or serves without a window: in the terminal it was started from.
  if (argc > 1) UseParentConsole();
  auto line = ParseCommandLine(std::span(argv, static_cast<size_t>(argc)).subspan(1), kOptions);
  if (!line) return CommandLineError("quorvane", line.error());
  if (!line->operands.empty()) {
    return CommandLineError("quorvane", "unexpected argument '" + line->operands[0] + "'");
  }
  if (line->Has("--help")) {
    PrintOut(kUsage);
    return 0;
  }
  if (line->Has("--version")) {
    PrintOut(VersionLine("quorvane", tables::kVersion) + "\n");
    return 0;
  }
  if (line->Has("--quit")) return app::QuitRunningClient(LockPath(), kQuitWait);
  if (line->Has("--running")) return app::SayWhetherRunning(LockPath());
  KeepLogFile();
  TakeStopRequests();
  Log("starting up");
  int status = LaunchUi(line->Has("--headless"));
  StopRequestHandled();
  return status;
}
