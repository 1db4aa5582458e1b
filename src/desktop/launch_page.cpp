// The forwarding page.
#include "desktop/launch_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "files/files.h"

namespace quorvane {

Result<std::string> ForwardingPage(const std::string& address) {
  bool plain = std::all_of(address.begin(), address.end(), [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view(":/.#=_-").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (!plain || !address.starts_with("http://")) return Fail("not a page address");
  // Three ways to the same address: the refresh and the link work without scripts, and
  // location.replace keeps this page out of the browser's history.
  return fmt::format(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"refresh\" content=\"0;url={0}\"><title>Quorvane</title></head>\n"
      "<body><p><a href=\"{0}\">Open Quorvane</a></p>"
      "<script>location.replace(\"{0}\")</script></body></html>\n",
      address);
}

Result<std::string> WriteForwardingPage(const std::string& address) {
  auto page = ForwardingPage(address);
  if (!page) return std::unexpected(page.error());
  auto folder = PrivateFolder();
  if (!folder) return std::unexpected(folder.error());
  std::string path = JoinPath(*folder, "open-quorvane.html");
  if (auto written = WriteFileAtomically(path, *page, kPrivateFile); !written) {
    return std::unexpected(written.error());
  }
  return path;
}

}  // namespace quorvane
