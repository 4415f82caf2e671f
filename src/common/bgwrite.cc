// The background writer of member files: a thread that writes the buffers
// handed over, in turn, while the run fills the next, where the build has
// it (PORLANX_BGWRITER, set for POSIX systems with threads); elsewhere every
// write is made at once.
#include <cerrno>
#include <csignal>

#include "common/common.h"

#if PORLANX_BGWRITER
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#endif

#if PORLANX_BGWRITER
// The writes handed over, in turn: the run fills one buffer while this
// thread writes those before it.
struct Bgwriter {
  struct Job {
    int fd;
    const void* data;
    size_t n;
  };
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  std::deque<Job> jobs;  // the first is being written
  bool stop = false;
  int err = 0;           // the first failure since the last fsbgwait
  int failedfd = -1;     // ... its file, to which nothing more is written
};

namespace {

void bgloop(Bgwriter* w) {
  std::unique_lock<std::mutex> lock(w->m);
  for (;;) {
    w->cv.wait(lock, [w] { return !w->jobs.empty() || w->stop; });
    if (w->jobs.empty()) return;
    Bgwriter::Job job = w->jobs.front();
    int e = 0;
    if (job.fd != w->failedfd) {
      lock.unlock();
      e = fswrite(job.fd, job.data, job.n);
      lock.lock();
    }
    if (e != 0 && w->err == 0) {
      w->err = e;
      w->failedfd = job.fd;
    }
    w->jobs.pop_front();
    w->cv.notify_all();
  }
}

}  // namespace

bool fsbghas() {
  return true;
}

void fsbgwrite(Run& r, int fd, const void* data, size_t n) {
  if (!r.bg) {
    // The thread never takes an interrupt: the handler's state is the
    // run's thread's, which sees every interrupt when it is safe.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    r.bg = new Bgwriter;
    r.bg->thread = std::thread(bgloop, r.bg);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  std::lock_guard<std::mutex> lock(r.bg->m);
  r.bg->jobs.push_back({fd, data, n});
  r.bg->cv.notify_all();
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
  r.bg->cv.wait(lock, [&] { return r.bg->jobs.empty(); });
  int e = r.bg->err;
  r.bg->err = 0;
  r.bg->failedfd = -1;
  return e;
}

void fsbgend(Run& r) {
  if (!r.bg) return;
  {
    std::lock_guard<std::mutex> lock(r.bg->m);
    r.bg->stop = true;
    r.bg->cv.notify_all();
  }
  r.bg->thread.join();
  delete r.bg;
  r.bg = nullptr;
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

int fsbgfree(Run&, const void*) {
  return 0;
}

int fsbgwait(Run&) {
  return 0;
}

void fsbgend(Run&) {}
#endif
