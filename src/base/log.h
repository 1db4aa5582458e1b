// The process-wide logger: whole lines on standard error, each prefixed with the local time.
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorvane {

// Writes "YYYY/MM/DD HH:MM:SS message\n" with one write, so lines from many threads never mix.
// The message is written escaped (EscapeControls). Peers can make lines repeat at will: a line
// of the same shape as one written less than a second ago (the same but for its digits) is left
// out, and the next one written says how many were.
void LogLine(std::string_view message);

// From now on every line also goes to the file `path` (appended), or, with an empty path, no
// longer to any file. Fails when the file cannot be opened.
bool AlsoLogTo(const std::string& path);

// `text` as the log writes it, so that a name from the network can neither forge a line nor
// drive the terminal nor turn text around: the backslash, C0 and C1 controls, the
// bidirectional overrides and isolates, and bytes that are not UTF-8 are escaped (\\, \n, \r,
// \t, \xHH for a byte, \u{HHHH} for a character).
std::string EscapeControls(std::string_view text);

// Text values longer than this are cut in the log, with a marker of how much was left out.
inline constexpr size_t kMaxLoggedValueBytes = 200;
std::string ClipForLog(std::string_view value);

namespace log_detail {
template <typename T>
decltype(auto) Clip(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return ClipForLog(value);
  } else {
    return (value);
  }
}
}  // namespace log_detail

// A log line formatted as Log formats it (every text value clipped), for code that hands its
// lines to someone else to write.
template <typename... Args>
std::string FormatForLog(fmt::format_string<Args...> format, Args&&... args) {
  return fmt::format(fmt::runtime(static_cast<fmt::string_view>(format)),
                     log_detail::Clip(args)...);
}

template <typename... Args>
void Log(fmt::format_string<Args...> format, Args&&... args) {
  LogLine(FormatForLog(format, std::forward<Args>(args)...));
}

// A list as the log shows it: elements separated by single blanks inside square brackets.
template <typename Range>
std::string FormatList(const Range& items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

// What a log sink is told of each message: the message as the log writes it (escaped, without
// the time prefix), and the text written, or none when the repeat filter left the line out.
struct LogEvent {
  std::string_view message;
  const std::string* written;
};
using LogSink = std::function<void(const LogEvent& event)>;

// Installs `sink`, which is told of every message besides standard error (an empty one removes
// it), and returns the sink it replaces. Sinks are called one at a time.
LogSink SetLogSink(LogSink sink);

// Writes the calling thread's stack to standard error, as far as the system can tell it.
void PrintStackTrace();

}  // namespace quorvane
