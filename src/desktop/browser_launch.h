// Which program shows the page where no window of our own can: Microsoft Edge in its app mode
// (a window without the browser's bars) when it is installed, else the default browser.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvane {

struct BrowserLaunch {
  std::string program;            // empty: open the address with the default browser
  std::vector<std::string> args;  // for `program`
};

// Where Edge is installed for everyone (in both program folders) or for the user alone; a folder
// that is unknown (empty) is skipped.
std::vector<std::string> EdgeCandidates(const std::string& programFilesX86,
                                        const std::string& programFiles,
                                        const std::string& localAppData);

// The first of `edgeCandidates` that `exists` in app mode on `url`, else the default browser.
BrowserLaunch ChooseBrowser(const std::string& url, const std::vector<std::string>& edgeCandidates,
                            const std::function<bool(const std::string&)>& exists);

}  // namespace quorvane
