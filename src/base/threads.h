// Starting threads without ever ending the process: when the system refuses a new thread, the
// failure is logged and that one task is skipped, instead of an uncaught std::system_error.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <thread>

namespace quorvane {

// The started thread, or none (logged with `what`, e.g. "[conn] spoof check") when the system
// could not start one.
std::optional<std::thread> TryStartThread(std::string_view what, std::function<void()> task);

// Starts a detached task; false (logged) when no thread could be started. On Windows the task
// gets a thread of the C runtime's own (threads_win.cpp), not a detached std::thread.
bool TryStartDetached(std::string_view what, std::function<void()> task);

// The log line of a task that no thread could be found for (for the implementations above).
void LogSkippedTask(std::string_view what, std::string_view why);

}  // namespace quorvane
