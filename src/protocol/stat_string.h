// Warcraft III's stat string encoding, both ways: a mask byte before every group of up to 7 data
// bytes; a data byte whose mask bit is clear is stored plus one, so that the encoded string holds
// no zero byte (it travels as a zero-terminated text in GAMEINFO).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "protocol/bytes.h"

namespace quorvane::protocol {

Bytes DecodeStatString(std::span<const std::uint8_t> encoded);
Bytes EncodeStatString(std::span<const std::uint8_t> decoded);

// The map path from an encoded stat string (decoded bytes from 13 up to the zero byte, or to the
// end less its last byte), decoding only the bytes it needs.
std::string StatStringMapPath(std::span<const std::uint8_t> encoded);

}  // namespace quorvane::protocol
