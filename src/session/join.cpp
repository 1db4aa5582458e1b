// The join rewrite.
#include "session/join.h"

#include <cctype>

#include "platform/text.h"
#include "protocol/byte_reader.h"
#include "protocol/frame_builder.h"
#include "protocol/packet_ids.h"

namespace quorvane::session {
namespace {

constexpr std::uint32_t kDefaultHostCounter = 0xF0000000;
constexpr size_t kNameOffset = 19;
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at `i`, advancing it; invalid bytes read as U+FFFD.
char32_t NextRune(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return len == 1 ? b : kReplacement;
  }
  char32_t r = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    r = r << 6 | (c & 0x3F);
  }
  i += static_cast<size_t>(len);
  return r;
}

void AppendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | r >> 6));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | r >> 12));
    out.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | r >> 18));
    out.push_back(static_cast<char>(0x80 | (r >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

}  // namespace

std::string LowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf8(out, LowerRune(NextRune(text, i)));
  return out;
}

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
  join.keptHostCounter = entryKey == 0 || game.KeepHostCounter;
  join.shouldSpoofcheck = join.keptHostCounter;
  join.disableGproxy = entryKey != 0 && game.KeepHostCounter;
  protocol::FrameBuilder out(header[0], header[1], frame.size() + username.size());
  out.Uint32(join.keptHostCounter ? game.HostCounter : kDefaultHostCounter);
  out.Uint32(game.UseSessionKey ? static_cast<std::uint32_t>(sessionKey) : entryKey);
  out.Append(r.Take(7));  // one byte, listen port, peer key
  join.localName = protocol::WithoutLast(r.TakeText());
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
