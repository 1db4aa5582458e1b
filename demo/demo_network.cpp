// The demo network.
#include "demo/demo_network.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <random>

#include "base/hex.h"
#include "base/text.h"
#include "protocol/w3gs_messages.h"
#include "simnet/records.h"
#include "tables/server_tables.h"

namespace quorvane::demo {
namespace {

using simnet::FakeReply;
using simnet::FakeRequest;
using Json = nlohmann::ordered_json;

// ordered_json keeps the keys in the order they were written, so a body reads in the same order as
// the code that built it. Only replies made here are marked as JSON; the two list bodies that go
// through the text wrapper in serve() keep FakeReply's default type.
FakeReply JsonReply(const Json& value) {
  return FakeReply{.body = value.dump(), .contentType = "application/json"};
}

// Turns a game into the binary record that both textList() and jsonList() send in hex. The record
// carries open slots, not taken ones: 10 slots with 4 taken gives 6. The subtraction is cast to
// unsigned, so slotsTaken must never exceed slotsTotal or the count wraps to a huge number.
protocol::Bytes Record(const DemoGame& g) {
  simnet::RecordSpec spec;
  spec.address = g.address;
  spec.hostCounter = g.hostCounter;
  spec.entryKey = g.entryKey;
  spec.name = g.name;
  // The map path must stay the same as the one hostGame() gives the lobby script, or a hosted game
  // would advertise one map and run another.
  spec.encodedStat =
      simnet::EncodeStatString(simnet::StatStringFor("Maps\\Download\\" + g.map + ".w3x", g.host));
  spec.slotsTotal = static_cast<std::uint32_t>(g.slotsTotal);
  spec.slotsOpen = static_cast<std::uint32_t>(g.slotsTotal - g.slotsTaken);
  spec.uptime = static_cast<std::uint32_t>(g.ageSeconds);
  spec.port = g.port;
  spec.extra = g.Extra();
  return simnet::BuildRecord(spec);
}

// Whole minutes below an hour, hours and minutes from there on, always rounded down: 45 gives
// "0m", 3599 gives "59m", 3600 gives "1h 0m" and 7500 gives "2h 5m".
std::string Uptime(int seconds) {
  return seconds < 3600 ? fmt::format("{}m", seconds / 60)
                        : fmt::format("{}h {}m", seconds / 3600, seconds / 60 % 60);
}

}  // namespace

// The order matters: the games exist before a request can ask for them, and the turnover thread
// starts last, when everything it touches is built. The lock is released before serve(), since
// most handlers take mu_ themselves.
DemoNetwork::DemoNetwork(DemoOptions options)
    : options_(std::move(options)), keys_(options_.seed), catalogue_(options_.seed) {
  {
    std::lock_guard lock(mu_);
    for (DemoGame& g : catalogue_.StartingGames()) {
      if (g.hosted) {
        hostGame(std::move(g));
      } else {
        shown_.push_back(std::move(g));
      }
    }
  }
  web_ = std::make_unique<simnet::FakeServices>(options_.port);
  serve();
  turnover_ = std::thread([this] { turnOver(); });
}

// The turnover thread goes first because it can still open new hosts. Both it and the request
// handlers wait for mu_, so the join and the reset happen before the lock is taken; holding it
// earlier could leave this thread and them waiting for each other.
DemoNetwork::~DemoNetwork() {
  stop_.Stop();
  turnover_.join();
  web_.reset();  // no request is answered from here on
  std::lock_guard lock(mu_);
  hosted_.clear();  // every game host ends while the accounts it asks are still there
}

// Set() fixes an answer once, here; SetHandler() computes it anew for each request, which whatever
// changes with turnover, logins or counters needs. The handlers capture `this`, so web_ must end
// before the state they read.
void DemoNetwork::serve() {
  using namespace service::paths;
  auto text = [](std::function<std::string()> body) {
    return [body = std::move(body)](const FakeRequest&) { return FakeReply{.body = body()}; };
  };
  simnet::FakeServices& web = *web_;
  web.SetHandler(std::string(kLogin), [this](const FakeRequest& r) { return login(r); });
  web.SetHandler(std::string(kSignup), [this](const FakeRequest& r) { return signup(r); });
  // An empty error is how login() reports success too, so each validation passes.
  web.Set(std::string(kValidate), JsonReply(Json{{"error", ""}}));
  web.SetHandler(std::string(kTextGameList), text([this] { return textList(); }));
  web.SetHandler(std::string(kJsonGameList), text([this] { return jsonList(); }));
  web.SetHandler(std::string(kAllGames), text([this] { return appGames(); }));
  web.SetHandler(std::string(kGameSlots), [this](const FakeRequest& r) {
    return FakeReply{.body = slots(r.query), .contentType = "text/html; charset=utf-8"};
  });
  web.Set(std::string(kThirdPartyBots), FakeReply{.body = ThirdPartyBotList()});
  web.Set(std::string(kVersion), FakeReply{.body = std::to_string(tables::kVersion)});
  web.Set(std::string(kMotd),
          FakeReply{.body = "Welcome to the Quorvane demo network: every account, game and game "
                            "host here runs on this computer. Log in with any name and any "
                            "password."});
  web.SetHandler(std::string(kSpoofCheck),
                 [this](const FakeRequest&) { return counted(spoofChecks_); });
  web.SetHandler(std::string(kAnnounce),
                 [this](const FakeRequest&) { return counted(announces_); });
  web.SetHandler("/demo/status", [this](const FakeRequest&) {
    return FakeReply{.body = status(), .contentType = "application/json"};
  });
  web.SetHandler("/demo/cut", [this](const FakeRequest& r) { return cut(r); });
}

// Nothing is looked up: any name but the empty and the banned one gets in with any password that
// isn't empty. The password is judged only when the name passed, so a banned name hears about the
// ban even when it sends no password.
FakeReply DemoNetwork::login(const FakeRequest& request) {
  std::string name = FormValue(request.form, "username");
  std::string error;
  if (name.empty()) error = "there is no account without a name";
  if (name == kBannedName) error = "this account is banned from the demo network";
  if (error.empty() && FormValue(request.form, "password").empty()) error = "the password is wrong";
  if (!error.empty()) return JsonReply(Json{{"error", error}});
  std::int64_t key;
  {
    // The lock covers the generator as well as the map, because std::mt19937 can't be used from
    // two threads at once.
    std::lock_guard lock(sessionsMu_);
    // From 1 to 0x7FFFFFFF, so a key is never 0 and loses nothing when admit() cuts it down to the
    // 32 bits a join carries.
    key = std::uniform_int_distribution<std::int64_t>(1, 0x7FFFFFFF)(keys_);
    // A second login under the same name replaces the key, and joins with the older one are
    // refused from then on.
    sessions_[name] = key;
  }
  options_.log(fmt::format("{} logged in", name));
  return JsonReply(Json{
      {"name", name}, {"session_key", key}, {"war3version", options_.war3Version}, {"error", ""}});
}

// Nothing is stored: a name can be signed up again and again, and login() doesn't require a
// signup.
FakeReply DemoNetwork::signup(const FakeRequest& request) {
  bool taken = FormValue(request.form, "username") == kBannedName;
  return JsonReply(Json{{"error", taken ? "this name is taken" : ""}});
}

// The counter is one of the two members that status() reports, so it is raised under the mutex
// status() reads it with.
FakeReply DemoNetwork::counted(int& counter) {
  std::lock_guard lock(mu_);
  ++counter;
  return FakeReply{};
}

// Starts a real host for the game and enters it in hosted_ as listed. The caller holds mu_, as the
// constructor and turnOver() do.
void DemoNetwork::hostGame(DemoGame game) {
  simnet::LobbyScript script = options_.game;
  // This copy of the game is made before the port is known, so admit() must not rely on game.port.
  // It uses only the tab, the host counter and the entry key.
  script.admit = [this, game](const simnet::JoinRequest& join) { return admit(game, join); };
  script.log = [log = options_.log, name = game.name](const std::string& line) {
    log(fmt::format("[{}] {}", name, line));
  };
  script.hostName = game.host;
  script.address = game.address;
  script.mapPath = "Maps\\Download\\" + game.map + ".w3x";
  script.slots = game.slotsTotal;
  // Each hosted game's player gets a key of its own: no one else can take the player's place.
  simnet::GproxyGrant grant{.key = static_cast<std::uint32_t>(std::random_device{}())};
  auto host = std::make_unique<simnet::ScriptedGameHost>(grant, script);
  // The port is known only once the host exists. It has to be stored before the game goes into
  // hosted_, because the lists advertise it from there.
  game.port = static_cast<std::uint16_t>(host->Port());
  std::uint32_t id = game.id;
  hosted_[id] = Hosted{std::move(game), std::move(host)};
}

// Called by a game host for each join; an empty result lets the player in, a value is the reason
// for refusal. It may take sessionsMu_ but never mu_: turnOver(), status() and the destructor call
// into the hosts while they hold mu_, so waiting for it here could deadlock.
std::optional<std::uint32_t> DemoNetwork::admit(const DemoGame& game,
                                                const simnet::JoinRequest& join) {
  bool admitted;
  if (game.tab == Tab::kOthers) {
    // A third-party bot's game: the join carries its advertised entry key, never the session's.
    admitted =
        join.hostCounter == protocol::w3gs::kDefaultHostCounter && join.entryKey == game.entryKey;
  } else if (game.InTextList()) {
    // The network's own games: the join names the account and carries its session key.
    std::lock_guard lock(sessionsMu_);
    // The name must match the login exactly, capitals included, and a name that hasn't logged in
    // is refused whatever key it sends.
    auto account = sessions_.find(join.name);
    admitted = join.hostCounter == protocol::w3gs::kDefaultHostCounter &&
               account != sessions_.end() &&
               join.entryKey == static_cast<std::uint32_t>(account->second);
  } else {
    // Other hosts' games: the join carries what the game's advertisement did.
    admitted = join.hostCounter == game.hostCounter && join.entryKey == game.entryKey;
  }
  if (admitted) return std::nullopt;
  return simnet::kRejectWrongPassword;
}

void DemoNetwork::turnOver() {
  // Ages count in whole seconds, with at least 1 a step: 3000 ms gives 3, while 500 ms would round
  // down to 0 and is raised to 1.
  const auto seconds = static_cast<int>(std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::seconds>(options_.turnover).count()));
  while (!stop_.WaitFor(options_.turnover)) {
    std::lock_guard lock(mu_);
    // Turn() changes only shown_, so it is told the names of the listed hosted games to keep a new
    // game from repeating one.
    std::vector<DemoGame> hosted;
    for (const auto& [id, h] : hosted_) {
      if (h.listed) hosted.push_back(h.game);
    }
    catalogue_.Turn(shown_, seconds, hosted);
    std::vector<Tab> reopen;
    for (auto it = hosted_.begin(); it != hosted_.end();) {
      auto status = it->second.host->Status();
      it->second.game.ageSeconds += seconds;
      if (it->second.listed && !status.player.empty()) {
        it->second.listed = false;  // a player is in: the game starts and leaves the lists
        reopen.push_back(it->second.game.tab);
      }
      // A game is dropped only when it is off the lists and its player has left; both can come
      // true in the same pass. A listed game stays, whatever its host reports.
      it = !it->second.listed && status.left ? hosted_.erase(it) : std::next(it);
    }
    // Taken after the loop, so the games that just left the lists no longer block their names.
    // Opening the new hosts here also keeps them out of the walk above.
    auto listed = listedLocked();
    for (Tab tab : reopen) {
      DemoGame fresh = catalogue_.NewGame(tab, true, listed);
      // Without this, two games reopened in the same step could get the same name. For each game
      // that left, one opens on the same tab, so the number of joinable games on a tab holds
      // steady.
      listed.push_back(fresh);
      hostGame(std::move(fresh));
    }
  }
}

