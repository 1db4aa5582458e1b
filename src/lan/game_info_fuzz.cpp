// Fuzzes record decoding, the stat string and the GAMEINFO rewrite: a record that is accepted
// always yields one whole, well-formed GAMEINFO.
#include <cstdlib>

#include "lan/game_info.h"
#include "lan/lan_game.h"
#include "protocol/stat_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace quorvane;
  if (size == 0) return 0;
  protocol::RawGame raw{protocol::Bytes(data + 1, data + size), (data[0] & 1) != 0};
  (void)protocol::DecodeStatString(std::span(data, size));
  auto result = lan::DecodeRecord(raw, 0x1234, 7112, 30);
  if (auto* game = std::get_if<lan::GameInfo>(&result)) {
    if (!lan::IsGameInfo(game->bytes) || !lan::ParseLanGame(game->bytes)) std::abort();
  }
  return 0;
}
