// The platform's file system, for the input and the member files: opening
// the input, creating a member file in the current directory (never through
// a link, never the input itself), writing, reading back and closing it.
// Everything that differs between platforms lives here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/common.h"

FILE* fsopeninput(const char* name) {
  FILE* f = fopen(name, "rb");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

int fscreate(Run& r, const char* name) {
  int fd = open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat out, in;
  bool ok = fstat(fd, &out) == 0;
  if (ok && r.fin && fstat(fileno(r.fin), &in) == 0 && out.st_dev == in.st_dev &&
      out.st_ino == in.st_ino)
    ok = false;
  // Only a file that was there already is emptied: truncating a new one
  // costs a journal transaction, and makes the file system write it out
  // at its close.
  if (ok && S_ISREG(out.st_mode) && out.st_size > 0) ok = ftruncate(fd, 0) == 0;
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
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
