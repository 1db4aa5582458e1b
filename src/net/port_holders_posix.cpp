// UDP port holders on Linux: the kernel's socket tables of this network namespace name each
// socket's owner and inode; the processes' descriptor folders name the process that has it
// open (only the user's own, unless run as root).
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "net/port_holders.h"
#include "net/proc_socket_table_posix.h"

namespace quorvane {
namespace {

// Processes looked through at most: a bound on a machine with very many.
constexpr size_t kMaxProcesses = 8192;
// How much of a command line is kept.
constexpr size_t kCommandLineBytes = 512;

struct SocketRow {
  unsigned long inode = 0;
  long uid = -1;
};

// The rows of `path` (/proc/net/udp or udp6) whose local port is `port`.
void ReadRows(const char* path, int port, std::vector<SocketRow>& rows) {
  for (const auto& row : ReadProcSocketTable(path)) {
    auto colon = row.local.rfind(':');
    if (colon == std::string::npos) continue;
    int rowPort = -1;
    const char* first = row.local.data() + colon + 1;
    const char* last = row.local.data() + row.local.size();
    if (std::from_chars(first, last, rowPort, 16).ec != std::errc{} || rowPort != port) continue;
    rows.push_back({row.inode, row.uid});
  }
}

std::string FirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string CommandLine(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(kCommandLineBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  std::replace(text.begin(), text.end(), '\0', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The process of every socket inode that a readable descriptor folder holds.
std::map<unsigned long, int> ProcessesOf(const std::vector<SocketRow>& rows) {
  std::map<unsigned long, int> found;
  std::error_code ec;
  size_t looked = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    if (++looked > kMaxProcesses || found.size() == rows.size()) break;
    int pid = 0;
    std::string name = entry.path().filename().string();
    auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc{} || end != name.data() + name.size()) continue;
    std::error_code fdError;
    for (const auto& fd : std::filesystem::directory_iterator(entry.path() / "fd", fdError)) {
      std::error_code linkError;
      std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
      if (linkError || !target.starts_with("socket:[")) continue;
      unsigned long inode = 0;
      std::from_chars(target.data() + 8, target.data() + target.size(), inode);
      for (const auto& row : rows) {
        if (row.inode == inode) found.emplace(inode, pid);
      }
    }
  }
  return found;
}

}  // namespace

std::vector<PortHolder> UdpPortHolders(int port) {
  std::vector<SocketRow> rows;
  ReadRows("/proc/net/udp", port, rows);
  ReadRows("/proc/net/udp6", port, rows);
  auto processes = ProcessesOf(rows);
  std::vector<PortHolder> holders;
  for (const auto& row : rows) {
    PortHolder holder{.ownUser = row.uid == static_cast<long>(geteuid())};
    if (auto it = processes.find(row.inode); it != processes.end()) {
      std::filesystem::path folder = "/proc/" + std::to_string(it->second);
      holder.pid = it->second;
      holder.thisProgram = it->second == static_cast<int>(getpid());
      holder.program = FirstLine(folder / "comm");
      holder.commandLine = CommandLine(folder / "cmdline");
    }
    // One socket of a program that holds the port twice (IPv4 and IPv6) is enough.
    bool known = std::any_of(holders.begin(), holders.end(),
                             [&](const PortHolder& h) { return h.pid && h.pid == holder.pid; });
    if (!known) holders.push_back(std::move(holder));
  }
  return holders;
}

}  // namespace quorvane
