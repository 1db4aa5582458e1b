// The JSON answers read without a document tree, against the same answers read with one: the
// game-info details, the JSON game list, and whether a text is JSON at all must come out the
// same both ways, whatever the bytes.
#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "feeds/list_bodies.h"
#include "json/json_fields.h"
#include "json/json_reader.h"
#include "login/app_games.h"
#include "service/reply_limits.h"

namespace quorvane {
namespace {

using nlohmann::json;

// The details as a tree: every record of the first kMaxRecordsPerCycle checked and kept.
std::optional<login::AppGames> TreeAppGames(const std::string& body) {
  auto parsed = service::ParseBoundedJson(body, service::kMaxRecordsPerCycle).value;
  if (parsed.is_null()) return login::AppGames{};
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  login::AppGames table;
  for (const json& o : parsed) {
    login::AppGame g;
    if (!o.is_null()) {
      if (!o.is_object()) return std::nullopt;
      for (const auto& error : {quorvane::json::ReadInt64(o, "id", g.id),
                                quorvane::json::ReadInt64(o, "bot_id", g.botId),
                                quorvane::json::ReadString(o, "location", g.location),
                                quorvane::json::ReadString(o, "name", g.name),
                                quorvane::json::ReadString(o, "map", g.map),
                                quorvane::json::ReadString(o, "host", g.host),
                                quorvane::json::ReadInt64(o, "slots_taken", g.slotsTaken),
                                quorvane::json::ReadInt64(o, "slots_total", g.slotsTotal),
                                quorvane::json::ReadString(o, "uptime", g.uptime)}) {
        if (error) return std::nullopt;
      }
    }
    table[g.name] = g;
  }
  return table;
}

bool Same(const login::AppGame& a, const login::AppGame& b) {
  return a.id == b.id && a.botId == b.botId && a.location == b.location && a.name == b.name &&
         a.map == b.map && a.host == b.host && a.slotsTaken == b.slotsTaken &&
         a.slotsTotal == b.slotsTotal && a.uptime == b.uptime;
}

bool Same(const std::optional<login::AppGames>& a, const std::optional<login::AppGames>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (const auto& [name, game] : *a) {
    auto it = b->find(name);
    if (it == b->end() || !Same(game, it->second)) return false;
  }
  return true;
}

// The JSON game list as a tree: an array of texts and nulls.
std::optional<std::vector<std::string>> TreeHiveTexts(const std::string& body) {
  auto parsed = service::ParseBoundedJson(body, service::kMaxRecordsPerCycle).value;
  if (parsed.is_null()) return std::vector<std::string>{};
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const json& item : parsed) {
    if (!item.is_string() && !item.is_null()) return std::nullopt;
    texts.push_back(item.is_string() ? item.get<std::string>() : "");
  }
  return texts;
}

void Check(bool same) {
  if (!same) std::abort();
}

}  // namespace
}  // namespace quorvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace quorvane;
  std::string body(reinterpret_cast<const char*>(data), size);
  // The tree's parser takes a NUL byte for the end of the text; the reader, as JSON has it, for
  // a byte that cannot be there. The two are compared on texts without one.
  body.resize(std::min(body.size(), body.find('\0')));
  bool shallow = service::NestingWithin(body);
  quorvane::json::JsonReader r(body);
  bool read = r.Skip() && r.Finished();
  // A text nested too deeply is refused by both; any other is JSON for both, or for neither (a
  // byte order mark in front skipped by both).
  Check(read == (shallow && nlohmann::json::accept(body)));
  Check(Same(login::ParseAppGames(body), TreeAppGames(body)));
  auto hive = feeds::ParseHiveGames(body);
  auto texts = TreeHiveTexts(body);
  Check(hive.has_value() == texts.has_value());
  if (hive && texts) {
    Check(hive->size() == texts->size());
    for (size_t i = 0; i < hive->size(); ++i) {
      Check((*hive)[i].packet == DecodeHexLenient((*texts)[i]));
    }
  }
  return 0;
}
