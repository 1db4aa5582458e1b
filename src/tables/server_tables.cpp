// The built-in server tables, parsed from the data file compiled into the program.
#include "tables/server_tables.h"

#include <cstdlib>
#include <vector>

#include "base/log.h"
#include "base/text.h"

namespace quorvane::tables {
namespace {

// The included file is pasted in as the initializer, so it must hold a string literal expression
// and nothing else.
constexpr std::string_view kData =
#include "tables/server_tables.inc"
    ;

// Each line: kind, key, value (the value runs to the end of the line, so labels may hold blanks).
ServerTables Parse() {
  ServerTables tables;
  for (std::string_view line : Split(kData, '\n')) {
    if (line.empty() || line.front() == '#') continue;
    size_t a = line.find(' ');
    size_t b = line.find(' ', a + 1);
    if (a == std::string_view::npos || b == std::string_view::npos) std::abort();  // bad data file
    std::string_view kind = line.substr(0, a);
    std::string key(line.substr(a + 1, b - a - 1));
    std::string value(line.substr(b + 1));
    if (kind == "location") {
      // emplace keeps the first entry for a repeated key, whereas Store below lets the last one
      // win.
      tables.tolvaMap.emplace(std::move(key), std::move(value));
    } else if (kind == "thirdparty") {
      tables.thirdPartyBots.emplace(std::move(key), std::move(value));
    } else if (kind == "rewrite") {
      tables.ipRewrite.emplace(std::move(key), std::move(value));
    } else if (kind == "rule" && key == "autohost-location") {
      tables.listRules.autohostLocation = std::move(value);
    } else if (kind == "rule" && key == "public-bot-mark") {
      tables.listRules.publicBotMark = std::move(value);
    } else {
      std::abort();
    }
  }
  return tables;
}

}  // namespace

const ServerTables& BuiltInTables() {
  // The language runs this initialisation once even when threads race to the first call.
  static const ServerTables kTables = Parse();
  return kTables;
}

std::string ThirdPartyBots::GetThirdPartyBot(const std::string& ip) const {
  std::lock_guard lock(thirdPartyMu_);
  auto it = table_.find(ip);
  return it == table_.end() ? std::string() : it->second;
}

// One lock spans the whole list, so a lookup sees the table before it or after it, not half of it.
void ThirdPartyBots::Store(std::string_view body) {
  std::lock_guard lock(thirdPartyMu_);
  for (std::string_view line : Split(body, '\n')) {
    auto parts = Split(line, ' ');
    if (parts.size() != 2) continue;
    Log("[main] load third party bot: {} -> {}", parts[0], parts[1]);
    table_[std::string(parts[0])] = std::string(parts[1]);
  }
  loaded_ = true;
}

}  // namespace quorvane::tables
