// libFuzzer target: each input is one whole run of porlanx, in-process. The
// input's head chooses the run's options, its console script and its files;
// the rest is the transmission file:
//   options(3)  bit i set: the i-th option of optionbits is given; bit 23:
//               the input named is not there
//   setup(1)    bits 0-2 the output extension, 3-5 the prompt answers,
//               6 the input is IN.XMI named IN (else in.xmi), 7 a map
//               file follows
//   switches(1) the build-time debug switches
//   [maplen(1) map(maplen)]  PORLANX.MAP, when setup bit 7 is set
//   transmission: the rest
// Member files go to a scratch directory of this process, emptied after each
// run; of the console only the last bytes are kept. After each run the
// target checks what the run must leave behind: a status of 0, 1 or 4, the
// report at the end of the console output for 0 and 4, its files closed and
// its buffers freed, no file descriptor left open, the input file as it was,
// nothing but regular files written, and nothing written beside the scratch
// directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/common.h"
#include "run/run.h"

namespace {

// Each an option that differs from the default.
constexpr const char* optionbits[] = {
    "+rdw",     "-tran",    "+seq",      "-trim",    "+dirhex",  "+list",
    "+getseg",  "+snapseg", "+getblock", "+snapblock", "+block1", "+block2",
    "+dumpdir", "+snaphalt", "-halt",    "+map",     "-dir",     "-write",
    "-xmisum",  "-dsattr",  "+help",     "+helpbug", "+about",
};
constexpr uint32_t missinginput = 1u << 23;  // the input named is not there

// The output extension argument; null: none given.
constexpr const char* extensions[] = {
    nullptr, "TXT", "xmi", "", "a/b", "123456789012345678901234567890123456789",
    "1234567890123456789012345678901234567890", "MAP",
};

// Answers to the press-enter prompts, read in turn; at their end every
// prompt reads the end of input (enter).
constexpr const char* scripts[] = {
    "",           "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n", "x\n",    "\nx\n",
    "\n\n\nx\n",  "ab\n\n\n\n\nx\n",                  "abcdx\nx\n", "X\nX\n\n\nX\nx\n",
};

constexpr size_t headsize = 5;

struct Scratch {
  std::string top;    // holds work alone
  std::string work;   // the runs' current directory
};

Scratch* scratch = nullptr;

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "fuzz_run: %s\n", what);
  abort();
}

// Removes every file in dir; a subdirectory or an entry that cannot be
// removed is a finding.
void emptydir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) fail("scratch directory gone");
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names.push_back(e->d_name);
  }
  closedir(d);
  for (const std::string& n : names) {
    std::string p = dir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      fail("run left something not a regular file");
    if (unlink(p.c_str()) != 0) fail("cannot remove a member file");
  }
}

void removescratch() {
  if (!scratch) return;
  emptydir(scratch->work);
  rmdir(scratch->work.c_str());
  rmdir(scratch->top.c_str());
}

// Only work may be in top: anything else was written outside the run's
// directory.
void checktop() {
  DIR* d = opendir(scratch->top.c_str());
  if (!d) fail("scratch top directory gone");
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0 ||
        strcmp(e->d_name, "work") == 0)
      continue;
    fail("run wrote outside its current directory");
  }
  closedir(d);
}

void makescratch() {
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/porlanx-fuzz-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) fail("cannot make the scratch directory");
  scratch = new Scratch;
  scratch->top = buf.data();
  scratch->work = scratch->top + "/work";
  if (mkdir(scratch->work.c_str(), 0700) != 0) fail("cannot make the scratch directory");
  atexit(removescratch);
}

void writefile(const char* name, const uint8_t* data, size_t n) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot write the input file");
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w <= 0) fail("cannot write the input file");
    data += w;
    n -= static_cast<size_t>(w);
  }
  close(fd);
}

// The file holds the n bytes at data.
bool unchanged(const char* name, const uint8_t* data, size_t n) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> buf(n + 1);
  size_t got = 0;
  ssize_t k;
  while (got < buf.size() && (k = read(fd, buf.data() + got, buf.size() - got)) > 0)
    got += static_cast<size_t>(k);
  close(fd);
  return got == n && memcmp(buf.data(), data, n) == 0;
}

