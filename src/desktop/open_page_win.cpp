// Opening a page in the user's browser on Windows: Edge in its app mode when installed, else the
// default browser.
// The system headers in the order they need one another.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <fmt/format.h>

#include <filesystem>

#include "base/log.h"
#include "base/text_win.h"
#include "desktop/browser_launch.h"
#include "desktop/launch_page.h"
#include "desktop/window.h"
#include "files/files.h"

namespace quorvane {
namespace {

std::string Folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
    folder = Utf8FromWide(path);
  }
  CoTaskMemFree(path);
  return folder;
}

// "file:///C:/Users/..." for a local path.
std::string FileUrl(const std::string& path) {
  std::string url = "file:///";
  for (char c : path) {
    if (c == '\\') {
      url += '/';
    } else if (c == ' ' || c == '%' || c == '#') {
      url += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      url += c;
    }
  }
  return url;
}

}  // namespace

// The browser is opened on the forwarding page, never on the address, which carries the page's
// key: a program's command line can be read by others.
bool OpenInBrowser(const std::string& address) {
  auto page = WriteForwardingPage(address);
  if (!page) {
    Log("[ui] the page could not be opened in a browser: {}", page.error().message);
    return false;
  }
  std::string pageUrl = FileUrl(*page);
  auto candidates = EdgeCandidates(Folder(FOLDERID_ProgramFilesX86), Folder(FOLDERID_ProgramFiles),
                                   Folder(FOLDERID_LocalAppData));
  BrowserLaunch launch = ChooseBrowser(pageUrl, candidates, [](const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(PathFromUtf8(path), ec);
  });
  if (!launch.program.empty() && StartDetached(launch.program, launch.args)) return true;
  std::wstring url = WideFromUtf8(*page);
  auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc <= 32) Log("[ui] the page could not be opened in a browser (error {})", rc);
  return rc > 32;
}

}  // namespace quorvane
