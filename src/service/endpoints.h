// Where the network's web services live: three hosts plus the plain-HTTP login fallback, and
// every path the program calls on them.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::service {

// Each base is a scheme, host and optional port without a trailing slash.
struct Endpoints {
  std::string web;              // the web site
  std::string account;          // the account service
  std::string accountFallback;  // the account service over plain HTTP, last login attempt
  std::string gameinfo;         // the game-info service

  // The build-time defaults, each overridden by its QUORVANE_*_URL variable when set.
  static Endpoints FromEnvironment();
};

namespace paths {
inline constexpr std::string_view kTextGameList = "/tolvalink/list.php";  // web
inline constexpr std::string_view kJsonGameList = "/games";               // account
inline constexpr std::string_view kThirdPartyBots = "/tolvalink/quorvane_thirdpartymap.php";  // web
inline constexpr std::string_view kVersion = "/tolvalink/quorvane_version.php";               // web
inline constexpr std::string_view kMotd = "/tolvalink/quorvane_motd.php";                     // web
inline constexpr std::string_view kLogin = "/corv-login";        // account, web, account fallback
inline constexpr std::string_view kSignup = "/corv-signup";      // account, web
inline constexpr std::string_view kValidate = "/corv-validate";  // account
inline constexpr std::string_view kAllGames = "/allgames";       // gameinfo
inline constexpr std::string_view kGameSlots = "/forum/slots_fast.php";  // web
inline constexpr std::string_view kSpoofCheck = "/spoofcheck";           // account
inline constexpr std::string_view kAnnounce = "/corv-announce";          // account
}  // namespace paths

inline std::string Url(const std::string& base, std::string_view path) {
  return base + std::string(path);
}

}  // namespace quorvane::service
