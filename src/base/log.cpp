// The process-wide logger.
#include "base/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <utility>

#include "base/console.h"
#include "base/log_repeats.h"
#include "base/text.h"
#ifdef _WIN32
#include "base/text_win.h"
#endif

namespace quorvane {
namespace {

// Held while the sink runs, which keeps its calls one at a time. The mutex is not recursive, so a
// sink must not call LogLine or SetLogSink itself.
std::mutex sinkMu;
LogSink sink;

std::mutex repeatsMu;
LogRepeats repeats;

// Characters that change how the text around them reads: C1 controls and the bidirectional
// embeddings, overrides and isolates.
bool Disguising(char32_t r) {
  return (r >= 0x80 && r <= 0x9F) || (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069);
}

void EscapeAscii(std::string& out, char c) {
  auto byte = static_cast<unsigned char>(c);
  // Doubled so that a typed backslash and "n" cannot be mistaken for an escaped newline.
  if (c == '\\') {
    out += "\\\\";
  } else if (byte >= 0x20 && byte != 0x7F) {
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

// The local time now in `format` (strftime's), at most 31 bytes.
std::string LocalNow(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  // The two variants take their arguments in opposite order.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, format, &local);
  return buf;
}

std::string TimePrefix() { return LocalNow("%Y/%m/%d %H:%M:%S "); }

// The file the log is copied to, if any.
std::mutex copyMu;
std::FILE* copy = nullptr;

void WriteCopy(const std::string& line) {
  std::lock_guard lock(copyMu);
  if (copy == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), copy);
  // Flushed line by line, so a line does not wait in the buffer and get lost if the process dies.
  std::fflush(copy);
}

void WriteAll(const std::string& line) {
  WriteCopy(line);
  PrintError(line);
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // NextUtf8 moves i past what it read, so start is kept to find the bytes again, either to copy
    // them unchanged or to escape the one that did not decode.
    size_t start = i;
    auto r = NextUtf8(text, i);
    if (!r) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[start]));
    } else if (*r < 0x80) {
      EscapeAscii(out, static_cast<char>(*r));
    } else if (Disguising(*r)) {
      out += fmt::format("\\u{{{:04x}}}", static_cast<std::uint32_t>(*r));
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string ClipForLog(std::string_view value) {
  if (value.size() <= kMaxLoggedValueBytes) return std::string(value);
  // The cut counts bytes: a value of 250 keeps its first 200 and says 50 more. It may split a
  // UTF-8 character, whose remaining bytes LogLine then writes as \xHH.
  return fmt::format("{}…[{} more bytes]", value.substr(0, kMaxLoggedValueBytes),
                     value.size() - kMaxLoggedValueBytes);
}

void LogLine(std::string_view raw) {
  // Names from the LAN, joins and feeds end up here: one line stays one line on any terminal.
  std::string message = EscapeControls(raw);
  std::optional<std::string> admitted;
  {
    std::lock_guard lock(repeatsMu);
    // The filter sees the escaped text and has its own lock, released before the sink or any
    // output is reached.
    admitted = repeats.Admit(message, std::chrono::steady_clock::now());
  }
  {
    std::lock_guard lock(sinkMu);
    // The sink hears of lines left out too, with a null pointer. Both members refer to locals of
    // this call, so a sink that keeps the text must copy it.
    if (sink) sink(LogEvent{message, admitted ? &*admitted : nullptr});
  }
  if (!admitted) return;
  message = std::move(*admitted);
  std::string line = TimePrefix();
  line.append(message);
  line.push_back('\n');
  WriteAll(line);
}

bool AlsoLogTo(const std::string& path) {
  // Opened before the current copy is touched, so a failure leaves logging as it was. With an
  // empty path it stays null, which ends the copying.
  std::FILE* opened = nullptr;
  if (!path.empty()) {
#ifdef _WIN32
    opened = _wfopen(WideFromUtf8(path).c_str(), L"ab");
#else
    opened = std::fopen(path.c_str(), "ae");  // close-on-exec: no child inherits it
#endif
    if (opened == nullptr) return false;
  }
  std::lock_guard lock(copyMu);
  if (copy != nullptr) std::fclose(copy);
  copy = opened;
  return true;
}

LogSink SetLogSink(LogSink replacement) {
  std::lock_guard lock(sinkMu);
  // The old sink is handed back so that the caller can restore it later. Because of the lock, it
  // is not running any more when this returns.
  return std::exchange(sink, std::move(replacement));
}

}  // namespace quorvane
