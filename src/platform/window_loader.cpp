// Loads the window module when a window is wanted, and only then.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/window.h"
#include "platform/window_module.h"

namespace quorvane {
namespace {

constexpr const char* kModuleName = "libquorvane_window.so";

using RunFn = decltype(&quorvane_window_run);
using CloseFn = decltype(&quorvane_window_close);

std::atomic<CloseFn> closeWindow{nullptr};

std::vector<std::filesystem::path> ModuleCandidates() {
  std::vector<std::filesystem::path> list;
  if (const char* chosen = std::getenv("QUORVANE_WINDOW_MODULE")) return {chosen};
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    list.push_back(exe.parent_path() / kModuleName);
    list.push_back(exe.parent_path().parent_path() / "lib" / "quorvane" / kModuleName);
  }
  return list;
}

// Why someone other than the user or root could have changed the module at `path`: the file or
// a folder above it that belongs to another user or that its group or others may write (but
// for sticky folders), with what is wrong with it. None when only the user or root can, or when
// `path` does not exist (dlopen says so then).
struct Exposed {
  std::string path;
  const char* why;
};
std::optional<Exposed> WritableByOthers(const std::filesystem::path& path) {
  std::error_code ec;
  auto real = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  for (auto p = real;; p = p.parent_path()) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return Exposed{p.string(), "cannot be examined"};
    if (st.st_uid != getuid() && st.st_uid != 0) {
      return Exposed{p.string(), "belongs to another user"};
    }
    // In a sticky folder such as /tmp, others may add entries but never move or replace ours.
    bool sticky = p != real && (st.st_mode & S_ISVTX) != 0;
    if (!sticky && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return Exposed{p.string(), "can be written by other users"};
    }
    if (p == p.parent_path()) return std::nullopt;
  }
}

// The module's two functions, or none (logged) when no candidate loads. A module that another
// user could have planted or changed is never loaded: it would run as the user and see the
// launch address.
void* LoadModule() {
  bool reported = false;
  for (const auto& path : ModuleCandidates()) {
    // One line per candidate, path and reason apart: each is clipped on its own in the log.
    if (auto exposed = WritableByOthers(path)) {
      Log("[ui] the window module could not be loaded: {}: not loaded, {} {}", path.string(),
          exposed->path, exposed->why);
      reported = true;
      continue;
    }
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    const char* error = dlerror();
    Log("[ui] the window module could not be loaded: {}", error ? error : path.string());
    reported = true;
  }
  if (!reported) Log("[ui] the window module could not be loaded: not found");
  return nullptr;
}

}  // namespace

WindowOutcome RunWindow(const WindowSettings& s) {
  void* module = LoadModule();
  if (module == nullptr) return WindowOutcome::kUnavailable;
  auto run = reinterpret_cast<RunFn>(dlsym(module, "quorvane_window_run"));
  auto close = reinterpret_cast<CloseFn>(dlsym(module, "quorvane_window_close"));
  if (run == nullptr || close == nullptr) {
    Log("[ui] the window module could not be loaded: it lacks its functions");
    return WindowOutcome::kUnavailable;
  }
  closeWindow = close;
  bool shown = run(s.title.c_str(), s.url.c_str(), s.width, s.height, s.resizable, s.debug) != 0;
  closeWindow = nullptr;
  // The module stays loaded: GTK cannot be unloaded safely once initialised.
  return shown ? WindowOutcome::kClosed : WindowOutcome::kNoDisplay;
}

void CloseWindow() {
  if (CloseFn close = closeWindow.load()) close();
}

}  // namespace quorvane
