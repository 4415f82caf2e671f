// The platform's file system on Windows, for the console, the input, the map
// file and the member files: the same contracts as on POSIX systems, kept
// with Windows' own means. Files are binary (a CR LF written stays CR LF,
// X'1A' is data); a file is known by its volume serial number and file
// index; a member file is a new regular file, never opened through a
// symbolic link or junction, and never the input's or the console's file;
// a name that Windows cannot hold as an ordinary file of that very name, or
// would take as a device, is never opened; names are one file whatever
// their case.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/common.h"

// The C runtime hands the arguments over as typed: "*.XMI" is a name, not a
// pattern to expand.
extern "C" {
int _dowildcard = 0;
}

namespace {

constexpr DWORD shareall = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FileDispositionInfoEx (Windows 10), which the compiler's headers give
// only to programs for that version alone.
constexpr auto dispositionex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// The names Windows takes as devices, whatever the case and whatever
// extension follows. The superscript digits are those of the ANSI code page
// 1252 (X'B9', X'B2', X'B3'), which Windows counts as the digits 1 to 3 here.
constexpr const char* devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr const char* ports[] = {"COM", "LPT"};
constexpr const char portdigits[] = "0123456789\xB9\xB2\xB3";

bool sameword(const char* a, const char* b, size_t n) {
  if (strlen(b) != n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != b[i]) return false;
  }
  return true;
}

// True when the n bytes at base (a name up to its first dot) are a device
// name.
bool isdevice(const char* base, size_t n) {
  for (const char* d : devices)
    if (sameword(base, d, n)) return true;
  for (const char* p : ports)
    if (n == 4 && sameword(base, p, 3) && memchr(portdigits, base[3], sizeof portdigits - 1))
      return true;
  return false;
}

// True when Windows holds name as an ordinary file of the current
// directory under that very name: no byte below X'20', none of
// < > " | ? * and no path character, no dot or blank at its end (Windows
// drops them, and so would make another name), and no device name before
// the first dot (blanks before that dot do not count: "con .txt" is the
// console too).
bool winname(const char* name) {
  size_t n = strlen(name);
  if (n == 0 || name[n - 1] == '.' || name[n - 1] == ' ') return false;
  for (const char* p = name; *p; p++) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || strchr("<>\"|?*/\\:", c)) return false;
  }
  size_t base = strcspn(name, ".");
  while (base > 0 && name[base - 1] == ' ') base--;
  return !isdevice(name, base);
}

