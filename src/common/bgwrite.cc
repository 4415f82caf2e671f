// The background writer of member files, a thread that writes the buffers
// handed over, in turn, while the run fills the next, and the background
// reader of a large input file, a thread that reads it ahead into buffers
// the run takes in turn, where the build has them (PORLANX_BGWRITER, set
// for POSIX systems with threads); elsewhere every write and read is made
// at once.
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/common.h"

#if PORLANX_BGWRITER
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#endif

#if PORLANX_BGWRITER
// The writes handed over, in turn: the run fills one buffer while this
// thread writes those before it.
struct Bgwriter {
  // A write of n bytes at data to fd; or, with no data, fd to be closed
  // once its time is set to when.
  struct Job {
    int fd;
    const void* data;
    size_t n;
    long long when;
  };
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  std::deque<Job> jobs;  // the first is being written
  int writes = 0;        // writes among them
  int closes = 0;        // closes handed over since the thread was last woken
  bool stop = false;
  int err = 0;           // the first failure since the last fsbgwait
  int failedfd = -1;     // ... its file, to which nothing more is written
};

namespace {

// Tells the thread of w (a writer or a reader) to stop, and waits for it.
template <typename Worker>
void stopthread(Worker& w) {
  {
    std::lock_guard<std::mutex> lock(w.m);
    w.stop = true;
    w.cv.notify_all();
  }
  w.thread.join();
}

}  // namespace

