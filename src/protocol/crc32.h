// CRC-32 (the IEEE polynomial, as zlib computes it): the game checks turns with its low 16 bits.
#pragma once

#include <cstdint>
#include <span>

namespace quorvane::protocol {

std::uint32_t Crc32(std::span<const std::uint8_t> data);

}  // namespace quorvane::protocol
