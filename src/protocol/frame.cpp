// Cutting a byte stream into frames.
#include "protocol/frame.h"

#include <fmt/format.h>

namespace quorvane::protocol {
namespace {

// Builds one frame from a source that may return fewer bytes than asked: the header is read first,
// its length field sizes the frame, and the body is then read straight into place.
Status ReadFull(ByteSource& reader, std::span<std::uint8_t> buffer, bool insideFrame) {
  size_t done = 0;
  while (done < buffer.size()) {
    auto n = reader.ReadSome(buffer.subspan(done));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) {
      // The end is clean only before a frame's first byte; both cases carry the same error code,
      // so just the text tells them apart.
      bool clean = done == 0 && !insideFrame;
      return Fail(clean ? "EOF" : "unexpected EOF", ErrorCode::kEndOfStream);
    }
    done += *n;
  }
  return {};
}

}  // namespace

Result<Bytes> ReadPacket(ByteSource& reader) {
  std::array<std::uint8_t, kHeaderSize> header{};
  if (auto st = ReadFull(reader, header, false); !st) return std::unexpected(st.error());
  std::uint16_t length = FrameLength(header);
  if (length < kHeaderSize) {
    return Fail(fmt::format("invalid frame length {} (shorter than its header)", length));
  }
  Bytes frame(length);
  std::copy(header.begin(), header.end(), frame.begin());
  auto body = std::span<std::uint8_t>(frame).subspan(kHeaderSize);
  if (auto st = ReadFull(reader, body, true); !st) return std::unexpected(st.error());
  return frame;
}

}  // namespace quorvane::protocol
