// "/lan-check": why the LAN screen may be empty, in checks a player can act on: the game's
// installation and patch, who holds the game's UDP port, the advertiser's failed sends, the
// broadcast setting, and whether any game is advertised at all.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/ui_state.h"
#include "login/login_session.h"
#include "net/port_holders.h"
#include "wc3/installation.h"

namespace quorvane::api {

// What the checks look at, gathered by the handler.
struct LanFacts {
  std::optional<wc3::WC3Installation> installation;
  std::optional<std::string> version;  // of another patch's game, when its program says
  int lanPort = 6112;
  std::vector<PortHolder> portHolders;
  login::LoginState login;
  bool noBroadcast = false;
  std::chrono::steady_clock::time_point now;
};

struct LanCheck {
  std::string name;
  bool ok = true;
  std::string words;
};

std::vector<LanCheck> CheckLan(const LanFacts& facts);
// Whether a holder of the game's port is Warcraft III itself (under Wine too).
bool IsTheGame(const PortHolder& holder);

ApiReply HandleLanCheck(UiContext& ui, const Form& form);

}  // namespace quorvane::api
