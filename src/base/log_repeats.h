// The log's guard against lines that repeat: peers can make the program log the same event as
// often as they like. Lines are grouped by shape (the text with its digits taken out, so that
// "found pid=3" and "found pid=4" are one shape); a shape is written at most once per interval,
// and its next line written says how many were left out.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/line_limit.h"

namespace quorvane {

class LogRepeats {
 public:
  using Clock = LineLimit::Clock;
  static constexpr auto kInterval = std::chrono::seconds(1);
  // Shapes remembered at once; past this the idle ones are forgotten.
  static constexpr size_t kMaxShapes = 1024;

  // What to write for `line` at `now`: none while its shape was written less than kInterval
  // ago; else the line, followed by the count of lines of its shape left out since.
  std::optional<std::string> Admit(std::string_view line, Clock::time_point now) {
    std::string shape = shapeOf(line);
    auto it = shapes_.find(shape);
    if (it == shapes_.end()) {
      if (shapes_.size() >= kMaxShapes) forget(now);
      it = shapes_.emplace(std::move(shape), LineLimit(kInterval)).first;
    }
    auto events = it->second.Count(now);
    if (!events) return std::nullopt;
    std::string out(line);
    if (*events > 1) out += " (" + std::to_string(*events - 1) + " more like this left out)";
    return out;
  }

 private:
  static std::string shapeOf(std::string_view line) {
    std::string shape;
    shape.reserve(line.size());
    for (char c : line) {
      if (c < '0' || c > '9') shape.push_back(c);
    }
    return shape;
  }

  void forget(Clock::time_point now) {
    std::erase_if(shapes_, [&](const auto& s) { return now - *s.second.LastLine() >= kInterval; });
    if (shapes_.size() >= kMaxShapes) shapes_.clear();  // a flood of distinct shapes
  }

  std::unordered_map<std::string, LineLimit> shapes_;
};

}  // namespace quorvane
