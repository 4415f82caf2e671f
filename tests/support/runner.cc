// In-process runs: a fresh temporary directory per run, the console streams
// pointed at memory streams, the directory read back afterwards. Also the
// built program run as a process, the one place where the tests' platforms
// differ.
#include "support/runner.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

#include "common/common.h"
#include "run/run.h"

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are. A file that can't be opened reads as "", the same as an
// empty one.
std::string readfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

static void writefile(const fs::path& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file of a run's directory as a result shows it: its bytes, or what
// kind of file it is.
static std::string entrytext(const fs::directory_entry& e) {
  // The link test must come first: the two tests after it follow links and would report the target
  // instead.
  if (e.is_symlink()) return "<link>";
  if (e.is_regular_file()) return readfile(e.path().string());
  if (e.is_directory()) return "<dir>";
  return "<special>";
}

// The stream must be open for both writing and reading. It stays open, at its end, and the caller
// still owns it.
std::string readstream(FILE* f) {
  std::string s;
  fflush(f);
  rewind(f);
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Runs the program's code inside this process. The current directory is changed for the whole
// process, so two runs can't overlap in threads. Without a temporary directory the result comes
// back in its default state.
RunResult runporlanx(const RunSpec& setup) {
  RunResult res;
  fs::path dir = maketempdir("porlanx-test");
  if (dir.empty()) return res;
  for (auto& [name, data] : setup.files) writefile(dir / name, data);
  for (auto& [name, target] : setup.links) makelink(target, dir / name);

  fs::path old = fs::current_path();
  fs::current_path(dir);

  auto r = std::make_unique<Run>();
  // The streams are also kept in locals because atstart may put a wrapper in r->out, as
  // limitafterclose does; the text is read back from the scratch file itself.
  FILE* out = scratchfile();
  FILE* err = scratchfile();
  FILE* in = scratchfile();
  fwrite(setup.input.data(), 1, setup.input.size(), in);
  rewind(in);
  r->out = out;
  r->err = err;
  r->in = in;
  if (!setup.showaddr) r->showsnapaddr = 0;
  // The hook comes after the streams are set, so it can replace them, and before any argument is
  // handled.
  if (setup.atstart) setup.atstart(*r);

  // With fin set, the command line is bypassed: the mode and the control defaults are set here, in
  // that order, and readxmi reads the given stream directly.
  if (setup.fin) {
    if (setup.mode == "--classic")
      r->native = false;  // the classic defaults are the Run's own
    else
      moderesolve(*r, false);
    ctldefaults(*r);
    r->fin = setup.fin;
    res.status = readxmi(*r);
  } else {
    std::vector<std::string> args = setup.args;
    // Both inserts go to the front, so the later one ends up first: "porlanx", then the mode if
    // there is one, then the caller's arguments.
    if (!setup.mode.empty()) args.insert(args.begin(), setup.mode);
    args.insert(args.begin(), "porlanx");
    // The pointers lead into the strings of args, which must not change from here on. The closing
    // null is not part of the count passed to mainrun.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    res.status = mainrun(*r, static_cast<int>(args.size()), argv.data());
  }

  // The hook runs while the temporary directory is still current and before the output is
  // collected, so what it prints to the run's streams is included.
  if (setup.atend) setup.atend();
  res.out = readstream(out);
  res.err = readstream(err);
  fclose(out);
  fclose(err);
  fclose(in);

  // Leave the directory before deleting it; Windows refuses to remove a process's current
  // directory.
  fs::current_path(old);
  for (auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    // Names supplied by the caller are left out, so the result holds what the run added; a
    // supplied file that the run rewrote does not show up here.
    if (setup.files.count(name) || setup.links.count(name)) continue;
    res.files[name] = entrytext(e);
  }
  fs::remove_all(dir);
  return res;
}

#ifndef _WIN32
namespace {

// Write hook of the wrapped stream: the cookie is the stream that was wrapped. The limit drops
// before the marker text itself is passed on. The search covers one buffer at a time, so the
// marker has to arrive within a single call.
ssize_t lowerlimit(void* cookie, const char* buf, size_t n) {
  if (memmem(buf, n, "closeout: closing ", 18)) {
    // The hard limit goes down too, and an unprivileged process can't raise it again, so this
    // belongs in a child process.
    rlimit lim{2000, 2000};
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  return static_cast<ssize_t>(fwrite(buf, 1, n, static_cast<FILE*>(cookie)));
}

}  // namespace

void limitafterclose(Run& r) {
  // There is no close hook, so closing the wrapper leaves the wrapped stream open for whoever
  // reads it afterwards.
  cookie_io_functions_t io{nullptr, lowerlimit, nullptr, nullptr};
  r.out = fopencookie(r.out, "w", io);
  // Unbuffered, so lowerlimit sees the text when it is printed and not at some later flush.
  setvbuf(r.out, nullptr, _IONBF, 0);
}

namespace {

// An 8-byte length in the machine's own byte order, then the bytes: "ab" takes 10 bytes. Newlines
// and zero bytes in the data need no escaping, and both ends of the pipe run on the same machine.
void putstr(std::string& to, const std::string& s) {
  uint64_t n = s.size();
  to.append(reinterpret_cast<const char*>(&n), sizeof n);
  to += s;
}

// Takes the next string written by putstr and moves at past it, so strings come out in the order
// they went in. The length is copied with memcpy because it may lie at an unaligned position.
std::string getstr(const std::string& from, size_t& at) {
  uint64_t n = 0;
  if (at + sizeof n > from.size()) return "";
  memcpy(&n, from.data() + at, sizeof n);
  at += sizeof n;
  std::string s = from.substr(at, n);
  at += n;
  return s;
}

// A write to a pipe may take just part of the data, so the rest is offered again until all is sent
// or a write fails.
void writeall(int fd, const std::string& s) {
  for (size_t at = 0; at < s.size();) {
    ssize_t k = write(fd, s.data() + at, s.size() - at);
    if (k <= 0) return;
    at += static_cast<size_t>(k);
  }
}

// How drain feeds and reads a program.
struct Feed {
  // Held by reference: the string has to outlive the Feed.
  const std::string& input;  // written to the descriptor in
  bool endless = false;      // then zero bytes, until the program's output ends
  int oneline = -1;          // the descriptor of fds read up to its first line end, then closed
};

// Reads the descriptors in fds to their ends, writing the input to the
// descriptor in (closed when done, or when every one of fds has ended; -1
// for none), for at most seconds. False when the time ran out.
bool drain(std::vector<int> fds, std::vector<std::string*> into, int in, const Feed& feed,
           double seconds) {
  // The steady clock keeps the deadline unaffected by changes to the system time.
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const std::string& input = feed.input;
  static const char zeros[65536] = {};
  size_t sent = 0;
  // With nothing to send, the input is closed at once, so the program finds the end of its input
  // at its first read.
  if (in >= 0 && input.empty() && !feed.endless) {
    close(in);
    in = -1;
  }
  for (;;) {
    // The list is rebuilt each round, since descriptors closed in the last one are now -1 and must
    // drop out.
    std::vector<pollfd> p;
    for (int fd : fds)
      if (fd >= 0) p.push_back({fd, POLLIN, 0});
    if (p.empty()) {
      if (in >= 0) close(in);
      return true;
    }
    if (in >= 0) p.push_back({in, POLLOUT, 0});
    // Rounded down to whole milliseconds, so less than one millisecond left counts as time run
    // out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (in >= 0) close(in);
      return false;
    }
    // A timeout or an interrupting signal both lead back to the deadline check above.
    if (poll(p.data(), p.size(), static_cast<int>(left.count())) <= 0) continue;
    for (const pollfd& q : p) {
      // Any event counts, not just readable data: a hangup must reach the read below, which then
      // returns 0 and closes the descriptor.
      if (!q.revents) continue;
      if (q.fd == in) {
        // Once the input is used up, zeros follow. This point is reached with nothing left to send
        // just when the feed is endless, as the input is otherwise closed below.
        ssize_t k = sent < input.size() ? write(in, input.data() + sent, input.size() - sent)
                                        : write(in, zeros, sizeof zeros);
        if (k > 0) sent += static_cast<size_t>(k);
        // A failed write also ends the feeding, for example when the program has closed its input;
        // its output is still read to the end.
        if (k <= 0 || (sent >= input.size() && !feed.endless)) {
          close(in);
          in = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t k = read(q.fd, buf, sizeof buf);
      // The slot found by descriptor number also picks the string that gets the text. Closed slots
      // hold -1 and match nothing.
      for (size_t i = 0; i < fds.size(); i++) {
        if (fds[i] != q.fd) continue;
        if (k > 0) into[i]->append(buf, static_cast<size_t>(k));
        // Closing after the first line makes the program's later writes hit a broken pipe.
        // Whatever arrived in the same read as the line end is kept.
        bool lineread = q.fd == feed.oneline && into[i]->find('\n') != std::string::npos;
        if (k <= 0 || lineread) {
          close(fds[i]);
          fds[i] = -1;
        }
      }
    }
  }
}

// Waits for the child pid: its exit status, or kHung (after killing it)
// when hung is set.
int reap(pid_t pid, bool hung) {
  // A hung child has to be killed first, or the wait below would block with it.
  if (hung) kill(pid, SIGKILL);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (hung) return kHung;
  // A child ended by a signal gives 128 plus the signal number, as shells do: SIGSEGV, 11, gives
  // 139.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

// Runs runporlanx in a forked child, so that a file-size limit or a hang can't affect the test
// process. The child sends status, output, error text and then name and data pairs through a pipe;
// the parent takes them apart in the same order.
RunResult runchild(const RunSpec& setup, long long fsize, double seconds) {
  int p[2];
  if (pipe(p) != 0) return {};
  // fork copies unwritten stream buffers, and the child could then print the same text a second
  // time.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    RunSpec s = setup;
    // The new hook calls the one in setup, not the one in s, which would be itself.
    s.atstart = [&](Run& r) {
      if (setup.atstart) setup.atstart(r);
      // Set this late, the limit does not touch the files runporlanx has already written for the
      // run. A negative fsize means no limit.
      if (fsize >= 0) {
        // With the signal ignored, a write past the limit fails with an error the program can
        // handle, instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
        setrlimit(RLIMIT_FSIZE, &lim);
      }
    };
    RunResult r = runporlanx(s);
    std::string msg;
    putstr(msg, std::to_string(r.status));
    putstr(msg, r.out);
    putstr(msg, r.err);
    for (auto& [name, data] : r.files) {
      putstr(msg, name);
      putstr(msg, data);
    }
    // The file-size limit does not apply to pipes, so the result gets through even with a limit of
    // 0.
    writeall(p[1], msg);
    // _exit skips the exit handlers and static destructors copied from the test process.
    _exit(0);
  }
  // The parent's copy of the write end must go, or drain would wait for an end that does not come.
  close(p[1]);
  std::string msg;
  // The pipe is emptied before the child is waited for: a message larger than the pipe's buffer
  // would otherwise block the child in its write.
  bool done = drain({p[0]}, {&msg}, -1, Feed{""}, seconds);
  RunResult res;
  res.status = reap(pid, !done);
  if (!done) return res;
  size_t at = 0;
  res.status = std::stoi("0" + getstr(msg, at));
  res.out = getstr(msg, at);
  res.err = getstr(msg, at);
  while (at < msg.size()) {
    std::string name = getstr(msg, at);
    res.files[name] = getstr(msg, at);
  }
  return res;
}

RunResult runprog(const ProgSpec& job, double seconds) {
  RunResult res;
  fs::path dir = maketempdir("porlanx-prog");
  if (dir.empty()) return res;
  for (auto& [name, data] : job.files) writefile(dir / name, data);
  fs::path old = fs::current_path();
  fs::current_path(dir);
  // Runs in the test process, with the program's directory current.
  if (job.atstart) job.atstart();
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return res;
  std::vector<std::string> args = job.args;
  if (!job.mode.empty()) args.insert(args.begin(), job.mode);
  args.insert(args.begin(), PORLANX_BINARY);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  fflush(nullptr);
  // A program that ends before it has read all its input must not end the
  // test with SIGPIPE.
  void (*oldpipe)(int) = signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    // The program's own signal dispositions, whatever the test's.
    signal(SIGPIPE, SIG_DFL);
    // An ignored signal stays ignored across execv, so the defaults have to be put back
    // explicitly.
    signal(SIGXFSZ, SIG_DFL);
    if (job.fsize >= 0) {
      rlimit lim{static_cast<rlim_t>(job.fsize), static_cast<rlim_t>(job.fsize)};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    dup2(in[0], 0);
    if (!job.stdoutfile.empty()) {
      // The name is relative to the run's directory, which the child inherits. Opened read-only,
      // the descriptor makes the program's writes to standard output fail.
      int fd = open(job.stdoutfile.c_str(),
                    job.outreadonly ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(out[1], 1);
    }
    dup2(err[1], 2);
    // The originals go once they are duplicated. Left open, the child's own copy of in[1] would
    // keep its standard input from ending.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // Closed after the duplication, so the program starts without that descriptor at all.
    if (job.closein) close(0);
    if (job.closeout) close(1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  fs::current_path(old);
  // These ends belong to the child. Holding out[1] or err[1] open here would keep drain from
  // seeing the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Otherwise a large write could block here while the program is itself blocked on output that
  // drain is not reading.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  Feed feed{job.input, job.endless, job.outoneline ? out[0] : -1};
  bool done = drain({out[0], err[0]}, {&res.out, &res.err}, in[1], feed, seconds);
  res.status = reap(pid, !done);
  signal(SIGPIPE, oldpipe);
  for (auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (job.files.count(name)) continue;
    res.files[name] = entrytext(e);
  }
  fs::remove_all(dir);
  return res;
}

#else

// Windows has no fork: the run is in-process, with neither bound (the tests
// of a file-size limit or of a hang skip there).
RunResult runchild(const RunSpec& setup, long long, double) {
  return runporlanx(setup);
}

namespace {

// One argument of a command line as the C runtime splits it again.
std::string quotearg(const std::string& a) {
  // Plain arguments pass unchanged. An empty one needs its quotes, or it would vanish from the
  // command line.
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string q = "\"";
  size_t slashes = 0;
  for (char c : a) {
    if (c == '\\') {
      slashes++;
      continue;
    }
    // Backslashes are special just before a quote, where each is doubled and one more escapes the
    // quote. One backslash and a quote thus become three backslashes and a quote; before any other
    // character the backslashes stay as they are.
    q.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    q += c;
  }
  q.append(2 * slashes, '\\');
  return q + "\"";
}

// Starts path with args in dir, its standard handles in, out and err
// (inheritable, or null for a closed one), and waits for it at most
// seconds: its exit status, kHung when it had to be ended, -1 when it could
// not be started.
int runwait(const std::string& path, const std::vector<std::string>& args, const fs::path& dir,
            HANDLE in, HANDLE out, HANDLE err, double seconds) {
  std::string cmd = quotearg(path);
  for (const std::string& a : args) cmd += " " + quotearg(a);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // Without this flag the three handles below would be ignored.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(path.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      dir.string().c_str(), &si, &pi))
    return -1;
  int status = -1;
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(seconds * 1000)) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    // Termination is asynchronous; waiting makes sure the process is gone before the caller
    // deletes its directory.
    WaitForSingleObject(pi.hProcess, INFINITE);
    status = kHung;
  } else {
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code)) status = static_cast<int>(code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return status;
}

// The TRUE in the attributes lets a child inherit the handle. Writing creates or empties the file,
// reading needs it to exist. Failure gives INVALID_HANDLE_VALUE, not null.
HANDLE openinherit(const fs::path& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileA(path.string().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// Standard input is a file holding the input, standard output and error
// files of their own, read once the program has ended.
RunResult runprog(const ProgSpec& job, double seconds) {
  RunResult res;
  // The stream files live in a directory of their own, so they don't turn up among the files the
  // program made.
  const fs::path dir = maketempdir("porlanx-prog"), io = maketempdir("porlanx-io");
  if (dir.empty() || io.empty()) return res;
  for (auto& [name, data] : job.files) writefile(dir / name, data);
  writefile(io / "in", job.input);
  fs::path old = fs::current_path();
  fs::current_path(dir);
  if (job.atstart) job.atstart();
  // The directory can be left already, because runwait hands it to the new process itself.
  fs::current_path(old);
  const fs::path outpath = job.stdoutfile.empty() ? io / "out" : dir / job.stdoutfile;
  HANDLE in = job.closein ? nullptr : openinherit(io / "in", false);
  HANDLE out = job.closeout ? nullptr : openinherit(outpath, !job.outreadonly);
  HANDLE err = openinherit(io / "err", true);
  std::vector<std::string> args = job.args;
  if (!job.mode.empty()) args.insert(args.begin(), job.mode);
  res.status = runwait(PORLANX_BINARY, args, dir, in, out, err, seconds);
  for (HANDLE h : {in, out, err})
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // With stdoutfile set, the output is in dir and is reported among the result's files instead,
  // unless job.files holds that name.
  if (job.stdoutfile.empty()) res.out = readfile((io / "out").string());
  res.err = readfile((io / "err").string());
  for (auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (job.files.count(name)) continue;
    res.files[name] = entrytext(e);
  }
  fs::remove_all(dir);
  fs::remove_all(io);
  return res;
}

#endif

RunSpec runspec(std::vector<std::string> args, std::map<std::string, std::string> files,
                std::string input) {
  RunSpec s;
  s.args = std::move(args);
  s.files = std::move(files);
  s.input = std::move(input);
  return s;
}

RunResult runxmi(const std::string& xmi, std::vector<std::string> args, const std::string& input,
                 const std::string& name) {
  RunSpec s;
  s.args = std::move(args);
  s.files[name] = xmi;
  s.input = input;
  return runporlanx(s);
}

// Replaces the text between "<snap> " and the next dot, keeping the length after it: "<snap>
// 0x7f10.20 (0x0014)" becomes "<snap> ADDR.20 (0x0014)".
std::string maskaddr(const std::string& text) {
  static const std::regex hdr("<snap> [^ .]+\\.");
  return std::regex_replace(text, hdr, "<snap> ADDR.");
}

// 16 hexadecimal digits, new at each call (names of temporary files).
static std::string randomsuffix() {
  static std::mt19937_64 gen = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }();
  // Sixteen digits and the terminating zero; the zero padding keeps the length fixed.
  char suffix[17];
  snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(gen()));
  return suffix;
}

// Returns an empty path on failure, which callers must test for. The caller removes the directory.
fs::path maketempdir(const std::string& prefix) {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return {};
  for (int i = 0; i < 100; i++) {
    fs::path d = tmp / (prefix + "-" + randomsuffix());
    // False for a name that already exists, so the directory returned is one made by this call; a
    // taken name leads to another try.
    if (fs::create_directory(d, ec)) return d;
  }
  return {};
}

bool makelink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Windows distinguishes links to files from links to directories, so the kind must be known when
  // the link is made.
  if (fs::is_directory(target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  return CreateSymbolicLinkA(link.string().c_str(), target.string().c_str(), flags) &&
         GetFileAttributesA(link.string().c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  std::error_code ec;
  if (fs::is_directory(target))
    fs::create_directory_symlink(target, link, ec);
  else
    fs::create_symlink(target, link, ec);
  return !ec;
#endif
}

// A stream for writing and reading whose file disappears when it is closed, so text has to be read
// back before fclose.
FILE* scratchfile() {
#ifdef _WIN32
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return nullptr;
  for (int i = 0; i < 100; i++) {
    HANDLE h = CreateFileA((tmp / ("porlanx-scratch-" + randomsuffix())).string().c_str(),
                           GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    // On success the descriptor owns the handle, and the stream then owns the descriptor, so one
    // fclose releases all. On failure the handle is still ours to close.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
      CloseHandle(h);
      return nullptr;
    }
    return _fdopen(fd, "w+b");
  }
  return nullptr;
#else
  return tmpfile();
#endif
}

// Text as a text-mode stream writes it on the platform: on Windows "a\n" becomes "a\r\n",
// elsewhere it stays the same.
std::string consoletext(const std::string& text) {
#ifdef _WIN32
  std::string s;
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
#else
  return text;
#endif
}

BinResult runbinary(const std::string& path, const std::vector<std::string>& args,
                    const fs::path& dir, const std::string& input) {
  BinResult res;
  const fs::path io = maketempdir("porlanx-io");
  if (io.empty()) return res;
  const fs::path inpath = io / "in", outpath = io / "out";
  writefile(inpath, input);
#ifdef _WIN32
  HANDLE in = openinherit(inpath, false), out = openinherit(outpath, true);
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE)
    res.status = runwait(path, args, dir, in, out, out, 600);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
#else
  std::vector<std::string> all = args;
  all.insert(all.begin(), path);
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(inpath.c_str(), O_RDONLY);
    int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The files are opened before chdir, so their paths don't depend on dir; a relative program
    // path, however, is looked up from dir. Duplicating one descriptor for both outputs shares the
    // file position, so neither overwrites the other.
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(out, 2) < 0)
      _exit(127);
    close(in);
    close(out);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) res.status = WEXITSTATUS(st);
#endif
  res.out = readfile(outpath.string());
  fs::remove_all(io);
  return res;
}

#ifdef _WIN32
namespace {

// The identity and link count of the file at path, as Windows keeps them.
bool fileinfo(const fs::path& path, BY_HANDLE_FILE_INFORMATION* info) {
  // The backup flag is what allows a directory to be opened, and reading attributes needs no
  // access to the contents.
  HANDLE h = CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, info);
  CloseHandle(h);
  return ok;
}

}  // namespace

// 0 stands for a file that can't be examined, since an existing one has at least one link.
unsigned long linkcount(const fs::path& path) {
  BY_HANDLE_FILE_INFORMATION info;
  return fileinfo(path, &info) ? info.nNumberOfLinks : 0;
}

// A file index is unique just within its volume, so the volume's serial number is compared as
// well. Two paths that can't be opened do not count as the same.
bool samefile(const fs::path& a, const fs::path& b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return fileinfo(a, &x) && fileinfo(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}
#else
unsigned long linkcount(const fs::path& path) {
  std::error_code e;
  auto n = fs::hard_link_count(path, e);
  // On error the library returns the largest possible count, so the error code decides and 0 is
  // returned.
  return e ? 0 : static_cast<unsigned long>(n);
}

bool samefile(const fs::path& a, const fs::path& b) {
  std::error_code e;
  // With an error code passed, a failed lookup gives false instead of an exception.
  return fs::equivalent(a, b, e);
}
#endif
