// Files, folders and processes on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "base/threads.h"
#include "files/files.h"

// Implements the file and process helpers with POSIX calls. A tree copy starts in CopyTree, which
// checks the source and makes the parents; CopyFolder and CopyEntry then call each other down the
// tree, and CopyFile moves the bytes. The first failure travels back up unchanged, with the
// operation and path in its message. The other functions stand alone: they look up folders and
// programs from the environment, replace a file through a temporary one, or spawn a child and
// leave a background thread to wait for it.
extern char** environ;

namespace quorvane {
namespace {

// The default for `err` is evaluated at each call, so it picks up the errno of the call that just
// failed. Pass a saved value when another system call has run in between.
std::unexpected<Error> PathFail(const char* op, const std::string& path, int err = errno) {
  return Fail(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

Status CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return PathFail("open", from);
  // A newly created file is private to the user while it is being filled; its final mode is set
  // only after the last byte.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    // Closing `in` may overwrite errno, so the reason is saved first.
    int err = errno;
    ::close(in);
    return PathFail("open", to, err);
  }
  Status result;
  char buf[64 * 1024];
  while (result) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result = PathFail("read", from);
      break;
    }
    // A write may take fewer bytes than asked: if 65536 were read and 40000 written, the next
    // round writes the remaining 25536 from that offset. An interrupted write moves nothing and is
    // repeated.
    for (ssize_t done = 0; done < n && result;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno != EINTR) result = PathFail("write", to);
      if (w > 0) done += w;
    }
  }
  // fchmod ignores the umask, so the source's bits arrive exactly, including set-id and sticky
  // ones.
  if (result && fchmod(out, mode & 07777) != 0) result = PathFail("chmod", to);
  ::close(in);
  // Some file systems report a failed write only on close, so its result counts too, but it does
  // not replace an earlier error.
  if (::close(out) != 0 && result) result = PathFail("close", to);
  return result;
}

Status CopyEntry(const std::string& from, const std::string& to);

Status CopyFolder(const std::string& from, const std::string& to, mode_t mode) {
  // A folder that already exists is filled as it is, so copying over an earlier copy merges into
  // it.
  if (::mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) return PathFail("mkdir", to);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(from.c_str()), closedir);
  if (!dir) return PathFail("open", from);
  while (dirent* e = readdir(dir.get())) {
    std::string name = e->d_name;
    // Following "." or ".." would recurse into the folder itself or its parent without end.
    if (name == "." || name == "..") continue;
    if (auto st = CopyEntry(JoinPath(from, name), JoinPath(to, name)); !st) return st;
  }
  // The folder's own bits last, so that a read-only folder can still be filled.
  if (::chmod(to.c_str(), mode & 07777) != 0) return PathFail("chmod", to);
  return {};
}

Status CopyEntry(const std::string& from, const std::string& to) {
  struct stat st {};
  // lstat looks at the link itself; with stat, links would be copied as what they point to, and a
  // link to a parent folder would never end.
  if (::lstat(from.c_str(), &st) != 0) return PathFail("lstat", from);
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0) return PathFail("readlink", from);
    // readlink writes no terminating zero and returns the length, so the text is cut to that
    // count.
    target.resize(static_cast<size_t>(n));
    if (::symlink(target.c_str(), to.c_str()) != 0) return PathFail("symlink", to);
    return {};
  }
  if (S_ISDIR(st.st_mode)) return CopyFolder(from, to, st.st_mode);
  if (S_ISREG(st.st_mode)) return CopyFile(from, to, st.st_mode);
  return Fail(fmt::format("copy {}: not a regular file, folder or link", from));
}

}  // namespace

Result<std::string> HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system names no limit; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
  // getpwuid_r returns its error number instead of setting errno. A zero result with `found` still
  // null means that the user has no entry.
  if (rc != 0) return Fail(fmt::format("user: lookup userid {}: {}", getuid(), std::strerror(rc)));
  if (found == nullptr) return Fail(fmt::format("user: unknown userid {}", getuid()));
  // `pw_dir` points into `buf`, so the text must be copied before returning.
  return std::string(pw.pw_dir != nullptr ? pw.pw_dir : "");
}

SettingsBases SettingsFolders() {
  std::string home = HomeFolder().value_or("");
#ifdef __APPLE__
  return {home + "/Library/Application Support", "/Library/Application Support"};
#else
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  std::string user = configHome != nullptr ? configHome : "";
  if (user.empty()) user = home + "/.config";
  const char* configDirs = std::getenv("XDG_CONFIG_DIRS");
  std::string dirs = configDirs != nullptr ? configDirs : "";
  // Takes the text before the first colon, or all of it when there is none: "/a:/b" gives "/a",
  // while ":/b" gives an empty text and so the default.
  std::string system = dirs.substr(0, dirs.find(':'));
  if (system.empty()) system = "/etc/xdg";
  return {user, system};
#endif
}

Status WriteFileAtomically(const std::string& path, std::string_view content, FileAccess access) {
  std::filesystem::path target(path);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return Fail(fmt::format("mkdir {}: {}", target.parent_path().string(), ec.message()));
  // The temporary file sits beside the target because a rename replaces atomically only within one
  // file system. For "a.json" the pattern is ".a.json.XXXXXX", whose X's mkstemp fills in to make
  // a new name.
  std::string tmp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(tmp.data());
  if (fd < 0) return Fail(fmt::format("create {}: {}", tmp, std::strerror(errno)));
  // The mode is set before any content is written, and fsync comes before the rename, so that the
  // new name does not appear ahead of its data after a crash.
  bool ok = fchmod(fd, static_cast<mode_t>(access)) == 0 &&
            ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
            fsync(fd) == 0;
  int err = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    if (ok) err = errno;
    ::unlink(tmp.c_str());
    return Fail(fmt::format("write {}: {}", path, std::strerror(err)));
  }
  return {};
}

Status CopyTree(const std::string& from, const std::string& to) {
  struct stat st {};
  // Unlike the entries inside, the top folder may be a link: stat follows it.
  if (::stat(from.c_str(), &st) != 0) return PathFail("stat", from);
  if (!S_ISDIR(st.st_mode)) return Fail(fmt::format("copy {}: not a folder", from));
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
  if (ec) return Fail(fmt::format("mkdir {}: {}", to, ec.message()));
  return CopyFolder(from, to, st.st_mode);
}

Status StartDetached(const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder) {
  // `argv` borrows the strings' own buffers, so `program` and `args` must stay unchanged until the
  // spawn returns. The null pointer marks its end.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Fail(fmt::format("start {}: {}", program, std::strerror(rc)));
  // Reaps the child when it ends; without a thread for it, it stays a zombie until we exit.
  TryStartDetached("[util] process reaper", [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  return {};
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // The npos case needs its own branch: npos + 1 wraps to 0, and the last entry would be
    // searched again forever.
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = JoinPath(dir, name);
    struct stat st {};
    // Folders usually carry execute bits too, so access alone would accept a folder of that name.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

}  // namespace quorvane
