// Who could have changed a file, on Windows: by the owner recorded on each file and folder, and
// for the machine's own files by what their access lists grant to ordinary users.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <filesystem>
#include <memory>

#include "base/text_win.h"
#include "files/files.h"
#include "files/ownership.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The installer's own account, which owns much of Program Files.
constexpr const wchar_t* kTrustedInstaller =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Lets a unique_ptr hold memory that the security functions allocate and expect LocalFree to
// release.
struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

bool IsSid(PSID sid, const wchar_t* text) {
  PSID other = nullptr;
  // The converted SID is allocated by the call and freed below. Text that cannot be converted
  // counts as no match.
  if (!ConvertStringSidToSidW(text, &other)) return false;
  bool same = EqualSid(sid, other) != FALSE;
  LocalFree(other);
  return same;
}

bool IsAdministrators(PSID owner) {
  return IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
         IsWellKnownSid(owner, WinLocalSystemSid) || IsSid(owner, kTrustedInstaller);
}

// Any failure on the way answers false, so an owner that cannot be compared is treated as someone
// else.
bool IsCurrentUser(PSID owner) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  // The first call has no buffer and only reports the size needed; the second fills the buffer.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  bool same = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
              EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  CloseHandle(token);
  return same;
}

// The owner and access list of `path`, kept alive together.
struct Security {
  // Both pointers lead into the memory that `descriptor` holds, so they are valid only as long as
  // it is. Moving the struct keeps them valid, since the block itself stays in place.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  std::unique_ptr<void, LocalFreeDeleter> descriptor;
};
std::optional<Security> Read(const fs::path& path) {
  Security s;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &s.owner,
                                   nullptr, &s.dacl, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  s.descriptor.reset(descriptor);
  return s;
}

// Whether the access list lets ordinary users (Everyone, Authenticated Users, Users) do any of
// `rights`. A missing list grants everything.
bool UsersMay(PACL dacl, ACCESS_MASK rights) {
  if (dacl == nullptr) return true;
  for (auto kind : {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid}) {
    std::uint8_t sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!CreateWellKnownSid(kind, nullptr, sid, &size)) continue;
    TRUSTEE_W trustee{};
    BuildTrusteeWithSidW(&trustee, sid);
    ACCESS_MASK granted = 0;
    // A list that cannot be evaluated counts as granting the rights, so doubt ends in a report.
    if (GetEffectiveRightsFromAclW(dacl, &trustee, &granted) != ERROR_SUCCESS) return true;
    // One shared bit is enough; the group need not hold all of `rights`.
    if ((granted & rights) != 0) return true;
  }
  return false;
}

// Climbs from the path to the root and returns the first entry with the wrong owner: C:\a\b, then
// C:\a, then C:\. An entry that cannot be read is reported as well.
std::optional<Exposure> OwnersAlong(const fs::path& path, bool userTrusted) {
  for (auto p = path;; p = p.parent_path()) {
    auto s = Read(p);
    if (!s) return Exposure{Utf8FromPath(p), "cannot be examined"};
    if (!IsAdministrators(s->owner) && !(userTrusted && IsCurrentUser(s->owner))) {
      return Exposure{Utf8FromPath(p), userTrusted ? "belongs to another user"
                                                   : "does not belong to the administrators"};
    }
    // The root is its own parent, which ends the walk after the root has been checked.
    if (p == p.parent_path() || p.parent_path().empty()) return std::nullopt;
  }
}

std::optional<fs::path> Existing(const std::string& path) {
  std::error_code ec;
  // Resolves links and fails for a path that does not exist, so the callers judge the real file
  // and the folders it really lies in.
  auto real = fs::canonical(PathFromUtf8(path), ec);
  if (ec) return std::nullopt;
  return real;
}

}  // namespace

std::optional<Exposure> ExposedToOthers(const std::string& path) {
  auto real = Existing(path);
  if (!real) return std::nullopt;
  return OwnersAlong(*real, true);
}

bool OwnedByAdministrators(const std::string& path) {
  auto real = Existing(path);
  if (!real) return false;
  auto s = Read(*real);
  return s && IsAdministrators(s->owner);
}

// Checks the owners up to the root first, then what the access lists of the file and of its
// immediate folder grant to ordinary users.
std::optional<Exposure> NotTheAdministrators(const std::string& path) {
  auto real = Existing(path);
  if (!real) return std::nullopt;
  if (auto exposed = OwnersAlong(*real, false)) return exposed;
  auto file = Read(*real);
  auto folder = Read(real->parent_path());
  // WRITE_DAC and WRITE_OWNER count as changing the file, because whoever holds them can give
  // themselves the other rights.
  constexpr ACCESS_MASK kChange = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER |
                                  DELETE | GENERIC_WRITE | GENERIC_ALL;
  // A list that cannot be read counts as writable, and testing for it first keeps the empty
  // optional from being used. FILE_DELETE_CHILD on the folder matters because it allows deleting
  // the file whatever the file's own list says.
  if (!file || UsersMay(file->dacl, kChange) || !folder ||
      UsersMay(folder->dacl, FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL)) {
    return Exposure{Utf8FromPath(*real), "can be written by other users"};
  }
  return std::nullopt;
}

}  // namespace quorvane
