// The platform's file system, for the console, the input, the map file and
// the member files: the signals of failed writes, descriptors 0 to 2 that
// are closed, opening the input (and the size of what is left of it) and
// the map file, creating a member file in the current directory (a new
// regular file, never through a link, never the input's or the console's
// file), file identity, writing, reading back and closing.
// Everything that differs between platforms lives here.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "common/common.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

// The member file being written, as the run holds it for an interrupt:
// name is the file's name in the folder dir; made is set while the run's
// own new file has that name (an interrupt removes it), and aside, when not
// empty, names the file it replaced, moved aside, which an interrupt puts
// back; lock is a descriptor of that file holding its lock while it is
// aside (-1: none). doc, when not empty, is the path of the JSON document's
// file not yet renamed to its own name, which an interrupt removes. While
// busy, an interrupt waits (deferred) until the state is whole again. Each
// run has its own (the runs of one command share theirs).
struct Pending {
  int dir = AT_FDCWD;
  char name[1024] = {};
  char aside[1024] = {};
  volatile sig_atomic_t made = 0;
  int lock = -1;
  char doc[4096] = {};
  volatile sig_atomic_t busy = 0;
  volatile sig_atomic_t deferred = 0;
};

std::shared_ptr<Pending> fspending() {
  return std::make_shared<Pending>();
}

