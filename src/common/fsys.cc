// The platform's file system, for the console, the input, the map file and
// the member files: the signals of failed writes, descriptors 0 to 2 that
// are closed, opening the input (and the size of what is left of it) and
// the map file, creating a member file in the current directory (a new
// regular file, never through a link, never the input's or the console's
// file), file identity, writing, reading back and closing.
// Everything that differs between platforms lives here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "common/common.h"

namespace {

// True when st is the file that the stream f is open on.
bool isstream(const struct stat& st, FILE* f) {
  struct stat o;
  return f && fileno(f) >= 0 && fstat(fileno(f), &o) == 0 && o.st_dev == st.st_dev &&
         o.st_ino == st.st_ino;
}

}  // namespace

void fssignals() {
  signal(SIGXFSZ, SIG_IGN);  // a member file at the file-size limit: "write err"
  signal(SIGPIPE, SIG_IGN);  // a report no one reads: the error writing standard output
}

void fsstdopen() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (n >= 0 && n != fd) close(n);
  }
}

FILE* fsopeninput(const char* name) {
  errno = 0;
  FILE* f = fopen(name, "rb");
  if (!f) {
    if (errno == 0) errno = EIO;
    return nullptr;
  }
  struct stat st;
  int e = fstat(fileno(f), &st) != 0 ? (errno != 0 ? errno : EIO) : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (e != 0) {
    fclose(f);
    errno = e;
    return nullptr;
  }
  return f;
}

long long fsinputrest(FILE* f) {
  struct stat st;
  if (!f || fileno(f) < 0 || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  off_t at = ftello(f);
  if (at < 0) return -1;
  return st.st_size > at ? static_cast<long long>(st.st_size - at) : 0;
}

FILE* fsopenmap(const char* name, int* err) {
  *err = 0;
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) *err = errno;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = -1;
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    *err = errno;
    close(fd);
  }
  return f;
}

bool fssamefile(FILE* a, FILE* b) {
  struct stat st;
  return a && fileno(a) >= 0 && fstat(fileno(a), &st) == 0 && isstream(st, b);
}

int fscreate(Run& r, const char* name) {
  struct stat st;
  if (lstat(name, &st) == 0) {
    // Only a regular file is replaced, and never one the run reads or
    // writes its report to; its other names keep their content.
    if (!S_ISREG(st.st_mode) || isstream(st, r.fin) || isstream(st, r.out) || isstream(st, r.err))
      return -1;
    if (unlink(name) != 0) return -1;
  } else if (errno != ENOENT) {
    return -1;
  }
  // A new file, or nothing: whatever took the name meanwhile is not opened.
  return open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

std::string fsnamekey(const char* name) {
  return name;
}

bool fsisfile(const char* name, int fd) {
  struct stat a, b;
  return stat(name, &a) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

int fswrite(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return errno;
    if (k == 0) return EIO;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return 0;
}

long fsreadat(int fd, void* buf, size_t n, long long at) {
  for (;;) {
    ssize_t k = pread(fd, buf, n, static_cast<off_t>(at));
    if (k < 0 && errno == EINTR) continue;
    return static_cast<long>(k);
  }
}

int fsclose(int fd) {
  return close(fd) == 0 ? 0 : errno;
}
