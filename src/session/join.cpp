// The join rewrite.
#include "session/join.h"

#include <cctype>

#include "base/text.h"
#include "protocol/byte_reader.h"
#include "protocol/frame_builder.h"
#include "protocol/packet_ids.h"
#include "protocol/w3gs_messages.h"

namespace quorvane::session {
namespace {

constexpr size_t kNameOffset = 19;

}  // namespace

std::optional<std::uint32_t> RequestedGame(std::span<const std::uint8_t> frame) {
  if (frame.size() < 12) return std::nullopt;
  return protocol::ReadUint32At(frame, 4);
}

std::variant<RewrittenJoin, BadJoin> RewriteJoin(std::span<const std::uint8_t> frame,
                                                 const lan::GameInfo& game,
                                                 const std::string& username,
                                                 std::int64_t sessionKey) {
  if (frame.size() < kNameOffset + 1) return BadJoin{"[conn] error: bad REQJOIN packet"};
  protocol::ByteReader r(frame);
  auto header = r.Take(4);
  r.Take(4);  // the host counter of the advertisement
  std::uint32_t entryKey = *r.Uint32();
  RewrittenJoin join;
  join.keptHostCounter = entryKey == 0 || game.keepHostCounter;
  join.shouldSpoofcheck = join.keptHostCounter;
  join.disableGproxy = entryKey != 0 && game.keepHostCounter;
  protocol::FrameBuilder out(header[0], header[1], frame.size() + username.size());
  out.Uint32(join.keptHostCounter ? game.hostCounter : protocol::w3gs::kDefaultHostCounter);
  out.Uint32(game.useSessionKey ? static_cast<std::uint32_t>(sessionKey) : entryKey);
  out.Append(r.Take(7));  // one byte, listen port, peer key
  join.localName = protocol::WithoutLast(r.TakeText());
  // An overlong or broken name could pass for the account's own name below and be sent as it is.
  if (!IsValidUtf8(join.localName)) {
    return BadJoin{"[conn] error: bad REQJOIN packet: the name is not valid UTF-8"};
  }
  bool sameAccount = LowerUnicode(join.localName) == LowerUnicode(username);
  join.sentName = sameAccount ? join.localName : username;
  out.Text(join.sentName);
  out.Append(r.Take(r.Remaining()));
  // A longer account name could push the join past what a 16-bit length can frame.
  auto rewritten = out.Finish();
  if (!rewritten) return BadJoin{"[conn] error: bad REQJOIN packet"};
  join.frame = std::move(*rewritten);
  return join;
}

}  // namespace quorvane::session
