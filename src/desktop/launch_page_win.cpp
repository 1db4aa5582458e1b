// The user's private folder on Windows: the local application-data folder, which only the user
// (and the system's administrators) can open.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "base/text_win.h"
#include "desktop/launch_page.h"
#include "files/files.h"

namespace quorvane {

Result<std::string> PrivateFolder() {
  wchar_t* path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path))) {
    folder = Utf8FromWide(path);
  }
  CoTaskMemFree(path);
  if (folder.empty()) return Fail("the local application-data folder is unknown");
  return JoinPath(folder, "tolvanet/quorvane");
}

}  // namespace quorvane