// The name in UTF-16, from the ANSI code page Windows reads names in.
std::wstring widename(const char* name) {
  int n = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name, -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

// The name folded as Windows compares file names: in upper case.
std::wstring foldname(const char* name) {
  std::wstring w = widename(name);
  if (!w.empty()) CharUpperBuffW(w.data(), static_cast<DWORD>(w.size()));
  return w;
}

HANDLE handleof(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool nohandle(HANDLE h) {
  // The C runtime gives -2 for a standard descriptor the process was
  // started without.
  return h == INVALID_HANDLE_VALUE || h == nullptr || h == reinterpret_cast<HANDLE>(-2);
}

bool sameinfo(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The identity of the file open on h; false when Windows gives none (a pipe
// or the console).
bool handleinfo(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return !nohandle(h) && GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
}

// True when the stream f is open on the file whose identity is info.
bool isstream(const BY_HANDLE_FILE_INFORMATION& info, FILE* f) {
  BY_HANDLE_FILE_INFORMATION o;
  return f && handleinfo(handleof(_fileno(f)), o) && sameinfo(info, o);
}

// The system's error number for the Windows error e.
int errnumber(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// True when the directory entry of name is an ordinary one of that very
// name, as Windows compares names: no reparse point (which the entry shows
// even where the open file does not), and not found by its short (8.3)
// name, which a member's name can be of another file.
bool plainentry(const char* path, const char* name) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(path, &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
         foldname(fd.cFileName) == foldname(name);
}

Fileid fileid(const BY_HANDLE_FILE_INFORMATION& info) {
  return Fileid{info.dwVolumeSerialNumber,
                (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The path of the member file being written, for the interrupt handler to
// remove: the one state of the process outside the run, since a signal
// handler can reach nothing else. Empty when no file is being written.
char pending[4096];

void writing(const std::string& path) {
  if (path.size() < sizeof pending) memcpy(pending, path.c_str(), path.size() + 1);
}

// Ctrl-C, Ctrl-Break, SIGTERM: the partial file goes, then the signal ends
// the process as it would have.
void interrupted(int sig) {
  if (pending[0]) DeleteFileA(pending);
  signal(sig, SIG_DFL);
  raise(sig);
}

// The path of the member file name in the member files' folder.
std::string outpath(const Run& r, const char* name) {
  return r.outdir.empty() ? std::string(name) : r.outdir + "\\" + name;
}

// Removes the file open on h, which was opened with DELETE and attribute
// access, as a POSIX system removes a name: a read-only file too (the
// attribute is the file's, not the folder's), and the name is free at once
// where Windows can (POSIX semantics), else once h is closed.
bool removeopen(HANDLE h, DWORD attributes) {
  FILE_DISPOSITION_INFO_EX ex{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                              FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  if (SetFileInformationByHandle(h, dispositionex, &ex, sizeof ex)) return true;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return false;
  }
  FILE_DISPOSITION_INFO plain{TRUE};
  if (SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain)) return true;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes;
    SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  }
  return false;
}

// Opens the C runtime descriptor of h with flags, closing h when it cannot.
int descriptor(HANDLE h, int flags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) CloseHandle(h);
  return fd;
}

}  // namespace

// Windows has no signal for a write beyond a size limit or into a pipe
// without a reader: such a write fails with its error as it is.
void fssignals() {}

// A process started without a standard handle has that descriptor on no
// handle (-2), and its stream on no descriptor: the descriptor is opened on
// the null device, in text mode as the console streams are, and its stream
// put on it again.
void fsstdopen() {
  for (int fd = 0; fd <= 2; fd++) {
    if (!nohandle(handleof(fd))) continue;
    int n = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (n < 0) continue;
    if (n != fd) {
      _dup2(n, fd);
      _close(n);
    }
#ifndef _UCRT
    // The C runtime of Windows (msvcrt) keeps the stream's descriptor in
    // the open FILE structure.
    FILE* streams[] = {stdin, stdout, stderr};
    streams[fd]->_file = fd;
#endif
  }
}

// The C runtime refuses to open a folder with EACCES: the reason given is
// that it is one.
FILE* fsopeninput(const char* name) {
  errno = 0;
  FILE* f = fopen(name, "rb");
  if (!f) {
    DWORD a = GetFileAttributesA(name);
    int e = errno != 0 ? errno : EIO;
    errno = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : e;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE h = handleof(_fileno(f));
  if (handleinfo(h, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

// The attributes are those of the name itself: a final link (a reparse
// point) is not followed.
bool fsexists(const char* name) {
  return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

long long fsinputrest(FILE* f) {
  if (!f) return -1;
  HANDLE h = handleof(_fileno(f));
  LARGE_INTEGER size{};
  if (nohandle(h) || GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) return -1;
  long long at = _ftelli64(f);
  if (at < 0) return -1;
  return size.QuadPart > at ? size.QuadPart - at : 0;
}

FILE* fsopenmap(const char* name, int* err) {
  *err = 0;
  // A directory is opened too, to be told apart from a file that is missing
  // or that cannot be read.
  HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    int e = errnumber(GetLastError());
    if (e != ENOENT) *err = e;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!handleinfo(h, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *err = -1;
    CloseHandle(h);
    return nullptr;
  }
  int fd = descriptor(h, _O_RDONLY | _O_BINARY);
  FILE* f = fd < 0 ? nullptr : _fdopen(fd, "rb");
  if (!f) {
    *err = errno != 0 ? errno : EIO;
    if (fd >= 0) _close(fd);
  }
  return f;
}

bool fssamefile(FILE* a, FILE* b) {
  if (!a || !b) return false;
  HANDLE ha = handleof(_fileno(a)), hb = handleof(_fileno(b));
  if (nohandle(ha) || nohandle(hb)) return false;
  if (ha == hb) return true;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (handleinfo(ha, ia) && handleinfo(hb, ib)) return sameinfo(ia, ib);
  // Two handles of the console: the same console.
  DWORD mode;
  return GetFileType(ha) == FILE_TYPE_CHAR && GetFileType(hb) == FILE_TYPE_CHAR &&
         GetConsoleMode(ha, &mode) && GetConsoleMode(hb, &mode);
}

int fsmakedir(const char* path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  // Each parent in turn, then the folder itself; a drive ("C:") or the root
  // is taken as it is.
  for (size_t at = p.find_first_not_of('/');; at = p.find_first_not_of('/', at)) {
    size_t end = at == std::string::npos ? std::string::npos : p.find('/', at);
    std::string part = p.substr(0, end);
    bool drive = part.size() == 2 && part[1] == ':';
    if (!part.empty() && !drive) {
      DWORD a = GetFileAttributesA(part.c_str());
      if (a == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
          return errnumber(GetLastError());
        a = GetFileAttributesA(part.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) return errnumber(GetLastError());
      }
      if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
    }
    if (end == std::string::npos) break;
    at = end;
  }
  return 0;
}

bool fshelparg(const char* arg) {
  return strcmp(arg, "/?") == 0;
}

int fsprobe(Run& r, const char* base, Fileid* id) {
  if (!winname(base)) return fsother;
  const std::string path = outpath(r, base);
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, shareall, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? fsnone : errnumber(e);
  }
  BY_HANDLE_FILE_INFORMATION info;
  int what = fsregular;
  if (!handleinfo(h, info)) {
    what = EIO;
  } else {
    *id = fileid(info);
    if ((info.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        !plainentry(path.c_str(), base))
      what = fsother;
    else if (isstream(info, r.fin))
      what = fsinput;
    else if (isstream(info, r.out) || isstream(info, r.err))
      what = fsconsole;
  }
  CloseHandle(h);
  return what;
}

int fsaliasof(const Run&, const char*, int) {
  return 0;  // NTFS numbers a file the same under every name: fsprobe knows it by its identity
}

int fscreate(Run& r, const char* base, Fileid* id, int* why) {
  *why = fsprobe(r, base, id);
  if (*why != fsregular && *why != fsnone) return -1;
  const std::string path = outpath(r, base);
  const char* name = path.c_str();
  if (*why == fsregular) {
    // Only a regular file is replaced, through a handle on that very file,
    // and its other names (hard links) keep their content.
    HANDLE old = CreateFileA(name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, shareall,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
      *why = errnumber(GetLastError());
      return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!handleinfo(old, info) || fileid(info) != *id) {
      *why = fsother;  // another file took the name meanwhile
    } else if (!removeopen(old, info.dwFileAttributes)) {
      *why = errnumber(GetLastError());
    }
    CloseHandle(old);
    if (*why != fsregular) return -1;
  }
  // A new file, or nothing: whatever took the name meanwhile is not opened.
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, shareall, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = errnumber(GetLastError());
    return -1;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    *why = fsother;
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (handleinfo(h, info)) *id = fileid(info);
  int fd = descriptor(h, _O_RDWR | _O_BINARY);
  if (fd < 0) {
    *why = EMFILE;
    return -1;
  }
  *why = 0;
  writing(path);
  return fd;
}

void fswritten() {
  pending[0] = 0;
}

void fsinterrupts() {
  for (int sig : {SIGINT, SIGTERM, SIGBREAK}) signal(sig, interrupted);
}

void fsfixname(char* name) {
  size_t n = strlen(name);
  if (n > 0 && (name[n - 1] == '.' || name[n - 1] == ' ')) name[n - 1] = '_';
  size_t base = strcspn(name, ".");
  while (base > 0 && name[base - 1] == ' ') base--;
  if (isdevice(name, base)) {
    memmove(name + 1, name, n + 1);
    name[0] = '_';
  }
}

std::string fsnamekey(const char* name) {
  std::wstring w = foldname(name);
  if (w.empty()) return name;  // not a name of the code page: its bytes
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}

int fswrite(int fd, const void* data, size_t n) {
  HANDLE h = handleof(fd);
  if (nohandle(h)) return EBADF;
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    DWORD chunk = n > (1u << 30) ? 1u << 30 : static_cast<DWORD>(n), k = 0;
    if (!WriteFile(h, p, chunk, &k, nullptr)) return errnumber(GetLastError());
    if (k == 0) return ENOSPC;  // Windows writes short only when the disk is full
    p += k;
    n -= k;
  }
  return 0;
}

long fsreadat(int fd, void* buf, size_t n, long long at) {
  HANDLE h = handleof(fd);
  LARGE_INTEGER here{}, zero{};
  if (nohandle(h) || !SetFilePointerEx(h, zero, &here, FILE_CURRENT)) {
    errno = EBADF;
    return -1;
  }
  // A read at an offset moves the file pointer of a synchronous handle:
  // it is put back afterwards.
  OVERLAPPED at64{};
  at64.Offset = static_cast<DWORD>(at);
  at64.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(at) >> 32);
  DWORD want = n > (1u << 30) ? 1u << 30 : static_cast<DWORD>(n), got = 0;
  BOOL ok = ReadFile(h, buf, want, &got, &at64);
  DWORD e = GetLastError();
  SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  if (ok) return static_cast<long>(got);
  if (e == ERROR_HANDLE_EOF) return 0;
  errno = errnumber(e);
  return -1;
}

int fsclose(int fd) {
  return _close(fd) == 0 ? 0 : errno;
}
