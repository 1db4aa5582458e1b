// Records every logged message (without the time prefix) while it lives, through the logger's
// sink; for tests. One capture at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace quorvane {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line the program logged, and those of them that were written (repeats left out).
  std::vector<std::string> Lines() const;
  std::vector<std::string> WrittenLines() const;
  bool Contains(std::string_view needle) const;
  int Count(std::string_view needle) const;

 private:
  struct Captured;
  std::shared_ptr<Captured> captured_;
  LogSink replaced_;
};

}  // namespace quorvane
