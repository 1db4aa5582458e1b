// The instance lock on POSIX systems: flock on a file of mode 0600.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "desktop/instance_lock.h"
#include "files/files.h"

namespace quorvane {
namespace {

// Owns the locked descriptor. An flock belongs to the open file, so closing it in the destructor
// releases the lock; the file itself stays.
class PosixInstanceLock : public InstanceLock {
 public:
  explicit PosixInstanceLock(int fd) : fd_(fd) {}
  ~PosixInstanceLock() override { ::close(fd_); }

  Status Publish(const std::string& address) override {
    // Emptied first, so that a shorter address leaves no tail of a longer one. A reader that comes
    // between the two calls finds no text.
    if (::ftruncate(fd_, 0) != 0 ||
        ::pwrite(fd_, address.data(), address.size(), 0) != static_cast<ssize_t>(address.size())) {
      return Fail(fmt::format("write the instance lock: {}", std::strerror(errno)));
    }
    return {};
  }

 private:
  const int fd_;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  // Ends at the end of the file, on an error (keeping what was read so far) or once 4096 bytes are
  // in.
  for (off_t at = 0; text.size() < 4096;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

}  // namespace

Result<LockOutcome> TakeInstanceLock(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(path).parent_path(), ec);
  // No O_TRUNC: the file may hold another client's address, and the lock is not yet tried.
  // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
  // lock on.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  struct stat st {};
  // Only a file of this user's counts, and nobody else may read what it will hold.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || !S_ISREG(st.st_mode) ||
      ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return Fail(fmt::format("{} is not a file of this user's", path));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return LockOutcome{std::make_unique<PosixInstanceLock>(fd)};
  }
  int err = errno;
  if (err != EWOULDBLOCK) {
    ::close(fd);
    return Fail(fmt::format("lock {}: {}", path, std::strerror(err)));
  }
  // flock is advisory, so the file can be read while the other client holds it.
  std::string address = ReadAll(fd);
  ::close(fd);
  return LockOutcome{OtherInstance{std::move(address)}};
}

}  // namespace quorvane
