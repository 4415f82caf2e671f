// The platform's file system on Windows, for the input and the member files:
// the same contracts as on POSIX systems, kept with Windows' own means. Files
// are binary (a CR LF written stays CR LF, X'1A' is data), a file is known by
// its volume serial number and file index, a member file is never written
// through a symbolic link or junction, and a name that Windows cannot hold as
// an ordinary file, or would take as a device, is never opened.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/common.h"

// The C runtime hands the arguments over as typed: "*.XMI" is a name, not a
// pattern to expand.
extern "C" {
int _dowildcard = 0;
}

namespace {

constexpr DWORD shareall = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

HANDLE handleof(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool samefile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The identity of the file open on fd; false when Windows gives none.
bool fileinfo(int fd, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = handleof(fd);
  return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
}

}  // namespace

FILE* fsopeninput(const char* name) {
  FILE* f = fopen(name, "rb");
  if (!f) return nullptr;
  struct _stat64 st;
  if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) == _S_IFDIR) {
    fclose(f);
    return nullptr;
  }
  return f;
}

int fscreate(Run& r, const char* name) {
  if (!winname(name)) return -1;
  // The reparse point itself, not what it leads to, is opened: a symbolic
  // link or junction of the member's name is found and refused below.
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, shareall, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION out, in;
  bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &out) &&
            (out.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  if (ok && r.fin && fileinfo(_fileno(r.fin), in) && samefile(out, in)) ok = false;
  // Only a file that was there already is emptied.
  if (ok && (out.nFileSizeHigh != 0 || out.nFileSizeLow != 0)) ok = SetEndOfFile(h);
  if (!ok) {
    CloseHandle(h);
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

bool fsisfile(const char* name, int fd) {
  if (!winname(name)) return false;
  HANDLE h = CreateFileA(name, 0, shareall, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = GetFileInformationByHandle(h, &a) && fileinfo(fd, b) && samefile(a, b);
  CloseHandle(h);
  return same;
}

int fswrite(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    unsigned chunk = n > (1u << 30) ? 1u << 30 : static_cast<unsigned>(n);
    int k = _write(fd, p, chunk);
    if (k < 0) return errno;
    if (k == 0) return ENOSPC;  // Windows writes short only when the disk is full
    p += k;
    n -= static_cast<size_t>(k);
  }
  return 0;
}

long fsreadat(int fd, void* buf, size_t n, long long at) {
  HANDLE h = handleof(fd);
  LARGE_INTEGER here{}, zero{};
  if (h == INVALID_HANDLE_VALUE || !SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return -1;
  // A read at an offset moves the file pointer of a synchronous handle:
  // it is put back afterwards.
  OVERLAPPED at64{};
  at64.Offset = static_cast<DWORD>(at);
  at64.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(at) >> 32);
  DWORD want = n > (1u << 30) ? 1u << 30 : static_cast<DWORD>(n), got = 0;
  BOOL ok = ReadFile(h, buf, want, &got, &at64);
  DWORD e = GetLastError();
  SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  if (!ok) return e == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<long>(got);
}

int fsclose(int fd) {
  return _close(fd) == 0 ? 0 : errno;
}
