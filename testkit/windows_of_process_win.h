// The top-level windows of a program, as `taskkill` finds them. Windows only.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

namespace quorvane::testkit {

inline std::vector<HWND> TopLevelWindowsOf(unsigned long process) {
  std::pair<DWORD, std::vector<HWND>> found{static_cast<DWORD>(process), {}};
  EnumWindows(
      [](HWND window, LPARAM into) -> BOOL {
        auto* windows = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(into);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == windows->first) windows->second.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.second;
}

}  // namespace quorvane::testkit