// A console stream that keeps only the last bytes written.
struct Tail {
  char last[5];
  size_t n;
};
ssize_t keeptail(void* c, const char* buf, size_t n) {
  auto* t = static_cast<Tail*>(c);
  for (size_t i = n > sizeof t->last ? n - sizeof t->last : 0; i < n; i++) {
    if (t->n == sizeof t->last) {
      memmove(t->last, t->last + 1, sizeof t->last - 1);
      t->n--;
    }
    t->last[t->n++] = buf[i];
  }
  return static_cast<ssize_t>(n);
}
bool endsdone(const Tail& t) { return t.n == 5 && memcmp(t.last, "Done\n", 5) == 0; }

// A console stream that reads a fixed text.
struct Script {
  const char* p;
  size_t n;
};
ssize_t readscript(void* c, char* buf, size_t n) {
  auto* s = static_cast<Script*>(c);
  if (n > s->n) n = s->n;
  memcpy(buf, s->p, n);
  s->p += n;
  s->n -= n;
  return static_cast<ssize_t>(n);
}

int lowestfd() {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open /dev/null");
  close(fd);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < headsize) return 0;
  if (!scratch) makescratch();
  int freefd = lowestfd();
  uint32_t optmask = data[0] | data[1] << 8 | data[2] << 16;
  uint8_t setup = data[3], switches = data[4];
  const uint8_t* rest = data + headsize;
  size_t restlen = size - headsize;

  int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || chdir(scratch->work.c_str()) != 0) fail("cannot enter the scratch directory");

  if ((setup & 0x80) && restlen > 0) {
    size_t maplen = rest[0];
    rest++;
    restlen--;
    if (maplen > restlen) maplen = restlen;
    writefile("PORLANX.MAP", rest, maplen);
    rest += maplen;
    restlen -= maplen;
  }
  // The input as "in.xmi", which a member IN has for its file name under
  // the extension xmi, or as "IN.XMI" named "IN".
  const char* inname = setup & 0x40 ? "IN.XMI" : "in.xmi";
  writefile(inname, rest, restlen);

  std::vector<std::string> args = {"porlanx"};
  for (size_t i = 0; i < sizeof optionbits / sizeof *optionbits; i++)
    if (optmask & (1u << i)) args.push_back(optionbits[i]);
  args.push_back(optmask & missinginput ? "MISSING" : setup & 0x40 ? "IN" : "in.xmi");
  if (const char* ext = extensions[setup & 7]) args.push_back(ext);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto r = std::make_unique<Run>();
  cookie_io_functions_t sink = {nullptr, keeptail, nullptr, nullptr};
  Tail outtail = {}, errtail = {};
  cookie_io_functions_t source = {readscript, nullptr, nullptr, nullptr};
  Script script = {scripts[setup >> 3 & 7], strlen(scripts[setup >> 3 & 7])};
  r->out = fopencookie(&outtail, "w", sink);
  r->err = fopencookie(&errtail, "w", sink);
  r->in = fopencookie(&script, "r", source);
  if (!r->out || !r->err || !r->in) fail("cannot make the console streams");
  r->ctlsnap = switches & 3;
  r->getsegstats = switches >> 2 & 1;
  r->prtoutrec = switches >> 3 & 1;
  r->dbugshowopen = switches >> 4 & 1;
  r->dbugshowclose = switches >> 5 & 1;
  r->snapcr = switches >> 6 & 1;
  r->showsnapaddr = switches >> 7 & 1;

  int status = mainrun(*r, static_cast<int>(args.size()), argv.data());

  if (status != 0 && status != 1 && status != 4) fail("exit status not 0, 1 or 4");
  if (r->fin || r->outfd >= 0) fail("a file left open by cleanup");
  if (r->block || r->dir || r->rec) fail("a buffer left allocated by cleanup");
  fclose(r->out);
  fclose(r->err);
  fclose(r->in);
  r.reset();
  // A run that does not stop on the way ends in its report; under -write
  // the listing is the whole run, with status 0.
  bool listing = false;
  for (const std::string& a : args) listing = listing || a == "-write";
  if ((status == 4 || (status == 0 && !listing)) && !endsdone(outtail))
    fail("a run of status 0 or 4 without its report");

  if (!unchanged(inname, rest, restlen)) fail("the run changed its input file");
  emptydir(scratch->work);
  checktop();
  if (fchdir(home) != 0) fail("cannot leave the scratch directory");
  close(home);
  if (lowestfd() > freefd) fail("a file descriptor left open by the run");
  return 0;
}
