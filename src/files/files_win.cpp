// Files, folders and processes on Windows, through the wide-character API, so that any name
// works.
#include <fmt/format.h>
// The system headers in the order they need one another.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <cstdlib>
#include <cwchar>
#include <memory>

#include "base/text_win.h"
#include "crypto/random.h"
#include "files/files.h"

namespace quorvane {
namespace fs = std::filesystem;
namespace {

// The default code is read at the call. A caller that makes other system calls after the failure
// must save the code first and pass it, as WriteFileAtomically does.
std::unexpected<Error> PathFail(const char* op, const std::string& path,
                                DWORD code = GetLastError()) {
  return Fail(fmt::format("{} {}: {}", op, path, WindowsErrorText(code)));
}

// An unset variable and an empty one both come back as "".
std::string Environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value != nullptr ? Utf8FromWide(value) : "";
}

Result<std::string> KnownFolder(REFKNOWNFOLDERID id, const char* what) {
  wchar_t* path = nullptr;
  HRESULT rc = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  // Takes ownership before the result is checked, so the memory is released on the failure path
  // too.
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(path, CoTaskMemFree);
  if (FAILED(rc) || path == nullptr) {
    return Fail(fmt::format("the {} folder is unknown ({:#x})", what, static_cast<unsigned>(rc)));
  }
  return Utf8FromWide(path);
}

// Quoted as CommandLineToArgvW and the C runtime read it back: backslashes count only before a
// quotation mark.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of backslashes before a quotation mark is doubled, and one more escapes the mark: a\"b
    // becomes a\\\"b inside the quotes. Before any other character the run stays as it is.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// Declared ahead because CopyEntry and CopyFolder call each other, once for each level of folders.
Status CopyFolder(const fs::path& from, const fs::path& to);

Status CopyEntry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // Does not follow links, so a link to a folder is made again as a link. Following it could copy
  // a tree twice or go round in a loop.
  auto status = fs::symlink_status(from, ec);
  if (ec) return Fail(fmt::format("stat {}: {}", Utf8FromPath(from), ec.message()));
  if (fs::is_symlink(status)) {
    fs::copy_symlink(from, to, ec);
    if (ec) return Fail(fmt::format("symlink {}: {}", Utf8FromPath(to), ec.message()));
    return {};
  }
  if (fs::is_directory(status)) return CopyFolder(from, to);
  if (!fs::is_regular_file(status)) {
    return Fail(fmt::format("copy {}: not a regular file, folder or link", Utf8FromPath(from)));
  }
  // CopyFileW keeps the file's attributes (read-only among them) as the POSIX copy keeps its
  // permission bits.
  if (!CopyFileW(from.c_str(), to.c_str(), TRUE)) return PathFail("copy", Utf8FromPath(from));
  return {};
}

// A destination folder that already exists is accepted and filled, but a file already in it makes
// CopyEntry fail instead of being overwritten. The first error ends the copy and leaves what was
// copied so far.
Status CopyFolder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directory(to, ec);
  if (ec) return Fail(fmt::format("mkdir {}: {}", Utf8FromPath(to), ec.message()));
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto st = CopyEntry(it->path(), to / it->path().filename()); !st) return st;
  }
  // An error in opening or advancing the iterator also ends the loop, so it is told apart from a
  // normal end only here.
  if (ec) return Fail(fmt::format("open {}: {}", Utf8FromPath(from), ec.message()));
  return {};
}

}  // namespace

Result<std::string> HomeFolder() {
  std::string profile = Environment(L"USERPROFILE");
  if (!profile.empty()) return profile;
  return KnownFolder(FOLDERID_Profile, "profile");
}

SettingsBases SettingsFolders() {
  // A folder that cannot be found becomes an empty string, and its error is dropped.
  return {KnownFolder(FOLDERID_RoamingAppData, "application data").value_or(""),
          KnownFolder(FOLDERID_ProgramData, "program data").value_or("")};
}

