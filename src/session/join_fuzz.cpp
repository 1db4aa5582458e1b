// Fuzzes the join rewrite with every combination of the game's flags: a rewritten join is one
// whole frame, as long as its length field says.
#include <cstdlib>

#include "base/text.h"
#include "protocol/frame.h"
#include "session/join.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace quorvane;
  if (size == 0) return 0;
  lan::GameInfo game;
  game.gamename = "fuzz";
  game.hostCounter = 0x01000002;
  game.keepHostCounter = (data[0] & 1) != 0;
  game.useSessionKey = (data[0] & 2) != 0;
  auto frame = std::span(data + 1, size - 1);
  (void)session::RequestedGame(frame);
  std::string name = (data[0] & 4) != 0 ? "Ünïcode Näme" : "player";
  auto result = session::RewriteJoin(frame, game, name, -42);
  if (auto* joined = std::get_if<session::RewrittenJoin>(&result)) {
    if (joined->frame.size() < protocol::kHeaderSize ||
        protocol::FrameLength(joined->frame) != joined->frame.size()) {
      std::abort();
    }
  }
  (void)LowerUnicode(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