// The caller must hold mu_. It isn't locked here because std::mutex can't be taken twice by one
// thread. The result is a copy: the games without a host first, then the hosted ones by id.
std::vector<DemoGame> DemoNetwork::listedLocked() const {
  std::vector<DemoGame> games = shown_;
  for (const auto& [id, h] : hosted_) {
    if (h.listed) games.push_back(h.game);
  }
  return games;
}

std::string DemoNetwork::textList() {
  std::lock_guard lock(mu_);
  std::string body;
  for (const DemoGame& g : listedLocked()) {
    if (g.InTextList()) body += EncodeHexLower(Record(g)) + "\n";
  }
  return body;
}

// Takes exactly the games textList() leaves out, so a listed game is in one of the two lists and
// never in both. With none left the body is "[]".
std::string DemoNetwork::jsonList() {
  std::lock_guard lock(mu_);
  Json list = Json::array();
  for (const DemoGame& g : listedLocked()) {
    if (!g.InTextList()) list.push_back(EncodeHexLower(Record(g)));
  }
  return list.dump();
}

std::string DemoNetwork::appGames() {
  std::lock_guard lock(mu_);
  Json list = Json::array();
  for (const DemoGame& g : listedLocked()) {
    // A game without a bot id isn't known to the game-info service and is left out.
    auto bot = g.BotId();
    if (!bot) continue;
    list.push_back(Json{{"id", g.id},
                        {"bot_id", *bot},
                        {"location", g.region},
                        {"name", g.name},
                        {"map", g.map},
                        {"host", g.host},
                        {"slots_taken", g.slotsTaken},
                        {"slots_total", g.slotsTotal},
                        {"uptime", Uptime(g.ageSeconds)}});
  }
  return list.dump();
}

