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
#include <ctime>
#include <memory>
#include <string>

#include "common/common.h"

// The C runtime hands the arguments over as typed: "*.XMI" is a name, not a
// pattern to expand.
extern "C" {
int _dowildcard = 0;
}

// The member file being written, as the run holds it for an interrupt:
// name is the file's path; file its handle while the run's own new file has
// that name (an interrupt removes it), and aside, when not empty, the path
// of the file it replaced, moved aside, which an interrupt puts back; held
// is a handle of that file while it is aside, with delete access, which a
// look for files an interrupted run left cannot share. doc, when not empty,
// is the path of the JSON document's file not yet renamed to its own name,
// which an interrupt removes. The handler and the run take the lock in turn
// (once the handler is installed): the handler never finds a file of the
// run that the state does not name. Each run has its own (the runs of one
// command share theirs).
struct Pending {
  char name[4096] = {};
  char aside[4096] = {};
  HANDLE file = INVALID_HANDLE_VALUE;
  bool made = false;
  HANDLE held = INVALID_HANDLE_VALUE;
  char doc[4096] = {};
  CRITICAL_SECTION lock;
  bool lockready = false;
};

std::shared_ptr<Pending> fspending() {
  return std::make_shared<Pending>();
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
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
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

// The state the interrupt handler reads, which Windows runs on a thread of
// its own: the one state of the process outside a run, since a handler can
// reach nothing else. The command's runs' (fsinterrupts), none in a
// library's run.
Pending* volatile watched = nullptr;

void begin(Pending& pending) {
  if (pending.lockready) EnterCriticalSection(&pending.lock);
}

void end(Pending& pending) {
  if (pending.lockready) LeaveCriticalSection(&pending.lock);
}

// Frees the name of the file open on h at once (POSIX semantics, Windows
// 10): false where Windows cannot.
bool freename(HANDLE h) {
  FILE_DISPOSITION_INFO_EX ex{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                              FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  return SetFileInformationByHandle(h, dispositionex, &ex, sizeof ex);
}

// The hold on the file set aside goes with it (once it is back, or gone).
void unhold(Pending& pending) {
  if (pending.held != INVALID_HANDLE_VALUE) CloseHandle(pending.held);
  pending.held = INVALID_HANDLE_VALUE;
}

// The run's own file goes and the file it replaced comes back. The file
// may still be open (an interrupt): its name is freed through its handle
// where Windows can, else the handle is closed first.
void undo(Pending& pending) {
  if (pending.made) {
    bool freed = pending.file != INVALID_HANDLE_VALUE && freename(pending.file);
    if (!freed) {
      if (pending.file != INVALID_HANDLE_VALUE) CloseHandle(pending.file);
      DeleteFileA(pending.name);
    }
  }
  if (pending.aside[0] && MoveFileExA(pending.aside, pending.name, 0)) pending.aside[0] = 0;
  pending.made = false;
  pending.file = INVALID_HANDLE_VALUE;
  unhold(pending);
}

// Ctrl-C, Ctrl-Break, SIGTERM: the partial file goes, then the signal ends
// the process as it would have. The lock is kept: the run makes no further
// file.
void interrupted(int sig) {
  Pending& pending = *watched;
  begin(pending);
  undo(pending);
  if (pending.doc[0]) DeleteFileA(pending.doc);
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

void fspipeend() {}  // no such signal: the run reports the failed write

void fsreportbuffer(FILE* f, char* buf, size_t n) {
  if (_fileno(f) >= 0 && !_isatty(_fileno(f))) setvbuf(f, buf, _IOFBF, n);
}

// A process started without a standard handle has that descriptor on no
// handle (-2), and its stream on no descriptor: the descriptor is opened on
// the null device, in text mode as the console streams are, and its stream
// put on it again.
int fsstdopen() {
  int opened = 0;
  for (int fd = 0; fd <= 2; fd++) {
    if (!nohandle(handleof(fd))) continue;
    int n = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (n < 0) continue;
    opened |= 1 << fd;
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
  return opened;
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

bool fsnativedefault() {
  return false;
}

bool fslfnative() {
  return false;
}

bool fsutf8names() {
  return false;
}

bool fsisfile(const char* name) {
  DWORD a = GetFileAttributesA(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool fsisdir(const char* name) {
  DWORD a = GetFileAttributesA(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool fsfileidof(const char* name, Fileid* id) {
  HANDLE h = CreateFileA(name, FILE_READ_ATTRIBUTES, shareall, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = handleinfo(h, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (ok) *id = fileid(info);
  CloseHandle(h);
  return ok;
}

bool fsfolderid(const Run& r, Fileid* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (r.folder >= 0) {
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(r.folder)), &info))
      return false;
    *id = fileid(info);
    return true;
  }
  HANDLE h = CreateFileA(".", FILE_READ_ATTRIBUTES, shareall, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, &info);
  if (ok) *id = fileid(info);
  CloseHandle(h);
  return ok;
}

// Windows compares the names of every folder without regard to case.
FILE* fsdocbegin(Run& r, const char* name, std::string* tmp, Fileid* id, Fileid* dir, bool* fold) {
  const char* base = fsbasename(name);
  const std::string folder(name, static_cast<size_t>(base - name));
  DWORD a = GetFileAttributesA(name);
  if (!*base || (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    errno = EISDIR;
    return nullptr;
  }
  size_t stem = strcspn(base, ".");
  while (stem > 0 && base[stem - 1] == ' ') stem--;
  if (isdevice(base, stem) || (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    // A device (NUL, CON) or a link is written to as it is: no file takes
    // its name.
    FILE* f = fopen(name, "wb");
    if (!f) return nullptr;
    tmp->clear();
    *fold = false;
    fsfileid(_fileno(f), id);
    return f;
  }
  HANDLE in = CreateFileA(folder.empty() ? "." : folder.c_str(), FILE_READ_ATTRIBUTES, shareall, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    errno = errnumber(GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(in, &info);
  CloseHandle(in);
  if (!known) {
    errno = EIO;
    return nullptr;
  }
  *dir = fileid(info);
  for (int i = 0; i < 1000; i++) {
    std::string t = folder + "." + base + ".porlanx-json-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(i);
    if (t.size() >= sizeof Pending::doc) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    HANDLE h = CreateFileA(t.c_str(), GENERIC_WRITE, shareall, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      errno = errnumber(GetLastError());
      return nullptr;
    }
    Pending& pending = *r.pend;
    begin(pending);
    strcpy(pending.doc, t.c_str());
    end(pending);
    bool named = handleinfo(h, info);
    int fd = descriptor(h, _O_WRONLY | _O_BINARY);
    FILE* f = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (!f || !named) {
      if (f)
        fclose(f);
      else if (fd >= 0)
        _close(fd);
      fsdocdone(r, nullptr, t, nullptr);
      errno = EIO;
      return nullptr;
    }
    *tmp = t;
    *id = fileid(info);
    *fold = true;
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

int fsdocdone(Run& r, FILE* f, const std::string& tmp, const char* name) {
  errno = 0;
  int e = f && fclose(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (tmp.empty()) return e;  // written to as it is
  if (e == 0 && name && !MoveFileExA(tmp.c_str(), name, MOVEFILE_REPLACE_EXISTING))
    e = errnumber(GetLastError());
  if (e != 0 || !name) DeleteFileA(tmp.c_str());
  Pending& pending = *r.pend;
  begin(pending);
  pending.doc[0] = 0;
  end(pending);
  return e;
}

const char* fsbasename(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  return base;
}

int fsfinddir(const char* path) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return errnumber(GetLastError());
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
}

int fsholdsub(const Run& r, const char* name, bool make, bool* made, Run& sub) {
  *made = false;
  const std::string path = r.outdir.empty() ? std::string(name) : r.outdir + "\\" + name;
  if (make) {
    if (CreateDirectoryA(path.c_str(), nullptr))
      *made = true;
    else if (GetLastError() != ERROR_ALREADY_EXISTS)
      return errnumber(GetLastError());
  }
  // What has the name is held only when it is a folder itself, not a link
  // or junction to one.
  DWORD a = GetFileAttributesA(path.c_str());
  int e = a == INVALID_FILE_ATTRIBUTES ? errnumber(GetLastError())
          : (a & FILE_ATTRIBUTE_DIRECTORY) == 0 || (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ENOTDIR
                                                                                          : 0;
  if (e == 0) e = fsholddir(sub);
  if (e != 0 && *made) RemoveDirectoryA(path.c_str());
  if (e != 0) *made = false;
  return e;
}

void fsremovesub(const Run& r, const char* name) {
  const std::string path = r.outdir.empty() ? std::string(name) : r.outdir + "\\" + name;
  RemoveDirectoryA(path.c_str());
}

int fsnullfd() {
  return _open("NUL", _O_WRONLY | _O_BINARY);
}

FILE* fsnullstream() {
  return fopen("NUL", "wb");
}

// tmpfile would make it in the drive's root: it goes to the temporary
// folder, under a name of this process.
FILE* fsscratch() {
  char dir[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n > MAX_PATH) {
    errno = ENOENT;
    return nullptr;
  }
  for (int i = 0; i < 1000; i++) {
    char name[MAX_PATH + 64];
    snprintf(name, sizeof name, "%sporlanx-%lu-%lu-%d.tmp", dir, GetCurrentProcessId(),
             GetTickCount(), i);
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, shareall, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      errno = errnumber(GetLastError());
      return nullptr;
    }
    int fd = descriptor(h, _O_RDWR | _O_BINARY);
    FILE* f = fd < 0 ? nullptr : _fdopen(fd, "w+b");
    if (!f && fd >= 0) _close(fd);
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

int fsdatafd(FILE* f) {
  fflush(f);
  _setmode(_fileno(f), _O_BINARY);
  return _fileno(f);
}

FILE* fsbinaryin(FILE* f) {
  _setmode(_fileno(f), _O_BINARY);
  return f;
}

long fsreadsome(FILE* f, void* buf, size_t n) {
  // A pipe whose writer has gone reads as its end.
  return _read(_fileno(f), buf, static_cast<unsigned>(n < (1u << 30) ? n : (1u << 30)));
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
    else if (isstream(info, r.fin) || r.inputids.count(fileid(info)))
      what = fsinput;
    else if (isstream(info, r.out) || isstream(info, r.err))
      what = fsconsole;
  }
  CloseHandle(h);
  return what;
}

namespace {

// The k-th hidden name a file at path is set aside under.
std::string asidename(const std::string& path, int k) {
  size_t slash = path.find_last_of("\\/");
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + ".porlanx-old" + (k == 1 ? "" : std::to_string(k));
}

// True when the handle h is open on a regular file (no folder, no link).
bool plainfile(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return handleinfo(h, info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// Opens the file at path for a hold on it (delete access, which a look
// for files an interrupted run left, sharing no deletion, cannot share) or,
// with look, for that look.
HANDLE openhold(const char* path, bool look) {
  return CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES,
                     look ? FILE_SHARE_READ | FILE_SHARE_WRITE : shareall, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Moves the regular file path of identity old aside, to a hidden name of
// its folder that nothing has, and notes it in pending with its hold: 0, or
// the system's error number (fsmeanwhile when another file has the name by
// now, ENOENT when nothing has it).
int moveaside(Pending& pending, const std::string& path, const Fileid& old) {
  // The file is held before it moves, so that no run ever finds it aside
  // and free; one that cannot be held moves without.
  HANDLE held = openhold(path.c_str(), false);
  BY_HANDLE_FILE_INFORMATION info;
  if (held == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) return ENOENT;
  if (held != INVALID_HANDLE_VALUE && (!plainfile(held, info) || fileid(info) != old)) {
    CloseHandle(held);
    return fsmeanwhile;
  }
  for (int k = 1;; k++) {
    std::string aside = asidename(path, k);
    if (aside.size() >= sizeof Pending::aside) {
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      return ENAMETOOLONG;
    }
    if (!MoveFileExA(path.c_str(), aside.c_str(), 0)) {
      DWORD e = GetLastError();
      if ((e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) && k < 1000) continue;
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      return errnumber(e);
    }
    HANDLE h = CreateFileA(aside.c_str(), FILE_READ_ATTRIBUTES, shareall, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool same = h != INVALID_HANDLE_VALUE && plainfile(h, info) && fileid(info) == old;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!same) {
      // Another file took the name meanwhile: it is put back as it was.
      MoveFileExA(aside.c_str(), path.c_str(), 0);
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      return fsmeanwhile;
    }
    strcpy(pending.aside, aside.c_str());
    pending.held = held;
    return 0;
  }
}

// Removes the file at path as a POSIX system removes a name, a read-only
// file too.
void removename(const char* path) {
  HANDLE h = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, shareall,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (handleinfo(h, info)) removeopen(h, info.dwFileAttributes);
  CloseHandle(h);
}

// Notes the path in pending as the file the run is about to make; false
// when it is too long for it.
bool note(Pending& pending, const std::string& path) {
  if (path.size() >= sizeof Pending::name) return false;
  strcpy(pending.name, path.c_str());
  pending.aside[0] = 0;
  pending.made = false;
  pending.file = INVALID_HANDLE_VALUE;
  return true;
}

}  // namespace

int fscreate(Run& r, const char* base, const Fileid* old, Fileid* id, int* why) {
  // A name Windows would take as another name or a device is not made: it
  // is as if something had it, and fsprobe says what.
  if (!winname(base)) {
    *why = EEXIST;
    return -1;
  }
  const std::string path = outpath(r, base);
  Pending& pending = *r.pend;
  begin(pending);
  if (!note(pending, path)) {
    end(pending);
    *why = ENAMETOOLONG;
    return -1;
  }
  *why = old ? moveaside(pending, path, *old) : 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (*why == 0) {
    // A new file, or nothing: whatever has the name is not opened.
    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareall, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      *why = errnumber(GetLastError());
    } else if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      DeleteFileA(path.c_str());
      h = INVALID_HANDLE_VALUE;
      *why = fsother;
    } else {
      pending.made = true;
      pending.file = h;
    }
    if (h == INVALID_HANDLE_VALUE) undo(pending);  // the file moved aside goes back
  }
  end(pending);
  if (h == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  if (id && handleinfo(h, info)) *id = fileid(info);
  int fd = descriptor(h, _O_RDWR | _O_BINARY);
  if (fd < 0) {
    begin(pending);
    pending.file = INVALID_HANDLE_VALUE;  // closed with the descriptor that failed
    undo(pending);
    end(pending);
    *why = EMFILE;
    return -1;
  }
  *why = 0;
  return fd;
}

bool fsfileid(int fd, Fileid* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!handleinfo(handleof(fd), info)) return false;
  *id = fileid(info);
  return true;
}

int fslink(Run& r, const char* target, const char* base, const Fileid* old) {
  if (!winname(base)) return EEXIST;
  const std::string path = outpath(r, base), to = outpath(r, target);
  Pending& pending = *r.pend;
  begin(pending);
  if (!note(pending, path)) {
    end(pending);
    return ENAMETOOLONG;
  }
  int e = old ? moveaside(pending, path, *old) : 0;
  if (e == 0 && !CreateHardLinkA(path.c_str(), to.c_str(), nullptr)) {
    e = errnumber(GetLastError());
    undo(pending);
  }
  end(pending);
  if (e != 0) return e;
  fswritten(r);  // a link is whole at once
  return 0;
}

bool fslocalsecs(long long naive, long long* secs) {
  long long days = naive >= 0 ? naive / 86400 : -((-naive + 86399) / 86400);
  const long long rest = naive - days * 86400;
  struct tm when = {};
  int year, month, day;
  civildate(days, &year, &month, &day);
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = static_cast<int>(rest / 3600);
  when.tm_min = static_cast<int>(rest / 60 % 60);
  when.tm_sec = static_cast<int>(rest % 60);
  when.tm_isdst = -1;  // as the day has it
  const time_t t = mktime(&when);
  if (t != static_cast<time_t>(-1)) {
    *secs = static_cast<long long>(t);
    return true;
  }
  // A day before 1970 (or the second before it), which the C library
  // does not count: the zone's standard offset.
  *secs = naive + _timezone;  // seconds west of UTC, set by mktime's zone
  return true;
}

int fssettimefd(int fd, long long when) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  // 100-nanosecond steps since 1601-01-01.
  unsigned long long v = static_cast<unsigned long long>(when + 11644473600LL) * 10000000ULL;
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
  written.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return SetFileTime(h, nullptr, &written, &written) ? 0 : errnumber(GetLastError());
}

void fswritten(Run& r) {
  Pending& pending = *r.pend;
  begin(pending);
  if (pending.aside[0]) removename(pending.aside);
  pending.aside[0] = 0;
  pending.made = false;
  pending.file = INVALID_HANDLE_VALUE;
  unhold(pending);
  end(pending);
}

void fsdiscard(Run& r) {
  Pending& pending = *r.pend;
  begin(pending);
  pending.file = INVALID_HANDLE_VALUE;  // closed by now
  undo(pending);
  pending.aside[0] = 0;
  end(pending);
}

void fsfailed(Run& r) {
  Pending& pending = *r.pend;
  if (pending.aside[0]) {
    fsdiscard(r);
    return;
  }
  begin(pending);
  pending.made = false;
  pending.file = INVALID_HANDLE_VALUE;
  end(pending);
}

int fsleftover(Run& r, const char* base, int* k, bool restore, bool taken, std::string* hidden) {
  if (!winname(base)) return fsnone;
  const std::string path = outpath(r, base);
  // Each name looked up costs a search of the folder: in a folder that held
  // no name of a file set aside, as most hold none, none is.
  if (r.asidesnone < 0) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(outpath(r, ".*.porlanx-old*").c_str(), &fd);
    r.asidesnone = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
  if (r.asidesnone == 1) return fsnone;
  for (;; ++*k) {
    const std::string aside = asidename(path, *k);
    if (aside.size() >= sizeof Pending::aside) return fsnone;
    // A run that holds it has it open with delete access, which this look
    // does not share.
    HANDLE h = openhold(aside.c_str(), true);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return fsnone;
      continue;  // held, or not to be opened: not known to be left
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool plain = plainfile(h, info);
    CloseHandle(h);
    if (!plain) continue;
    *hidden = asidename(base, *k);
    int what = taken || GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ? fsother : fsregular;
    if (what == fsregular && restore && !MoveFileExA(aside.c_str(), path.c_str(), 0)) what = fsother;
    if (what == fsregular && restore && r.entriesread) r.entries.insert(base);
    return what;
  }
}

void fsinterrupts(Run& r) {
  // The state watched lasts to the end of the process, past the run's (the
  // handler may run after main has returned): never freed.
  Pending* kept = new Pending;
  r.pend = std::shared_ptr<Pending>(kept, [](Pending*) {});
  Pending& pending = *kept;
  InitializeCriticalSection(&pending.lock);
  pending.lockready = true;
  watched = &pending;
  for (int sig : {SIGINT, SIGTERM, SIGBREAK}) signal(sig, interrupted);
}

int fsholddir(Run& r) {
  // Without delete sharing: the folder cannot be renamed or removed while
  // the run holds it, so its name goes on naming it.
  const char* path = r.outdir.empty() ? "." : r.outdir.c_str();
  HANDLE h = CreateFileA(path, FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return errnumber(GetLastError());
  r.folder = static_cast<long long>(reinterpret_cast<intptr_t>(h));
  return 0;
}

void fsreleasedir(Run& r) {
  if (r.folder >= 0) CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(r.folder)));
  r.folder = -1;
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
