// A stream of bytes, such as a TCP connection.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace quorvane {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Blocks until at least one byte is available and returns how many were stored; 0 means the
  // stream has ended.
  virtual Result<size_t> ReadSome(std::span<std::uint8_t> buffer) = 0;
};

}  // namespace quorvane