// A missing or unreadable id counts as 0, and an id that matches no listed game gets the closed
// notice. If the query has several ids, the last one counts.
std::string DemoNetwork::slots(const std::string& query) {
  static const char* kPlayers[] = {"Grunt", "Sylvanas", "Kael",   "Tyrande", "Rexxar",
                                   "Jaina", "Illidan",  "Cairne", "Maiev",   "Uther"};
  std::uint32_t id = 0;
  for (std::string_view part : Split(query, '&')) {
    if (part.starts_with("id=")) id = ParseInteger<std::uint32_t>(part.substr(3)).value_or(0);
  }
  std::lock_guard lock(mu_);
  for (const DemoGame& g : listedLocked()) {
    if (g.id != id) continue;
    std::string rows;
    for (int slot = 0; slot < g.slotsTotal; ++slot) {
      bool taken = slot < g.slotsTaken;
      // The names follow from id and slot, so a page shows the same players each time it is
      // loaded. For id 1003 with 3 taken, slot 0 is the host, slot 1 is (1003 + 1) % 10 = 4,
      // "Rexxar", slot 2 is "Jaina" and the rest are "Open". The 10 must match the length of
      // kPlayers.
      std::string who = slot == 0 ? g.host : taken ? kPlayers[(g.id + slot) % 10] : "Open";
      rows += fmt::format("<tr><td>{}</td><td>{}</td></tr>", slot + 1, who);
    }
    return "<table class=\"table table-condensed\"><tr><th>Slot</th><th>Player</th></tr>" + rows +
           "</table>";
  }
  return "<p>This game has closed.</p>";
}

