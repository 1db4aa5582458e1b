// MD5 digests, from the system's cryptography library (OpenSSL; BCrypt on Windows). Used to tell
// a file's version, not for security.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"

namespace quorvane {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  bool Update(std::span<const std::uint8_t> data);
  // Lower-case hex of the digest of everything given; none when the library failed.
  std::optional<std::string> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvane
