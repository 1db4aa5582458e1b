// The stack of the calling thread on Windows: return addresses and the module each lies in.
#include <fmt/format.h>
#include <windows.h>

#include "base/console.h"
#include "base/log.h"
#include "base/text_win.h"

namespace quorvane {

void PrintStackTrace() {
  void* frames[64];
  USHORT n = CaptureStackBackTrace(0, 64, frames, nullptr);
  std::string text;
  for (USHORT i = 0; i < n; ++i) {
    HMODULE module = nullptr;
    wchar_t name[MAX_PATH] = L"?";
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(frames[i]), &module)) {
      GetModuleFileNameW(module, name, MAX_PATH);
    }
    auto offset =
        reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(module);
    text += fmt::format("{}+{:#x}\n", Utf8FromWide(name), offset);
  }
  PrintError(text);
}

}  // namespace quorvane
