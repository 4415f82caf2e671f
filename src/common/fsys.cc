// The platform's file system, for the console, the input, the map file and
// the member files: the signals of failed writes, descriptors 0 to 2 that
// are closed, opening the input (and the size of what is left of it) and
// the map file, creating a member file in the current directory (a new
// regular file, never through a link, never the input's or the console's
// file), file identity, writing, reading back and closing.
// Everything that differs between platforms lives here.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "common/common.h"

namespace {

// True when st is the file that the stream f is open on.
bool isstream(const struct stat& st, FILE* f) {
  struct stat o;
  return f && fileno(f) >= 0 && fstat(fileno(f), &o) == 0 && o.st_dev == st.st_dev &&
         o.st_ino == st.st_ino;
}

// The path of the member file being written, for the interrupt handler to
// remove: the one state of the process outside the run, since a signal
// handler can reach nothing else. Empty when no file is being written.
char pending[4096];

void writing(const std::string& path) {
  if (path.size() < sizeof pending) memcpy(pending, path.c_str(), path.size() + 1);
}

// SIGINT, SIGTERM, SIGHUP: the partial file goes, then the signal ends the
// process as it would have.
void interrupted(int sig) {
  if (pending[0]) unlink(pending);
  signal(sig, SIG_DFL);
  raise(sig);
}

// The path of the member file name in the member files' folder.
std::string outpath(const Run& r, const char* name) {
  return r.outdir.empty() ? std::string(name) : r.outdir + "/" + name;
}

// The names of the member files' folder's entries, as it holds them.
void readentries(Run& r) {
  r.entries.clear();
  DIR* d = opendir(r.outdir.empty() ? "." : r.outdir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) r.entries.insert(e->d_name);
  closedir(d);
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

bool fsexists(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0;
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

int fsmakedir(const char* path) {
  std::string p = path;
  // Each parent in turn, then the folder itself.
  for (size_t at = p.find_first_not_of('/');; at = p.find_first_not_of('/', at)) {
    size_t end = at == std::string::npos ? std::string::npos : p.find('/', at);
    std::string part = p.substr(0, end);
    struct stat st;
    if (!part.empty() && stat(part.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
      if (stat(part.c_str(), &st) != 0) return errno;
    }
    if (!part.empty() && !S_ISDIR(st.st_mode)) return ENOTDIR;
    if (end == std::string::npos) break;
    at = end;
  }
  if (access(path, W_OK | X_OK) != 0) return errno;
  return 0;
}

bool fshelparg(const char*) {
  return false;
}

int fsprobe(Run& r, const char* name, Fileid* id) {
  struct stat st;
  if (lstat(outpath(r, name).c_str(), &st) != 0) return errno == ENOENT ? fsnone : errno;
  *id = Fileid{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  if (!S_ISREG(st.st_mode)) return fsother;
  if (isstream(st, r.fin)) return fsinput;
  if (isstream(st, r.out) || isstream(st, r.err)) return fsconsole;
  // A folder that finds names without regard to case (exFAT, say) may find
  // another entry under this one; its identity cannot tell, since such a
  // folder may number one file differently under each name.
  if (!r.entries.count(name)) readentries(r);
  if (!r.entries.count(name)) return fsalias;
  return fsregular;
}

int fsaliasof(const Run& r, const char* name, int fd) {
  struct stat a, b;
  if (lstat(outpath(r, name).c_str(), &a) != 0) return 0;
  if (fd >= 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_size == b.st_size &&
      a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec)
    return 1;
  // Time stamps of such folders may be 2 seconds coarse.
  return a.st_mtim.tv_sec + 2 >= r.startsec ? 2 : 0;
}

int fscreate(Run& r, const char* name, Fileid* id, int* why) {
  const std::string path = outpath(r, name);
  *why = fsprobe(r, name, id);
  // Only a regular file is replaced, and never one the run reads or writes
  // its report to; its other names keep their content.
  if (*why == fsregular && unlink(path.c_str()) != 0) *why = errno;
  if (*why != fsregular && *why != fsnone) return -1;
  // A new file, or nothing: whatever took the name meanwhile is not opened.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    *why = errno;
    return -1;
  }
  r.entries.insert(name);
  struct stat st;
  if (fstat(fd, &st) == 0)
    *id = Fileid{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  *why = 0;
  writing(path);
  return fd;
}

void fswritten() {
  pending[0] = 0;
}

void fsinterrupts() {
  struct sigaction sa {};
  sa.sa_handler = interrupted;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void fsfixname(char*) {}

std::string fsnamekey(const char* name) {
  return name;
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