namespace {

// True when st is the file that the stream f is open on.
bool isstream(const struct stat& st, FILE* f) {
  struct stat o;
  return f && fileno(f) >= 0 && fstat(fileno(f), &o) == 0 && o.st_dev == st.st_dev &&
         o.st_ino == st.st_ino;
}

Fileid fileid(const struct stat& st) {
  return Fileid{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

// The member files' folder as the run holds it; the current directory when
// none is held.
int folderfd(const Run& r) {
  return r.folder >= 0 ? static_cast<int>(r.folder) : AT_FDCWD;
}

// The state the interrupt handler reads, the one state of the process
// outside a run, since a signal handler can reach nothing else: the
// command's runs' (fsinterrupts), none in a library's run.
Pending* volatile watched = nullptr;

// The lock of the file set aside goes with it (once it is back, or gone).
void unlock(Pending& pending) {
  if (pending.lock >= 0) close(pending.lock);
  pending.lock = -1;
}

// The run's own file goes and the file it replaced comes back.
void undo(Pending& pending) {
  if (pending.made) unlinkat(pending.dir, pending.name, 0);
  if (pending.aside[0] && renameat(pending.dir, pending.aside, pending.dir, pending.name) == 0)
    pending.aside[0] = 0;
  pending.made = 0;
  unlock(pending);
}

// SIGINT, SIGTERM, SIGHUP: the partial files go, then the signal ends the
// process as it would have.
void endby(Pending& pending, int sig) {
  undo(pending);
  if (pending.doc[0]) unlink(pending.doc);
  signal(sig, SIG_DFL);
  raise(sig);
}

void interrupted(int sig) {
  Pending* pending = watched;
  if (pending->busy) {
    pending->deferred = sig;
    return;
  }
  endby(*pending, sig);
}

void begin(Pending& pending) {
  pending.busy = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// From before the run's file name in the folder dir is there until the
// state says so, an interrupt waits: it never finds a file of the run that
// the state does not name.
void begin(Pending& pending, int dir, const char* name) {
  begin(pending);
  pending.dir = dir;
  strcpy(pending.name, name);
  pending.aside[0] = 0;
  pending.made = 0;
}

void end(Pending& pending) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pending.busy = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (pending.deferred) endby(pending, pending.deferred);
}

bool fits(const char* name) {
  return strlen(name) + 32 < sizeof Pending::name;
}

// Renames from to the free name to in the folder dir: 0, or the system's
// error number (EEXIST when to is taken).
int rename_free(int dir, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  struct stat st;
  if (fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(dir, from, dir, to) == 0 ? 0 : errno;
}

// The k-th hidden name a file of name is set aside under.
void asidename(char* aside, size_t n, const char* name, int k) {
  snprintf(aside, n, k == 1 ? ".%s.porlanx-old" : ".%s.porlanx-old%d", name, k);
}

// Moves the regular file name of identity old aside, to a hidden name of
// the folder that nothing has, and notes it in pending with its lock: 0, or
// the system's error number (fsmeanwhile when another file has the name by
// now, or another run holds its lock; ENOENT when nothing has it).
int moveaside(const Run& r, const char* name, const Fileid& old) {
  Pending& pending = *r.pend;
  const int dir = folderfd(r);
  // The file is locked before it moves, so that no run ever finds it aside
  // and free; one that cannot be read moves without a lock.
  int lock = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (lock < 0 && (errno == ENOENT || errno == ELOOP)) return errno == ENOENT ? ENOENT : fsmeanwhile;
  if (lock >= 0) {
    struct stat st;
    if (fstat(lock, &st) != 0 || !S_ISREG(st.st_mode) || fileid(st) != old ||
        flock(lock, LOCK_EX | LOCK_NB) != 0) {
      close(lock);
      return fsmeanwhile;
    }
  }
  for (int k = 1;; k++) {
    char aside[sizeof pending.aside];
    asidename(aside, sizeof aside, name, k);
    int e = rename_free(dir, name, aside);
    if (e == EEXIST && k < 1000) continue;
    struct stat st;
    if (e == 0 && (fstatat(dir, aside, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                   fileid(st) != old)) {
      // Another file took the name meanwhile: it is put back as it was.
      renameat(dir, aside, dir, name);
      e = fsmeanwhile;
    }
    if (e != 0) {
      if (lock >= 0) close(lock);
      return e;
    }
    memcpy(pending.aside, aside, sizeof aside);
    pending.lock = lock;
    return 0;
  }
}

// The names of the member files' folder's entries, as it holds them.
void readentries(Run& r) {
  r.entries.clear();
  int fd = openat(folderfd(r), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return;
  }
  while (struct dirent* e = readdir(d)) r.entries.insert(e->d_name);
  closedir(d);
  r.entriesread = true;
}

// True when the folder dir holds no hidden name of the form a file set
// aside has (.NAME.porlanx-old...), as its entries tell now; one of more
// than 16,384 entries is not read through (it may hold one), so that this
// never costs more than a few milliseconds.
bool noaside(int dir) {
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return false;
  }
  bool none = true;
  long n = 0;
  while (struct dirent* e = readdir(d))
    if (++n > 16384 || (e->d_name[0] == '.' && strstr(e->d_name, ".porlanx-old"))) {
      none = false;
      break;
    }
  closedir(d);
  return none;
}

}  // namespace

void fssignals() {
  signal(SIGXFSZ, SIG_IGN);  // a member file at the file-size limit: "write err"
  signal(SIGPIPE, SIG_IGN);  // a report no one reads: the error writing standard output
}

void fspipeend() {
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);  // (a SIGPIPE held blocked by the parent)
}

void fsreportbuffer(FILE* f, char* buf, size_t n) {
  if (fileno(f) >= 0 && !isatty(fileno(f))) setvbuf(f, buf, _IOFBF, n);
}

int fsstdopen() {
  int opened = 0;
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (n >= 0 && n != fd) close(n);
    if (n == fd) opened |= 1 << fd;
  }
  return opened;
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

bool fsnativedefault() {
  return true;
}

bool fslfnative() {
  return true;
}

bool fsutf8names() {
  return true;
}

bool fsisfile(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

bool fsisdir(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool fsfileidof(const char* name, Fileid* id) {
  struct stat st;
  if (stat(name, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  *id = fileid(st);
  return true;
}

FILE* fsdocbegin(Run& r, const char* name, std::string* tmp, Fileid* id, Fileid* dir, bool* fold) {
  const char* base = fsbasename(name);
  const std::string folder(name, static_cast<size_t>(base - name));
  struct stat st;
  const bool there = stat(name, &st) == 0;
  if (!*base || (there && S_ISDIR(st.st_mode))) {
    errno = EISDIR;
    return nullptr;
  }
  struct stat link;
  if (lstat(name, &link) == 0 && !S_ISREG(link.st_mode)) {
    // A link (/dev/stdout), a device or a FIFO is written to as it is: no
    // file takes its name.
    FILE* f = fopen(name, "wb");
    if (!f) return nullptr;
    tmp->clear();
    *fold = false;
    if (fstat(fileno(f), &st) == 0) *id = fileid(st);
    if (stat(folder.empty() ? "." : folder.c_str(), &st) == 0) *dir = fileid(st);
    return f;
  }
  std::string t = folder + "." + base + ".porlanx-json-XXXXXX";
  if (t.size() >= sizeof Pending::doc) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  int fd = mkstemp(t.data());
  if (fd < 0) return nullptr;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  Pending& pending = *r.pend;
  begin(pending);
  strcpy(pending.doc, t.c_str());
  end(pending);
  // The mode a file made by name would have, or the one it has.
  mode_t mode;
  if (there && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    mode = umask(0);
    umask(mode);
    mode = 0666 & ~mode;
  }
  fchmod(fd, mode);
  struct stat at, in;
  FILE* f = fstat(fd, &at) == 0 && stat(folder.empty() ? "." : folder.c_str(), &in) == 0
                ? fdopen(fd, "wb")
                : nullptr;
  if (!f) {
    int e = errno != 0 ? errno : EIO;
    close(fd);
    fsdocdone(r, nullptr, t, nullptr);
    errno = e;
    return nullptr;
  }
  *tmp = t;
  *id = fileid(at);
  *dir = fileid(in);
  // The folder finds the file under its name with each letter's case
  // turned, or not.
  for (size_t i = folder.size(); i < t.size(); i++) {
    char& c = t[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  struct stat other;
  *fold = stat(t.c_str(), &other) == 0 && fileid(other) == *id;
  return f;
}

int fsdocdone(Run& r, FILE* f, const std::string& tmp, const char* name) {
  errno = 0;
  int e = f && fclose(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (tmp.empty()) return e;  // written to as it is
  if (e == 0 && name && rename(tmp.c_str(), name) != 0) e = errno;
  if (e != 0 || !name) unlink(tmp.c_str());
  Pending& pending = *r.pend;
  begin(pending);
  pending.doc[0] = 0;
  end(pending);
  return e;
}

bool fsfolderid(const Run& r, Fileid* id) {
  struct stat st;
  if ((r.folder >= 0 ? fstat(static_cast<int>(r.folder), &st) : stat(".", &st)) != 0) return false;
  *id = fileid(st);
  return true;
}

const char* fsbasename(const char* name) {
  const char* slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

int fsfinddir(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (access(path, W_OK | X_OK) != 0) return errno;
  return 0;
}

int fsholdsub(const Run& r, const char* name, bool make, bool* made, Run& sub) {
  const int dir = folderfd(r);
  *made = false;
  if (make) {
    if (mkdirat(dir, name, 0777) == 0)
      *made = true;
    else if (errno != EEXIST)
      return errno;
  }
  // What has the name is held only when it is a folder itself.
  int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int e = errno == ELOOP ? ENOTDIR : errno;
    if (*made) unlinkat(dir, name, AT_REMOVEDIR);
    *made = false;
    return e;
  }
  sub.folder = fd;
  return 0;
}

void fsremovesub(const Run& r, const char* name) {
  unlinkat(folderfd(r), name, AT_REMOVEDIR);
}

int fsnullfd() {
  return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

FILE* fsnullstream() {
  return fopen("/dev/null", "wb");
}

FILE* fsscratch() {
  FILE* f = tmpfile();
  // Positioned once, the stream knows its offset: glibc's ftell, which the
  // report's spans take at every listing line, then asks no system call.
  if (f) fseeko(f, 0, SEEK_SET);
  return f;
}

int fsdatafd(FILE* f) {
  fflush(f);
  return fileno(f);
}

FILE* fsbinaryin(FILE* f) {
  return f;
}

long fsreadsome(FILE* f, void* buf, size_t n) {
  for (;;) {
    ssize_t k = read(fileno(f), buf, n);
    if (k >= 0 || errno != EINTR) return static_cast<long>(k);
  }
}

int fsholddir(Run& r) {
  const char* path = r.outdir.empty() ? "." : r.outdir.c_str();
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  // A folder that may be written but not listed is held all the same.
  if (fd < 0 && errno == EACCES) fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  if (fd < 0) return errno;
  r.folder = fd;
  return 0;
}

void fsreleasedir(Run& r) {
  if (r.folder >= 0) close(static_cast<int>(r.folder));
  r.folder = -1;
}

int fsprobe(Run& r, const char* name, Fileid* id) {
  struct stat st;
  if (fstatat(folderfd(r), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? fsnone : errno;
  *id = fileid(st);
  if (!S_ISREG(st.st_mode)) return fsother;
  if (isstream(st, r.fin) || r.inputids.count(fileid(st))) return fsinput;
  if (isstream(st, r.out) || isstream(st, r.err)) return fsconsole;
  // A folder that finds names without regard to case (exFAT, say) may find
  // another entry under this one; its identity cannot tell, since such a
  // folder may number one file differently under each name.
  if (!r.entries.count(name)) readentries(r);
  if (!r.entries.count(name)) return fsalias;
  return fsregular;
}

int fscreate(Run& r, const char* name, const Fileid* old, Fileid* id, int* why) {
  if (!fits(name)) {
    *why = ENAMETOOLONG;
    return -1;
  }
  const int dir = folderfd(r);
  Pending& pending = *r.pend;
  begin(pending, dir, name);
  *why = old ? moveaside(r, name, *old) : 0;
  int fd = -1;
  if (*why == 0) {
    // A new file, or nothing: whatever has the name is not opened.
    fd = openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
      pending.made = 1;
    } else {
      *why = errno;
      undo(pending);  // the file moved aside goes back
    }
  }
  end(pending);
  if (fd < 0) return -1;
  if (r.entriesread) r.entries.insert(name);
  if (id) fsfileid(fd, id);
  return fd;
}

bool fsfileid(int fd, Fileid* id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *id = fileid(st);
  return true;
}

int fslink(Run& r, const char* target, const char* name, const Fileid* old) {
  if (!fits(name)) return ENAMETOOLONG;
  const int dir = folderfd(r);
  Pending& pending = *r.pend;
  begin(pending, dir, name);
  int e = old ? moveaside(r, name, *old) : 0;
  if (e == 0 && linkat(dir, target, dir, name, 0) != 0) {
    e = errno;
    undo(pending);
  }
  end(pending);
  if (e != 0) return e;
  if (r.entriesread) r.entries.insert(name);
  fswritten(r);  // a link is whole at once
  return 0;
}

#ifdef __EMSCRIPTEN__
// The browser's build, whose time_t has 32 bits: the times go to
// JavaScript and come back as numbers of 64 bits. The zone's offset at t
// seconds since the epoch, as the page's Date has it.
EM_JS(double, jszoneoffset, (double t), { return -new Date(t * 1000).getTimezoneOffset() * 60; });

// Sets the modification and access time of the file open as fd to t
// seconds since the epoch: 0, or the error number of the file system's
// failure.
EM_JS(int, jssettime, (int fd, double t), {
  try {
    FS.utime(FS.getStream(fd).path, t * 1000, t * 1000);
    return 0;
  } catch (e) {
    return e.errno || 5;
  }
});
#endif

bool fslocalsecs(long long naive, long long* secs) {
  // Less the zone's offset there; localtime_r, unlike mktime, does not look
  // at the zone's file again each time.
  auto offset = [](long long t, long* off) {
#ifdef __EMSCRIPTEN__
    *off = static_cast<long>(jszoneoffset(static_cast<double>(t)));
#else
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    if (static_cast<long long>(tt) != t || !localtime_r(&tt, &tm)) return false;
    *off = tm.tm_gmtoff;
#endif
    return true;
  };
  long first, later;
  if (!offset(naive, &first)) return false;
  long long t = naive - first;
  // Across a change of the offset (summer time), the offset at the result.
  if (offset(t, &later) && later != first) t = naive - later;
  *secs = t;
  return true;
}

int fssettimefd(int fd, long long when) {
  // Its access time too, as unzip sets it (the browser's in-memory files
  // keep one time, the later of the two).
#ifdef __EMSCRIPTEN__
  return jssettime(fd, static_cast<double>(when));
#else
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(when);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  return futimens(fd, ts) == 0 ? 0 : errno;
#endif
}

void fswritten(Run& r) {
  Pending& pending = *r.pend;
  begin(pending);
  if (pending.aside[0]) unlinkat(pending.dir, pending.aside, 0);
  pending.aside[0] = 0;
  pending.made = 0;
  unlock(pending);
  end(pending);
}

void fsdiscard(Run& r) {
  Pending& pending = *r.pend;
  begin(pending);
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
  pending.made = 0;
  end(pending);
}

int fsleftover(Run& r, const char* name, int* k, bool restore, bool taken, std::string* hidden) {
  if (!fits(name)) return fsnone;
  const int dir = folderfd(r);
  // Each name looked up costs a search of the folder, as much as making a
  // file: in a folder that held no name of a file set aside, as most hold
  // none, none is.
  if (r.asidesnone < 0) r.asidesnone = noaside(dir) ? 1 : 0;
  if (r.asidesnone == 1) return fsnone;
  for (;; ++*k) {
    char aside[sizeof Pending::aside];
    asidename(aside, sizeof aside, name, *k);
    struct stat st;
    int fd = openat(dir, aside, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Something that cannot be opened (a link, a file that cannot be read)
    // is not known to be left.
    if (fd < 0 && errno == ENOENT) return fsnone;
    if (fd < 0) continue;
    // Its lock is held while it is looked at: no other run takes it then.
    // A run that let it go just before (removed, or renamed back) has left
    // the name by then.
    struct stat now;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        fstatat(dir, aside, &now, AT_SYMLINK_NOFOLLOW) != 0 || fileid(now) != fileid(st)) {
      close(fd);
      if (fstatat(dir, aside, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return fsnone;
      continue;
    }
    *hidden = aside;
    int what = taken || fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? fsother : fsregular;
    if (what == fsregular && restore && rename_free(dir, aside, name) != 0) what = fsother;
    if (what == fsregular && restore && r.entriesread) r.entries.insert(name);
    close(fd);
    return what;
  }
}

void fsinterrupts(Run& r) {
  // The state watched lasts to the end of the process, past the run's (the
  // handler may run after main has returned): never freed.
  Pending* kept = new Pending;
  r.pend = std::shared_ptr<Pending>(kept, [](Pending*) {});
  watched = kept;
  struct sigaction sa {};
  sa.sa_handler = interrupted;
  sa.sa_flags = SA_RESTART;  // a call it waited for goes on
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