// The content goes to a new file beside the target, is flushed, and then takes the target's name
// in one move. A failure before the move leaves the old file as it was.
Status WriteFileAtomically(const std::string& path, std::string_view content, FileAccess) {
  fs::path target = PathFromUtf8(path);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec)
    return Fail(fmt::format("mkdir {}: {}", Utf8FromPath(target.parent_path()), ec.message()));
  auto suffix = RandomHex(6);
  if (!suffix) return std::unexpected(suffix.error());
  // Kept in the target's own folder so that the move stays on one volume; MoveFileExW is not given
  // the flag that would let it copy across volumes.
  fs::path tmp =
      target.parent_path() / (L"." + target.filename().wstring() + L"." + WideFromUtf8(*suffix));
  // CREATE_NEW fails if the name is taken, so an existing file is never overwritten here.
  HANDLE file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return PathFail("create", Utf8FromPath(tmp));
  DWORD written = 0;
  // The length passed is cut to 32 bits, and the comparison with the full size catches that: for
  // 4294967301 bytes, 5 are written and the result is a failure.
  bool ok =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size() && FlushFileBuffers(file);
  // Saved now, since CloseHandle may replace it.
  DWORD err = GetLastError();
  // CloseHandle stands first so that it runs even when the write failed. The file was opened
  // without sharing, so it must be closed before it can be moved.
  ok = CloseHandle(file) && ok;
  if (!ok || !MoveFileExW(tmp.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // With `ok` still true it was the move that failed. Its code has to be read before DeleteFileW
    // can change it.
    if (ok) err = GetLastError();
    DeleteFileW(tmp.c_str());
    return PathFail("write", path, err);
  }
  return {};
}

Status CopyTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::path source = PathFromUtf8(from), destination = PathFromUtf8(to);
  if (!fs::is_directory(source, ec)) {
    if (ec) return Fail(fmt::format("stat {}: {}", from, ec.message()));
    return Fail(fmt::format("copy {}: not a folder", from));
  }
  // Makes only the folders above the destination; CopyFolder makes the destination itself.
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return Fail(fmt::format("mkdir {}: {}", to, ec.message()));
  return CopyFolder(source, destination);
}

Status StartDetached(const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder) {
  std::wstring application = WideFromUtf8(program);
  // By convention the first word of the command line is the program itself. The path is also
  // passed separately, so CreateProcessW neither splits it at spaces nor searches for it.
  std::wstring commandLine = QuoteArgument(application);
  for (const auto& a : args) commandLine += L" " + QuoteArgument(WideFromUtf8(a));
  std::wstring workingFolder = WideFromUtf8(folder);
  // No DLL is ever looked for in the current folder, here or in the program started, which
  // inherits this: a DLL planted there must not be loaded into either.
  SetDllDirectoryW(L"");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. The child
  // inherits no handles, and an empty folder leaves it in the caller's current one.
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr,
                      workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                      &process)) {
    return PathFail("start", program);
  }
  // Nothing to reap on Windows: closing the handles lets the process go when it ends.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

std::string FindOnPath(const std::string& name) {
  std::string rest = Environment(L"PATH");
  // A view into `rest`, which has to stay unchanged while the loop cuts entries off the front.
  std::string_view list = rest;
  bool hasExtension = PathFromUtf8(name).has_extension();
  while (!list.empty()) {
    size_t semicolon = list.find(';');
    std::string dir(list.substr(0, semicolon));
    list = semicolon == std::string_view::npos ? std::string_view{} : list.substr(semicolon + 1);
    // Relative entries would depend on the current folder or drive: of C:\a;;bin;\b;D:\c only C:\a
    // and D:\c are searched.
    if (dir.empty() || !PathFromUtf8(dir).is_absolute()) continue;
    for (const char* extension : {"", ".exe"}) {
      // A name without an extension is tried as given and then with .exe, both in one folder
      // before the next: cmd, then cmd.exe. A name with an extension is tried only as it stands.
      if (*extension != '\0' && hasExtension) continue;
      std::string candidate = JoinPath(dir, name + extension);
      std::error_code ec;
      if (fs::is_regular_file(PathFromUtf8(candidate), ec)) return candidate;
    }
  }
  return "";
}

}  // namespace quorvane
