// The choice of the program that shows the page.
#include "desktop/browser_launch.h"

#include "files/files.h"

namespace quorvane {

// The order of the folders is the order of preference, since ChooseBrowser takes the first path
// that exists: an Edge under a program folder wins over one in the user's own data folder.
std::vector<std::string> EdgeCandidates(const std::string& programFilesX86,
                                        const std::string& programFiles,
                                        const std::string& localAppData) {
  std::vector<std::string> list;
  for (const std::string* base : {&programFilesX86, &programFiles, &localAppData}) {
    if (!base->empty()) list.push_back(JoinPath(*base, "Microsoft/Edge/Application/msedge.exe"));
  }
  return list;
}

BrowserLaunch ChooseBrowser(const std::string& url, const std::vector<std::string>& edgeCandidates,
                            const std::function<bool(const std::string&)>& exists) {
  for (const std::string& edge : edgeCandidates) {
    if (exists(edge)) return {edge, {"--app=" + url}};
  }
  // No candidate exists, or the list is empty: the url goes bare, without the app-mode switch.
  return {"", {url}};
}

}  // namespace quorvane