namespace {

void bgloop(Bgwriter* w) {
  std::unique_lock<std::mutex> lock(w->m);
  for (;;) {
    w->cv.wait(lock, [w] { return !w->jobs.empty() || w->stop; });
    if (w->jobs.empty()) return;
    Bgwriter::Job job = w->jobs.front();
    int e = 0;
    if (!job.data) {
      lock.unlock();
      fssettimefd(job.fd, job.when);  // a time that cannot be set leaves the file as it is
      close(job.fd);                  // the run's close said what the file system says of it
      lock.lock();
    } else if (job.fd != w->failedfd) {
      lock.unlock();
      e = fswrite(job.fd, job.data, job.n);
      lock.lock();
    }
    if (e != 0 && w->err == 0) {
      w->err = e;
      w->failedfd = job.fd;
    }
    if (job.data) w->writes--;
    w->jobs.pop_front();
    w->cv.notify_all();
  }
}

void startwriter(Run& r) {
  if (r.bg) return;
  // The thread never takes an interrupt: the handler's state is the run's
  // thread's, which sees every interrupt when it is safe.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  r.bg = new Bgwriter;
  r.bg->thread = std::thread(bgloop, r.bg);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

bool fsbghas() {
  return true;
}

void fsbgwrite(Run& r, int fd, const void* data, size_t n) {
  startwriter(r);
  std::lock_guard<std::mutex> lock(r.bg->m);
  r.bg->jobs.push_back({fd, data, n, 0});
  r.bg->writes++;
  r.bg->closes = 0;
  r.bg->cv.notify_all();
}

int fsbgclose(Run& r, int fd, long long when) {
  // The time is set, and the file let go, on the writer's thread, through
  // a descriptor of its own: the close here still tells what the file
  // system says of the file (a remote one may tell of a failed write only
  // then), and costs little, the file being open still. The thread is woken
  // once for a few files, and whenever the run waits for it.
  startwriter(r);
  const int other = dup(fd);
  if (other < 0) fssettimefd(fd, when);
  const int e = fsclose(fd);
  if (other < 0) return e;
  std::lock_guard<std::mutex> lock(r.bg->m);
  r.bg->jobs.push_back({other, nullptr, 0, when});
  if (++r.bg->closes >= 16) {
    r.bg->closes = 0;
    r.bg->cv.notify_all();
  }
  return e;
}

int fsbgfree(Run& r, const void* data) {
  if (!r.bg) return 0;
  std::unique_lock<std::mutex> lock(r.bg->m);
  r.bg->cv.wait(lock, [&] {
    for (const Bgwriter::Job& j : r.bg->jobs)
      if (j.data == data) return false;
    return true;
  });
  return r.bg->err;
}

int fsbgwait(Run& r) {
  if (!r.bg) return 0;
  std::unique_lock<std::mutex> lock(r.bg->m);
  r.bg->cv.wait(lock, [&] { return r.bg->writes == 0; });
  int e = r.bg->err;
  r.bg->err = 0;
  r.bg->failedfd = -1;
  return e;
}

void fsbgend(Run& r) {
  if (!r.bg) return;
  stopthread(*r.bg);
  delete r.bg;
  r.bg = nullptr;
}

// The input read ahead: four buffers, filled in turn from the file's
// offset on by this thread and taken in turn by the run. Each keeps room
// in front of its data for a record's first bytes carried over from the
// buffer before, and a guard behind it.
struct Bgreader {
  static constexpr int count = 4;
  static constexpr int room = 512;
  struct Buffer {
    unsigned char mem[room + inbufsize + 8] = {};
    long n = 0;           // bytes read into it
    int err = 0;          // the read failed
    long long end = 0;    // the file's offset behind its bytes
    bool full = false;    // filled, not yet taken
  };
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  Buffer buf[count];
  int fd = -1;
  long long size = 0;      // the file's size when it was opened
  long long offset = 0;    // where the next read begins
  int next = 0;            // the buffer the run takes next
  int current = -1;        // the one it has
  bool done = false;       // the end or a failure was read
  bool stop = false;
  long long currentend = 0;
};

namespace {

void rdloop(Bgreader* b) {
  std::unique_lock<std::mutex> lock(b->m);
  for (int k = 0;; k = (k + 1) % Bgreader::count) {
    // The buffer is free once the run has taken it and moved on.
    b->cv.wait(lock, [&] { return b->stop || (!b->buf[k].full && k != b->current); });
    if (b->stop) return;
    long long at = b->offset;
    lock.unlock();
    ssize_t n;
    do {
      n = pread(b->fd, b->buf[k].mem + Bgreader::room, inbufsize, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    int e = n < 0 ? (errno != 0 ? errno : EIO) : 0;
    lock.lock();
    b->buf[k].n = n > 0 ? n : 0;
    b->buf[k].err = e;
    b->offset = at + b->buf[k].n;
    b->buf[k].end = b->offset;
    b->buf[k].full = true;
    b->cv.notify_all();
    if (n <= 0) {
      b->done = true;
      return;
    }
  }
}

}  // namespace

bool fsbgreadstart(Run& r) {
  if (r.rd || r.dbugplain || !r.fin || fileno(r.fin) < 0) return false;
  struct stat st;
  if (fstat(fileno(r.fin), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= (8 << 20)) return false;
  off_t at = ftello(r.fin);
  if (at != 0) return false;  // something was read through the stream already
  auto* b = new Bgreader;
  b->fd = fileno(r.fin);
  b->size = st.st_size;
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  b->thread = std::thread(rdloop, b);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  r.rd = b;
  return true;
}

long fsbgnext(Run& r, bool keep) {
  Bgreader* b = r.rd;
  std::unique_lock<std::mutex> lock(b->m);
  Bgreader::Buffer& nb = b->buf[b->next];
  b->cv.wait(lock, [&] { return nb.full; });
  if (nb.n == 0) {
    // The end, or a failure: what the run has stays as it is.
    if (nb.err != 0) r.inerr = nb.err;
    return 0;
  }
  long tail = keep ? r.inlen - r.inpos : 0;
  if (tail < 0 || tail > Bgreader::room) tail = 0;
  unsigned char* data = nb.mem + Bgreader::room - tail;
  if (tail > 0) memmove(data, r.inbuf + r.inpos, static_cast<size_t>(tail));
  b->current = b->next;  // the one before is free again
  b->next = (b->next + 1) % Bgreader::count;
  b->currentend = nb.end;
  nb.full = false;
  b->cv.notify_all();
  r.inbuf = data;
  r.inpos = 0;
  r.inlen = static_cast<int>(tail + nb.n);
  return nb.n;
}

long long fsbgrest(const Run& r) {
  const Bgreader* b = r.rd;
  struct stat st;
  long long size = fstat(b->fd, &st) == 0 ? static_cast<long long>(st.st_size) : b->size;
  return size > b->currentend ? size - b->currentend : 0;
}

void fsbgreadend(Run& r) {
  if (!r.rd) return;
  stopthread(*r.rd);
  delete r.rd;
  r.rd = nullptr;
  r.inbuf = r.inbufarr;
  r.inpos = r.inlen = 0;
}
#else
// Where there is no writer thread (Windows, the browser's build): member
// files are written at once (fsbghas), and nothing is ever handed over.
struct Bgwriter {};

bool fsbghas() {
  return false;
}

void fsbgwrite(Run&, int fd, const void* data, size_t n) {
  fswrite(fd, data, n);
}

int fsbgclose(Run&, int fd, long long when) {
  fssettimefd(fd, when);  // a time that cannot be set leaves the file as it is
  return fsclose(fd);
}

int fsbgfree(Run&, const void*) {
  return 0;
}

int fsbgwait(Run&) {
  return 0;
}

void fsbgend(Run&) {}

bool fsbgreadstart(Run&) {
  return false;
}

long fsbgnext(Run&, bool) {
  return 0;
}

long long fsbgrest(const Run&) {
  return 0;
}

void fsbgreadend(Run&) {}
#endif
