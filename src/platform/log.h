// The process-wide logger: whole lines on standard error, each prefixed with the local time.
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Writes "YYYY/MM/DD HH:MM:SS message\n" with one write, so lines from many threads never mix.
// Bytes below 0x20 and 0x7F in the message are written escaped (\n, \r, \t, \xHH).
void LogLine(std::string_view message);

// `text` with every byte below 0x20 and 0x7F escaped as the log writes it.
std::string EscapeControls(std::string_view text);

template <typename... Args>
void Log(fmt::format_string<Args...> format, Args&&... args) {
  LogLine(fmt::format(format, std::forward<Args>(args)...));
}

// A list as the log shows it: elements separated by single blanks inside square brackets.
template <typename Range>
std::string FormatList(const Range& items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

// Records every logged message (without the time prefix) while it lives; for tests.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  bool Contains(std::string_view needle) const;
  int Count(std::string_view needle) const;
};

// Writes the calling thread's stack to standard error, as far as the system can tell it.
void PrintStackTrace();

}  // namespace quorvane
