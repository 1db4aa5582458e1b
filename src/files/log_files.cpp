// The log's files: one a day, the last days' kept.
#include "files/log_files.h"

#include <fmt/chrono.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "base/log.h"
#include "files/files.h"

namespace quorvane {

// Clears out old log files, then directs the log to the file named after today's local date. Age
// is judged by last write, not by the date in the name.
bool KeepLogFiles(const std::string& folder, int keepDays, const Clock& clock) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = PathFromUtf8(folder);
  fs::create_directories(dir, ec);
  if (ec) return false;
  auto now = clock.WallNow();
  auto oldest = fs::file_time_type::clock::from_sys(now) - std::chrono::hours(24) * keepDays;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = Utf8FromPath(it->path().filename());
    bool ours = name.starts_with("quorvane-") && name.ends_with(".log");
    // On an error last_write_time returns the earliest possible time, which would look old; `!ec`,
    // tested after it, prevents a removal on that basis. The increment then resets `ec`, so one
    // stubborn file does not end the sweep.
    if (ours && it->last_write_time(ec) < oldest && !ec) fs::remove(it->path(), ec);
  }
  return AlsoLogTo(
      JoinPath(folder, fmt::format("quorvane-{:%Y-%m-%d}.log",
                                   fmt::localtime(std::chrono::system_clock::to_time_t(now)))));
}

}  // namespace quorvane
