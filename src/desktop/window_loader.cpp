// Loads the window module when a window is wanted, and only then.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "desktop/window.h"
#include "desktop/window_module.h"
#include "files/ownership.h"

namespace quorvane {
namespace {

constexpr const char* kModuleName = "libquorvane_window.so";

using RunFn = decltype(&quorvane_window_run);
using CloseFn = decltype(&quorvane_window_close);
using PresentFn = decltype(&quorvane_window_present);

std::atomic<CloseFn> closeWindow{nullptr};
std::atomic<PresentFn> presentWindow{nullptr};

// The question of the window that runs, for the module's plain function pointer; both live on
// the GUI thread only.
std::function<std::string()> closeQuestion;
std::string askedText;

const char* AskBeforeClosing() {
  askedText = closeQuestion ? closeQuestion() : "";
  return askedText.c_str();
}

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

// Why the module opened as `fd` (from `path`) could have been planted or changed by someone
// other than the user or root: the file itself, or a folder above it along the path as given
// or along the path of the file actually opened. None when nobody else could.
std::optional<Exposure> ModuleExposed(int fd, const std::filesystem::path& path) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Exposure{path.string(), "is not a file"};
  if (st.st_uid != getuid() && st.st_uid != 0)
    return Exposure{path.string(), "belongs to another user"};
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Exposure{path.string(), "can be written by other users"};
  }
  if (auto exposed = ExposedToOthers(path.string())) return exposed;
  std::error_code ec;
  auto opened = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return Exposure{path.string(), "cannot be examined"};
  return ExposedToOthers(opened.string());
}

// Opens the module at `path` once and checks that very file; loads it through its descriptor,
// so that nothing swapped in after the check can be loaded instead. A module that another user
// could have planted or changed is never loaded: it would run as the user and see the launch
// address. None (logged) when it is not loaded.
void* LoadChecked(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Log("[ui] the window module could not be loaded: {}: {}", path.string(), std::strerror(errno));
    return nullptr;
  }
  void* handle = nullptr;
  if (auto exposed = ModuleExposed(fd, path)) {
    // One line, path and reason apart: each is clipped on its own in the log.
    Log("[ui] the window module could not be loaded: {}: not loaded, {} {}", path.string(),
        exposed->path, exposed->why);
  } else {
    std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    handle = dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      Log("[ui] the window module could not be loaded: {}", error ? error : path.string());
    }
  }
  ::close(fd);
  return handle;
}

// The module's two functions, or none (logged) when no candidate loads.
void* LoadModule() {
  bool reported = false;
  for (const auto& path : ModuleCandidates()) {
    if (void* handle = LoadChecked(path)) return handle;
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
  presentWindow = reinterpret_cast<PresentFn>(dlsym(module, "quorvane_window_present"));
  closeQuestion = s.closeQuestion;
  bool shown = run(s.title.c_str(), s.url.c_str(), s.width, s.height, s.resizable, s.debug,
                   AskBeforeClosing) != 0;
  closeWindow = nullptr;
  presentWindow = nullptr;
  closeQuestion = nullptr;
  // The module stays loaded: GTK cannot be unloaded safely once initialised.
  return shown ? WindowOutcome::kClosed : WindowOutcome::kNoDisplay;
}

void CloseWindow() {
  if (CloseFn close = closeWindow.load()) close();
}

bool PresentWindow() {
  PresentFn present = presentWindow.load();
  if (present == nullptr) return false;
  present();
  return true;
}

}  // namespace quorvane
