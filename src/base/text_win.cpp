// Texts of Windows error codes.
#include "base/text_win.h"

#include <fmt/format.h>

namespace quorvane {

std::string WindowsErrorText(unsigned long code, const wchar_t* module) {
  wchar_t* text = nullptr;
  // A module's own messages (WinHTTP's 12xxx codes) are found only when it is named.
  HMODULE from = module != nullptr ? GetModuleHandleW(module) : nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (from != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  DWORD n = FormatMessageW(flags, from, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 ? Utf8FromWide(std::wstring_view(text, n)) : "";
  LocalFree(text);
  while (!message.empty() && std::string_view(" .\r\n").find(message.back()) != std::string::npos) {
    message.pop_back();
  }
  if (message.empty() && module != nullptr) return WindowsErrorText(code);
  return message.empty() ? fmt::format("error {}", code) : message;
}

}  // namespace quorvane