// Covers all entries of hosted_, also those off the lists, so a game can be followed while it is
// being played.
std::string DemoNetwork::status() {
  std::lock_guard lock(mu_);
  Json hosted = Json::array();
  for (const auto& [id, h] : hosted_) {
    auto s = h.host->Status();
    hosted.push_back(Json{{"name", h.game.name},
                          {"port", h.game.port},
                          {"listed", h.listed},
                          {"player", s.player},
                          {"host_counter", s.hostCounter},
                          {"entry_key", s.entryKey},
                          {"turns_sent", s.turnsSent},
                          {"answers", s.keepAlives},
                          {"answer_faults", s.answerFaults},
                          {"reconnects", s.reconnects},
                          {"refusals", s.refusals},
                          {"started", s.started},
                          {"over", s.over},
                          {"left", s.left}});
  }
  return Json{{"spoof_checks", spoofChecks_}, {"announces", announces_}, {"hosted", hosted}}.dump();
}

FakeReply DemoNetwork::cut(const FakeRequest& request) {
  std::string name = FormValue(request.form, "game");
  std::lock_guard lock(mu_);
  // Walks by id and cuts the first game with that name, listed or not. Without a match nothing
  // happens and the reply says false.
  for (auto& [id, h] : hosted_) {
    if (h.game.name != name) continue;
    h.host->Cut();
    options_.log(fmt::format("[{}] cut the link to the player", name));
    return JsonReply(Json{{"cut", true}});
  }
  return JsonReply(Json{{"cut", false}});
}

}  // namespace quorvane::demo
