// The process-wide logger.
#include "platform/log.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <ctime>
#include <mutex>

namespace quorvane {
namespace {

// Turns each message into one complete line in memory and hands that line to standard error.
// LogLine escapes the text first, leaves a copy in the capture list if a LogCapture is alive, then
// adds the time and the line end. The mutex guards only the pointer to that list and its contents;
// writing to standard error happens outside it.
std::mutex captureMu;
std::vector<std::string>* captured = nullptr;

std::string TimePrefix() {
  std::time_t now = std::time(nullptr);
  // The caller's own tm is filled, so threads logging at once share no static buffer. The text
  // takes 20 characters, well within buf.
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

void WriteAll(const std::string& line) {
  const char* p = line.data();
  size_t left = line.size();
  // Goes round again only after a short write, with the rest of the line.
  while (left > 0) {
#ifdef _WIN32
    auto n = ::_write(_fileno(stderr), p, static_cast<unsigned>(left));
#else
    auto n = ::write(STDERR_FILENO, p, left);
#endif
    if (n <= 0) return;  // nowhere to report a failing log
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, 0xC3 would be negative and count as below 0x20; unsigned, UTF-8 text
    // passes through unchanged.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += fmt::format("\\x{:02x}", byte);
    }
  }
  return out;
}

void LogLine(std::string_view raw) {
  // Names from the LAN, joins and feeds end up here: one line stays one line on any terminal.
  std::string message = EscapeControls(raw);
  {
    std::lock_guard lock(captureMu);
    if (captured != nullptr) captured->push_back(message);
  }
  std::string line = TimePrefix();
  line.append(message);
  line.push_back('\n');
  WriteAll(line);
}

LogCapture::LogCapture() {
  std::lock_guard lock(captureMu);
  // One list serves the whole process, so captures must follow one another, not overlap.
  captured = new std::vector<std::string>();
}

LogCapture::~LogCapture() {
  std::lock_guard lock(captureMu);
  delete captured;
  captured = nullptr;
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard lock(captureMu);
  // Hands out a copy, so callers can go through it without the lock.
  return captured != nullptr ? *captured : std::vector<std::string>{};
}

bool LogCapture::Contains(std::string_view needle) const { return Count(needle) > 0; }

// Counts lines, not occurrences. Lines() takes the lock, so it must not be held here.
int LogCapture::Count(std::string_view needle) const {
  int n = 0;
  for (const auto& line : Lines()) {
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace quorvane
