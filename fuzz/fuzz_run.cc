// libFuzzer target: each input is one whole run of porlanx, in-process. The
// input's head chooses the run's options, its console script and the files
// of its folders; the rest is the transmission file:
//   options(3)  bit i set: the i-th option of optionbits is given; bit 23:
//               the input named is not there (MISSING; 300 characters
//               under --upper; none under the long forms)
//   setup(1)    bits 0-2 the output extension, 3-5 the prompt answers,
//               6 the input is IN.XMI named IN (else in.xmi), 7 a map
//               file follows
//   switches(1) the build-time debug switches
//   longs(1)    bits 0-2 the output folder (-C), 3-5 the --member
//               patterns, 6 --raw, 7 -k
//   plants(2)   each a thing made before the run under a member's file
//               name: bits 0-2 its kind, 3-5 the name, 6 the name in upper
//               case, 7 in the current folder rather than the -C one
//   text(1)     bit 0 --lf, 1 --utf8, 2-4 the --codepage (0: none), 5 -m,
//               6 --upper, 7 the extension given with --ext
//   modes(1)    bit 0 -q, 1-2 --json (none, to standard output, =doc.json,
//               =doc.json in the files' folder), 3 -t, 4 -O, 5 the long
//               forms (--quiet, --test, --to-stdout, --ext=, "--" before
//               the inputs), 6-7 the
//               inputs (the one named; it and two.xmi, a copy; standard
//               input; standard input twice, the transmission twice in it)
//   more(1)     bit 0 standard input is a pipe (else a regular file); with
//               one named input and the long forms: the input is a file of
//               9 MB, a hole after the transmission, and the run's files are
//               limited to 4096 bytes (write errors); 1-3
//               PORLANX_OPTIONS, 4-7 a last argument: a help screen or an
//               option error
//   mode(1)     bits 0-1 the mode: the default (native here), --classic,
//               --native, --native --classic; 2 --crlf, 3 --latin1
//   [maplen(1) map(maplen)]  PORLANX.MAP, when setup bit 7 is set
//   transmission: the rest
// Each run has a scratch folder of this process as its current folder,
// emptied after it; of the console only the last bytes are kept (all of it
// under --json to standard output). After each run the target checks what
// the run must leave behind: a status of 0, 1 or 4 (1 for a -C folder that
// is a file), the report at the end of the console output for 0 and 4
// where the report is shown, its files closed and its buffers freed, no
// file descriptor left open, the inputs as they were, the things planted
// as they were (a link's target untouched; under -k a file's content too),
// no folder but those of -C (and with two inputs each one's own), no file
// but member files in the output folder and nothing written anywhere else;
// under -t and -O nothing written at all but the JSON document; a JSON
// document (--json=FILE when the run ended with its report, the console
// under --json) that parses as JSON.
//
// LLVMFuzzerCustomMutator and LLVMFuzzerCustomCrossOver cut and splice the
// transmission by its structure: whole segments, whole records, control
// records and the data records of a file between them (an unload), moved,
// copied, dropped or taken from another input; otherwise LLVMFuzzerMutate.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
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

// The output folder, longs bits 0-2: its arguments, the folders it is (or
// the run makes) from the current folder down, the one the files go to,
// and what is made before the run: a folder ("out"), a regular file of its
// name, or "link", a symbolic link to the folder "real".
enum Before { nothing, outfolder, outfile, outlink };
struct Outdir {
  std::vector<const char*> args;
  std::vector<const char*> folders;  // in the current folder, outermost first
  const char* files;                 // where the files go; null: nowhere
  Before before;
};
const Outdir outdirs[] = {
    {{}, {}, ".", nothing},
    {{"-C", "out"}, {"out"}, "out", nothing},
    {{"--directory=out/sub"}, {"out", "out/sub"}, "out/sub", nothing},
    {{"--directory", "out"}, {"out"}, "out", outfolder},
    {{"-C", "out"}, {}, nullptr, outfile},
    {{"-C", "link"}, {"real"}, "real", outlink},
    {{"-Cout/"}, {"out"}, "out", nothing},
    {{"-C", "."}, {}, ".", nothing},
};

// The --member patterns, longs bits 3-5 (the names of the seeds' members);
// the empty one is an option error.
const std::vector<const char*> patternsets[] = {
    {},
    {"ALPHA"},
    {"beta*"},
    {"*"},
    {"MEM0000?", "NOMATCH"},
    {"?*A", "NUMB*", "proga"},
    {"*", "*", "zbeta"},
    {""},
};

// What a plant is, bits 0-2: nothing, a regular file (read-only or not), a
// folder (empty or holding a file), a symbolic link to the file or the
// folder outside the current folder, or one to a name there that is not.
enum Kind { none, regular, readonly, emptydir, fulldir, tofile, todir, dangling };
constexpr const char* plantstems[] = {
    "alpha", "beta2", "mem00001", "numbered", "proga", "user.parms", "in", "dataset",
};
constexpr char plantdata[] = "planted\n";

// PORLANX_OPTIONS, more bits 1-3: none, text options, blanks and tabs
// around words, options of the records, -k (the plants' checks then keep
// every planted file), and three that are option errors there: an operand,
// an unknown option, a value missing.
constexpr const char* envoptions[] = {
    nullptr,   "--lf --utf8", " \t--codepage=1047  -m ", "+rdw +seq -trim --raw",
    "-k --upper", "in.xmi",   "--nosuch",                  "--member",
};
constexpr int envkeep = 4;

// The last argument, more bits 4-7: the help screens (the first four end
// with status 0 and no report), then option errors: unknown, a bad value,
// a value missing at the end of the line.
constexpr const char* lastargs[] = {
    nullptr,     "--help",   "-h",       "--version", "-?",         "+helptran", "+helprdw", "+helpseq",
    "+syntax",   "--nosuch", "+nosuch",  "-x",        "--codepage=999", "--member", "-C", "--directory=",
};
constexpr int lasthelpnow = 4;  // lastargs 1-4: status 0 without a report

constexpr size_t headsize = 12;
constexpr off_t largesize = 9 << 20;   // a large input: more than the background reader's 8 MB
constexpr rlim_t sizelimit = 4096;     // ... and the file-size limit of its run

// The folders of the fuzzing process: top holds work, the runs' current
// folder, and outside, which holds what planted links point to: the file
// "file", the empty folder "dir" and no "missing".
struct Scratch {
  std::string top;
  std::string work;
  std::string outside;
};

Scratch* scratch = nullptr;

// In a build for line coverage (scripts/fuzzcov.sh), the profile so far is
// written before a finding ends the process.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "fuzz_run: %s\n", what);
  if (__llvm_profile_write_file) __llvm_profile_write_file();
  abort();
}

// Removes path and, for a folder, all it holds; a link is removed, never
// followed.
void removeall(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    DIR* d = opendir(path.c_str());
    if (!d) fail("cannot read a scratch folder");
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    for (const std::string& n : names) removeall(path + "/" + n);
    if (rmdir(path.c_str()) != 0) fail("cannot remove a scratch folder");
  } else if (unlink(path.c_str()) != 0) {
    fail("cannot remove a scratch file");
  }
}

// The names in the folder path, . and .. left out.
std::vector<std::string> entries(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) fail("a scratch folder gone");
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  return names;
}

void writefile(const std::string& name, const void* data, size_t n) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) fail("cannot write a scratch file");
  auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) fail("cannot write a scratch file");
    p += w;
    n -= static_cast<size_t>(w);
  }
  close(fd);
}

// The file name is a regular file that holds the n bytes at data.
bool holds(const std::string& name, const void* data, size_t n) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::vector<uint8_t> buf(n + 1);
  size_t got = 0;
  ssize_t k;
  while (ok && got < buf.size() && (k = read(fd, buf.data() + got, buf.size() - got)) > 0)
    got += static_cast<size_t>(k);
  close(fd);
  return ok && got == n && memcmp(buf.data(), data, n) == 0;
}

// The file name is the large input: the n bytes at data, then a hole up to
// largesize (no data after the first n bytes' last block).
bool holdslarge(const std::string& name, const void* data, size_t n) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  std::vector<uint8_t> buf(n);
  size_t got = 0;
  ssize_t k = 1;
  while (got < n && (k = pread(fd, buf.data() + got, n - got, static_cast<off_t>(got))) > 0)
    got += static_cast<size_t>(k);
  const off_t tail = static_cast<off_t>((n + 65535) / 65536 * 65536);
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == largesize && got == n &&
            (n == 0 || memcmp(buf.data(), data, n) == 0) && (tail >= largesize || lseek(fd, tail, SEEK_DATA) < 0);
  close(fd);
  return ok;
}

// outside as it must be: the file, the empty folder, nothing else.
void makeoutside() {
  removeall(scratch->outside);
  if (mkdir(scratch->outside.c_str(), 0700) != 0 || mkdir((scratch->outside + "/dir").c_str(), 0700) != 0)
    fail("cannot make the outside folder");
  writefile(scratch->outside + "/file", plantdata, strlen(plantdata));
}

// Nothing beside work and outside in top, and outside as makeoutside left
// it: anything else was written outside the run's folder.
void checkoutside() {
  for (const std::string& n : entries(scratch->top))
    if (n != "work" && n != "outside") fail("run wrote outside its current folder");
  std::vector<std::string> out = entries(scratch->outside);
  if (out.size() != 2 || !holds(scratch->outside + "/file", plantdata, strlen(plantdata)) ||
      !entries(scratch->outside + "/dir").empty())
    fail("run changed what a planted link points to");
}

void removescratch() {
  if (!scratch) return;
  removeall(scratch->top);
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
  scratch->outside = scratch->top + "/outside";
  if (mkdir(scratch->work.c_str(), 0700) != 0) fail("cannot make the scratch directory");
  makeoutside();
  atexit(removescratch);
  // What main does first: SIGPIPE and SIGXFSZ ignored, the standard
  // descriptors open.
  fssignals();
  fsstdopen();
}

// A thing made before the run, by its path from the current folder.
struct Plant {
  Kind kind;
  std::string target;  // a link's
  bool keep;           // a file the run must not replace: under -k, or beside the files' folder
};

// Makes the plant of byte b in the current folder or in the files' folder
// of od (made first when the run would make it), with the extension ext;
// none when its name is taken (by the input, the map, a folder of -C, an
// earlier plant). keep: -k is given.
void plant(uint8_t b, const Outdir& od, const char* ext, bool keep,
           const std::set<std::string>& taken, std::map<std::string, Plant>& plants) {
  auto kind = static_cast<Kind>(b & 7);
  if (kind == none) return;
  std::string name = std::string(plantstems[b >> 3 & 7]) + "." + ext;
  for (char& c : name) {
    c = static_cast<char>(b & 0x40 ? toupper(static_cast<unsigned char>(c))
                                   : tolower(static_cast<unsigned char>(c)));
    if (c == '/') c = '_';
  }
  std::string dir = b & 0x80 || !od.files ? "." : od.files;
  if (dir != ".") {
    for (const char* f : od.folders) mkdir(f, 0700);
  }
  std::string path = dir == "." ? name : dir + "/" + name;
  if (taken.count(path) || plants.count(path)) return;
  Plant p{kind, "", keep || !od.files || dir != od.files};
  switch (kind) {
    case regular:
    case readonly:
      writefile(path, plantdata, strlen(plantdata));
      if (kind == readonly) chmod(path.c_str(), 0400);
      break;
    case emptydir:
    case fulldir:
      if (mkdir(path.c_str(), 0700) != 0) fail("cannot plant a folder");
      if (kind == fulldir) writefile(path + "/" + name, plantdata, strlen(plantdata));
      break;
    default:
      p.target = scratch->outside + (kind == tofile ? "/file" : kind == todir ? "/dir" : "/missing");
      if (symlink(p.target.c_str(), path.c_str()) != 0) fail("cannot plant a link");
      break;
  }
  plants[path] = p;
}

// The plant at path as it was made; a file the run must not replace with
// its content too.
void checkplant(const std::string& path, const Plant& p) {
  struct stat st;
  bool there = lstat(path.c_str(), &st) == 0;
  switch (p.kind) {
    case regular:
    case readonly:
      // Replaced by a member's file, or kept as it was.
      if (!there || !S_ISREG(st.st_mode)) fail("a planted file gone or made something else");
      if (p.keep && !holds(path, plantdata, strlen(plantdata)))
        fail("a planted file changed under -k or beside the output folder");
      break;
    case emptydir:
    case fulldir: {
      if (!there || !S_ISDIR(st.st_mode)) fail("a planted folder gone or made something else");
      std::vector<std::string> in = entries(path);
      std::string inner = path.substr(path.rfind('/') + 1);
      if (p.kind == emptydir ? !in.empty()
                             : in.size() != 1 || in[0] != inner ||
                                   !holds(path + "/" + inner, plantdata, strlen(plantdata)))
        fail("run wrote into a planted folder");
      break;
    }
    default: {
      char buf[4096];
      ssize_t n = there && S_ISLNK(st.st_mode) ? readlink(path.c_str(), buf, sizeof buf) : -1;
      if (n < 0 || p.target != std::string(buf, static_cast<size_t>(n)))
        fail("a planted link gone or changed");
      break;
    }
  }
}

// Walks the folder dir (a path from the current folder, "." itself) after
// the run: each entry is an input, the map or the JSON document, a plant, a
// folder of -C, the link of -C, or a regular file in the files' folder
// whose name ends in the extension (in any case under --upper); with
// several inputs the files are in the input's own folder (subs) in the
// files' folder, and none beside them. Anything else is a finding.
struct Leave {
  const Outdir* od;
  std::set<std::string> inputs;  // in the current folder
  std::string doc;               // the JSON document's path; "": none
  std::string dotext;
  bool upper;
  std::set<std::string> subs;    // with several inputs: their folders' names
};

bool endswith(const std::string& n, const std::string& tail, bool anycase) {
  if (n.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); i++) {
    char a = n[n.size() - tail.size() + i], b = tail[i];
    if (anycase ? tolower(static_cast<unsigned char>(a)) != b : a != b) return false;
  }
  return true;
}

void checkfolder(const std::string& dir, const Leave& l, const std::map<std::string, Plant>& plants,
                 bool insub = false) {
  const Outdir& od = *l.od;
  for (const std::string& n : entries(dir)) {
    std::string path = dir == "." ? n : dir + "/" + n;
    if (plants.count(path)) continue;
    if (dir == "." && (l.inputs.count(n) || n == "PORLANX.MAP")) continue;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) fail("an entry gone while the folder was read");
    if (path == l.doc) {
      if (!S_ISREG(st.st_mode)) fail("the JSON document is not a regular file");
      continue;
    }
    if (dir == "." && od.before == outlink && n == "link") {
      char buf[16];
      if (!S_ISLNK(st.st_mode) || readlink("link", buf, sizeof buf) != 4 || memcmp(buf, "real", 4) != 0)
        fail("the link given with -C changed");
      continue;
    }
    if (dir == "." && od.before == outfile && n == "out") {
      if (!holds("out", plantdata, strlen(plantdata))) fail("the file given with -C changed");
      continue;
    }
    bool isfolder = false;
    for (const char* f : od.folders) isfolder = isfolder || path == f;
    if (isfolder) {
      if (!S_ISDIR(st.st_mode)) fail("a folder of -C made something else");
      checkfolder(path, l, plants);
      continue;
    }
    const bool files = od.files && dir == od.files;
    if (files && !insub && l.subs.count(n)) {
      if (!S_ISDIR(st.st_mode)) fail("an input's folder made something else");
      checkfolder(path, l, plants, true);
      continue;
    }
    if (!S_ISREG(st.st_mode)) fail("run left something not a regular file");
    if (!insub && (!files || !l.subs.empty())) fail("run wrote a file beside its output folder");
    // In native mode (the default here) a member that is a transmission is
    // named .xmi whatever the extension, load modules .bin unless one is
    // given, and an empty extension gives bare names.
    if (l.dotext != "." && !endswith(n, l.dotext, l.upper) && !endswith(n, ".xmi", l.upper) &&
        !(l.dotext == ".txt" && endswith(n, ".bin", l.upper)))
      fail("run left a file that is no member file");
  }
}

// A console stream that keeps only the last bytes written; with show set
// it copies them all to standard error too.
struct Tail {
  char last[5];
  size_t n;
  bool show;
  std::string* all;  // when set, the whole text too (up to a limit)
};
constexpr size_t alllimit = 16 << 20;
ssize_t keeptail(void* c, const char* buf, size_t n) {
  auto* t = static_cast<Tail*>(c);
  if (t->show) fwrite(buf, 1, n, stderr);
  if (t->all && t->all->size() <= alllimit) t->all->append(buf, n);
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

// Every path under dir (a path from the current folder), links not
// followed, each with its kind and a regular file's size.
void tree(const std::string& dir, std::map<std::string, std::string>& paths) {
  for (const std::string& n : entries(dir)) {
    std::string path = dir == "." ? n : dir + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) fail("an entry gone while the folder was read");
    paths[path] = S_ISDIR(st.st_mode)  ? "dir"
                  : S_ISLNK(st.st_mode) ? "link"
                  : S_ISREG(st.st_mode) ? "file " + std::to_string(st.st_size)
                                        : "other";
    if (S_ISDIR(st.st_mode)) tree(path, paths);
  }
}

// A JSON reader that only says whether the text is JSON: values as RFC
// 8259 has them, strings of UTF-8 with no control character, nesting
// bounded.
struct Json {
  const unsigned char* p;
  const unsigned char* end;
  int depth = 0;

  void blanks() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
  }
  bool lit(const char* w) {
    size_t n = strlen(w);
    if (static_cast<size_t>(end - p) < n || memcmp(p, w, n) != 0) return false;
    p += n;
    return true;
  }
  bool digits() {
    const unsigned char* s = p;
    while (p < end && *p >= '0' && *p <= '9') p++;
    return p > s;
  }
  bool number() {
    if (p < end && *p == '-') p++;
    if (p < end && *p == '0')
      p++;
    else if (!digits())
      return false;
    if (p < end && *p == '.' && (++p, !digits())) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
      p++;
      if (p < end && (*p == '+' || *p == '-')) p++;
      if (!digits()) return false;
    }
    return true;
  }
  bool string() {
    if (p >= end || *p != '"') return false;
    p++;
    while (p < end && *p != '"') {
      unsigned c = *p;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++p >= end) return false;
        if (*p == 'u') {
          for (int i = 1; i <= 4; i++)
            if (p + i >= end || !isxdigit(p[i])) return false;
          p += 5;
        } else if (strchr("\"\\/bfnrt", *p) && *p) {
          p++;
        } else {
          return false;
        }
        continue;
      }
      if (c < 0x80) {
        p++;
        continue;
      }
      size_t k = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
      if (k == 0 || static_cast<size_t>(end - p) <= k) return false;
      unsigned long v = c & (0x3Fu >> k);
      for (size_t j = 1; j <= k; j++) {
        if ((p[j] & 0xC0) != 0x80) return false;
        v = v << 6 | (p[j] & 0x3F);
      }
      static const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
      if (v < least[k] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      p += k + 1;
    }
    if (p >= end) return false;
    p++;
    return true;
  }
  bool value() {
    blanks();
    if (p >= end) return false;
    if (*p == '{' || *p == '[') {
      if (++depth > 64) return false;
      const char close = *p == '{' ? '}' : ']';
      const bool object = *p == '{';
      p++;
      blanks();
      if (p < end && *p == close) {
        p++;
        depth--;
        return true;
      }
      for (;;) {
        if (object) {
          blanks();
          if (!string()) return false;
          blanks();
          if (p >= end || *p != ':') return false;
          p++;
        }
        if (!value()) return false;
        blanks();
        if (p < end && *p == ',') {
          p++;
          continue;
        }
        if (p < end && *p == close) {
          p++;
          depth--;
          return true;
        }
        return false;
      }
    }
    if (*p == '"') return string();
    if (*p == 't') return lit("true");
    if (*p == 'f') return lit("false");
    if (*p == 'n') return lit("null");
    return number();
  }
};

// The text is one or more JSON objects, one after another (one per
// input), each ending its line.
bool isjsonlines(const std::string& text) {
  Json j{reinterpret_cast<const unsigned char*>(text.data()),
         reinterpret_cast<const unsigned char*>(text.data()) + text.size()};
  int docs = 0;
  for (;;) {
    j.blanks();
    if (j.p == j.end) return docs > 0;
    if (*j.p != '{' || !j.value() || j.p == j.end || *j.p != '\n') return false;
    docs++;
  }
}

// The whole of the file name; false when it cannot be read.
bool slurp(const std::string& name, std::string& text) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  text.clear();
  char buf[65536];
  ssize_t k;
  while ((k = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(k));
  close(fd);
  return k == 0;
}

// A stream that reads the n bytes at data: a pipe that holds them all
// (when it can), else a file of memory.
FILE* instream(const uint8_t* data, size_t n, bool pipe) {
  int fds[2];
  if (pipe && pipe2(fds, O_CLOEXEC) == 0) {
    if (fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) >= static_cast<int>(n) || n <= 65536) {
      size_t at = 0;
      ssize_t w = 0;
      while (at < n && (w = write(fds[1], data + at, n - at)) > 0) at += static_cast<size_t>(w);
      close(fds[1]);
      if (at == n) return fdopen(fds[0], "rb");
      close(fds[0]);
    } else {
      close(fds[0]);
      close(fds[1]);
    }
  }
  int fd = memfd_create("stdin", MFD_CLOEXEC);
  if (fd < 0) fail("cannot make a file of memory");
  size_t at = 0;
  ssize_t w = 0;
  while (at < n && (w = write(fd, data + at, n - at)) > 0) at += static_cast<size_t>(w);
  if (at != n || lseek(fd, 0, SEEK_SET) != 0) fail("cannot write a file of memory");
  return fdopen(fd, "rb");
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
  uint8_t setup = data[3], switches = data[4], longs = data[5];
  const uint8_t text = data[8], modes = data[9], more = data[10], mode = data[11];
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
  // the extension xmi, or as "IN.XMI" named "IN"; with two inputs the
  // second is two.xmi, a copy.
  const std::string inname = setup & 0x40 ? "IN.XMI" : "in.xmi";
  writefile(inname, rest, restlen);
  const int inputs = modes >> 6;  // the named one; it and two.xmi; -; - -
  const bool several = inputs == 1 || inputs == 3;
  // more bit 0 with one named input and the long forms: the input is a
  // large file, its
  // transmission followed by a hole (read by the background reader), and
  // the files the run writes are limited in size (write errors).
  const bool large = inputs == 0 && more & 1 && modes & 0x20;
  if (large && truncate(inname.c_str(), largesize) != 0) fail("cannot make the large input");
  if (inputs == 1) writefile("two.xmi", rest, restlen);

  // The output folder and what is there before the run.
  const Outdir& od = outdirs[longs & 7];
  if (od.before == outfolder) mkdir("out", 0700);
  if (od.before == outfile) writefile("out", plantdata, strlen(plantdata));
  if (od.before == outlink && (mkdir("real", 0700) != 0 || symlink("real", "link") != 0))
    fail("cannot make the -C link");
  const char* ext = extensions[setup & 7];
  std::string dotext = std::string(".") + (ext ? ext : "txt");
  for (char& c : dotext) {
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (c == '/') c = '_';
  }
  const int env = more >> 1 & 7;
  const int last = more >> 4;
  const bool quiet = modes & 1, test = modes & 8, tostdout = modes & 0x10, longform = modes & 0x20;
  const int json = modes >> 1 & 3;
  // Nothing is written under -t and -O but the document; the plants are
  // then kept as they are, as they are with several inputs, whose files go
  // into folders of their own.
  const bool nowrite = test || tostdout;
  std::set<std::string> taken = {inname, "PORLANX.MAP", "out", "link", "real", "two.xmi", "doc.json"};
  std::map<std::string, Plant> plants;
  bool keep = longs & 0x80 || env == envkeep;
  plant(data[6], od, dotext.c_str() + 1, keep || nowrite || several, taken, plants);
  plant(data[7], od, dotext.c_str() + 1, keep || nowrite || several, taken, plants);
  std::string doc;
  if (json >= 2)
    doc = json == 3 && od.files && strcmp(od.files, ".") != 0 ? std::string(od.files) + "/doc.json" : "doc.json";

  std::vector<std::string> args = {"porlanx"};
  for (const char* a : od.args) args.push_back(a);
  bool eq = false;
  for (const char* p : patternsets[longs >> 3 & 7]) {
    if (eq)
      args.push_back(std::string("--member=") + p);
    else
      args.insert(args.end(), {"--member", p});
    eq = !eq;
  }
  if (longs & 0x40) args.push_back("--raw");
  static const char* const codepages[] = {nullptr, "037", "1047", "1140", "1142", "273", "297", "1148"};
  if (text & 1) args.push_back("--lf");
  if (text & 2) args.push_back("--utf8");
  if (const char* cp = codepages[text >> 2 & 7]) args.push_back(std::string("--codepage=") + cp);
  if (text & 0x20) args.push_back("-m");
  if (text & 0x40) args.push_back("--upper");
  static const std::vector<const char*> modeargs[] = {{}, {"--classic"}, {"--native"}, {"--native", "--classic"}};
  for (const char* a : modeargs[mode & 3]) args.push_back(a);
  if (mode & 4) args.push_back("--crlf");
  if (mode & 8) args.push_back("--latin1");
  if (keep && env != envkeep) args.push_back("-k");
  if (quiet) args.push_back(longform ? "--quiet" : "-q");
  if (json == 1) args.push_back("--json");
  if (json >= 2) args.push_back("--json=" + doc);
  if (test) args.push_back(longform ? "--test" : "-t");
  if (tostdout) args.push_back(longform ? "--to-stdout" : "-O");
  for (size_t i = 0; i < sizeof optionbits / sizeof *optionbits; i++)
    if (optmask & (1u << i)) args.push_back(optionbits[i]);
  // With several inputs the extension is always an option: a third operand
  // would be an input.
  const bool extopt = ext && (text & 0x80 || several);
  if (extopt) {
    if (longform)
      args.push_back(std::string("--ext=") + ext);
    else
      args.insert(args.end(), {"--ext", ext});
  }
  // "--" before the inputs under the long forms, unless an option follows
  // them or they are - - (after "--" the second is the extension).
  if (longform && !last && inputs != 3) args.push_back("--");
  // The input not there: MISSING, a name of 300 characters under --upper,
  // and none at all (OS390.XMI) under the long forms.
  const std::string first = inputs >= 2 ? "-" : setup & 0x40 ? "IN" : "in.xmi";
  if (!(optmask & missinginput))
    args.push_back(first);
  else if (text & 0x40)
    args.push_back(std::string(300, 'm'));
  else if (!longform || inputs != 0)
    args.push_back("MISSING");
  if (inputs == 1) args.push_back("two.xmi");
  if (inputs == 3) args.push_back("-");
  if (ext && !extopt) args.push_back(ext);
  if (last) args.push_back(lastargs[last]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The folders the inputs' files go to with several inputs.
  Leave leave{&od, {inname, "two.xmi"}, doc, dotext, (text & 0x40) != 0 || env == envkeep, {}};
  if (several)
    leave.subs = {"in", "IN.d", "MISSING.d", "two", "stdin.d", "stdin.d-2"};
  std::map<std::string, std::string> before;
  if (nowrite) tree(".", before);

  auto r = std::make_unique<Run>();
  cookie_io_functions_t sink = {nullptr, keeptail, nullptr, nullptr};
  // PORLANX_FUZZ_SHOW set: the console shown, to replay an input.
  const bool show = getenv("PORLANX_FUZZ_SHOW") != nullptr;
  std::string console;
  Tail outtail = {{}, 0, show, json == 1 ? &console : nullptr}, errtail = {{}, 0, show, nullptr};
  if (show) {
    if (envoptions[env]) fprintf(stderr, "PORLANX_OPTIONS='%s' ", envoptions[env]);
    for (const std::string& a : args) fprintf(stderr, "%s ", a.c_str());
    fputc('\n', stderr);
  }
  cookie_io_functions_t source = {readscript, nullptr, nullptr, nullptr};
  Script script = {scripts[setup >> 3 & 7], strlen(scripts[setup >> 3 & 7])};
  // Under -O the member's data goes to standard output's descriptor: a file
  // of memory stands in for it.
  r->out = tostdout ? fdopen(memfd_create("stdout", MFD_CLOEXEC), "w") : fopencookie(&outtail, "w", sink);
  r->err = fopencookie(&errtail, "w", sink);
  if (r->out) fsreportbuffer(r->out, r->outstreambuf, sizeof r->outstreambuf);
  if (inputs >= 2) {
    // Standard input holds the transmission (twice for - -).
    std::vector<uint8_t> in(rest, rest + restlen);
    if (inputs == 3) in.insert(in.end(), rest, rest + restlen);
    r->in = instream(in.data(), in.size(), more & 1);
  } else {
    r->in = fopencookie(&script, "r", source);
  }
  if (!r->out || !r->err || !r->in) fail("cannot make the console streams");
  if (envoptions[env]) r->envoptions = envoptions[env];
  r->ctlsnap = switches & 3;
  r->getsegstats = switches >> 2 & 1;
  r->prtoutrec = switches >> 3 & 1;
  r->dbugshowopen = switches >> 4 & 1;
  r->dbugshowclose = switches >> 5 & 1;
  r->snapcr = switches >> 6 & 1;
  r->showsnapaddr = switches >> 7 & 1;

  struct rlimit fsize;
  if (getrlimit(RLIMIT_FSIZE, &fsize) != 0) fail("cannot read the file-size limit");
  if (large) {
    struct rlimit small = fsize;
    small.rlim_cur = std::min<rlim_t>(fsize.rlim_max, sizelimit);
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) fail("cannot set the file-size limit");
  }
  int status = mainrun(*r, static_cast<int>(args.size()), argv.data());
  if (large && setrlimit(RLIMIT_FSIZE, &fsize) != 0) fail("cannot restore the file-size limit");

  if (status != 0 && status != 1 && status != 4) fail("exit status not 0, 1 or 4");
  // -C a file: status 1, unless nothing is written to a folder (-O) or a
  // help screen ends the run first.
  const bool helpnow = last >= 1 && last <= lasthelpnow;
  if (od.before == outfile && !tostdout && !helpnow && status != 1)
    fail("a -C folder that is a file without status 1");
  if (r->fin || r->outfd >= 0) fail("a file left open by cleanup");
  if (r->block || r->dir || r->rec) fail("a buffer left allocated by cleanup");
  if (show && tostdout) fputs("(the data under -O left out)\n", stderr);
  fclose(r->out);
  fclose(r->err);
  fclose(r->in);
  r.reset();
  // A run that does not stop on the way ends in its report where the report
  // is shown (not under -q, -O or --json to standard output, nor after a
  // help screen of status 0); under -write the listing is the whole run,
  // with status 0. With several inputs the last one's report ends the
  // console when every run ended with status 0.
  bool listing = false;
  for (const std::string& a : args) listing = listing || a == "-write";
  // Under the file-size limit the scratch report of --json=FILE may be cut.
  const bool reportshown = !quiet && !tostdout && json != 1 && !helpnow && !(large && json >= 2);
  if (reportshown && (status == 4 || (status == 0 && !listing)) && (!several || status == 0) &&
      !endsdone(outtail))
    fail("a run of status 0 or 4 without its report");
  // The JSON documents: under --json to standard output the console, when
  // it holds one (it holds a help screen instead, or nothing after certain
  // option errors); under --json=FILE the file whenever it is there, and it
  // is there when the report ended the run.
  if (json == 1 && console.size() <= alllimit) {
    size_t at = console.find_first_not_of(" \t\r\n");
    if (at != std::string::npos && console[at] == '{' && !isjsonlines(console))
      fail("the --json document on standard output is no JSON");
  }
  if (!doc.empty() && !large) {  // under the file-size limit the document may be cut
    std::string body;
    struct stat st;
    const bool there = lstat(doc.c_str(), &st) == 0;
    if (there && (!S_ISREG(st.st_mode) || !slurp(doc, body) || !isjsonlines(body)))
      fail("the --json=FILE document is no JSON");
    if (!there && !quiet && endsdone(outtail)) fail("a run that ended with its report without its --json=FILE document");
  }

  if (large ? !holdslarge(inname, rest, restlen) : !holds(inname, rest, restlen))
    fail("the run changed its input file");
  if (inputs == 1 && !holds("two.xmi", rest, restlen)) fail("the run changed its second input file");
  if (nowrite) {
    std::map<std::string, std::string> after;
    tree(".", after);
    after.erase(doc);
    if (after != before) fail("a run under -t or -O wrote a file or a folder");
  }
  for (const auto& [path, p] : plants) checkplant(path, p);
  checkfolder(".", leave, plants);
  checkoutside();
  for (const std::string& n : entries("."))
    removeall(n);
  makeoutside();
  if (fchdir(home) != 0) fail("cannot leave the scratch directory");
  close(home);
  if (lowestfd() > freefd) fail("a file descriptor left open by the run");
  return 0;
}

// The structure-aware mutation. A transmission is a chain of segments (a
// length byte that counts itself and the flags byte, the flags, the data);
// a record is the segments up to one flagged last, a control record one
// whose first segment is flagged as control; a piece is a control record,
// or the data records between two control records (an unload, or a
// sequential dataset's records). What does not parse as segments is kept
// as the tail.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxsize);

namespace {

struct Parts {
  size_t body = 0;                  // where the transmission begins
  std::vector<std::string> units;   // segments, records or pieces
  std::string tail;                 // after the last whole segment
};

// The units of the input at level 0 (segments), 1 (records) or 2 (pieces);
// false when the input has no head or no segment.
bool split(const uint8_t* data, size_t size, int level, Parts& p) {
  if (size < headsize) return false;
  p.body = headsize;
  if (data[3] & 0x80 && p.body < size) p.body += 1 + std::min<size_t>(data[p.body], size - p.body - 1);
  size_t at = p.body;
  bool control = false, datarun = false;
  std::string record;
  while (at + 2 <= size && data[at] >= 2 && at + data[at] <= size) {
    const size_t n = data[at];
    const uint8_t flags = data[at + 1];
    const bool startrec = record.empty();
    if (startrec) control = flags & 0x20;
    std::string seg(reinterpret_cast<const char*>(data + at), n);
    at += n;
    if (level == 0) {
      p.units.push_back(seg);
      continue;
    }
    record += seg;
    if (!(flags & 0x40) && at + 2 <= size) continue;
    if (level == 1 || control || !datarun) {
      p.units.push_back(record);
    } else {
      p.units.back() += record;  // one more data record of the piece
    }
    datarun = level == 2 && !control;
    record.clear();
  }
  if (!record.empty()) p.units.push_back(record);
  p.tail.assign(reinterpret_cast<const char*>(data + at), size - at);
  return !p.units.empty();
}

size_t join(const uint8_t* head, const Parts& p, uint8_t* out, size_t maxsize) {
  std::string s(reinterpret_cast<const char*>(head), p.body);
  for (const std::string& u : p.units) s += u;
  s += p.tail;
  if (s.size() > maxsize) return 0;
  memcpy(out, s.data(), s.size());
  return s.size();
}

}  // namespace

// A unit dropped, copied, moved, swapped with another, or the transmission
// cut after it; each in one of three: the rest LLVMFuzzerMutate's.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxsize, unsigned int seed) {
  std::minstd_rand rng(seed);
  Parts p;
  if (rng() % 3 != 0 || !split(data, size, static_cast<int>(rng() % 3), p))
    return LLVMFuzzerMutate(data, size, maxsize);
  const size_t n = p.units.size();
  const size_t i = rng() % n, j = rng() % (n + 1);
  switch (rng() % 5) {
    case 0:
      p.units.erase(p.units.begin() + static_cast<long>(i));
      break;
    case 1:
      p.units.insert(p.units.begin() + static_cast<long>(j), p.units[i]);
      break;
    case 2: {
      std::string u = p.units[i];
      p.units.erase(p.units.begin() + static_cast<long>(i));
      p.units.insert(p.units.begin() + static_cast<long>(std::min(j, p.units.size())), u);
      break;
    }
    case 3:
      std::swap(p.units[i], p.units[j % n]);
      break;
    default:
      p.units.resize(i + 1);
      p.tail.clear();
      break;
  }
  const size_t k = join(data, p, data, maxsize);
  return k ? k : LLVMFuzzerMutate(data, size, maxsize);
}

// Two inputs spliced by their structure, the first one's head kept: its
// units up to one, then the other's from one on (a library followed by
// another input's library), or a run of the other's units put among its
// own.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                            size_t size2, uint8_t* out, size_t maxsize,
                                            unsigned int seed) {
  std::minstd_rand rng(seed);
  const int level = static_cast<int>(rng() % 3);
  Parts a, b;
  if (!split(data1, size1, level, a) || !split(data2, size2, level, b)) return 0;
  const size_t i = rng() % (a.units.size() + 1), from = rng() % b.units.size();
  if (rng() % 2) {
    a.units.resize(i);
    a.units.insert(a.units.end(), b.units.begin() + static_cast<long>(from), b.units.end());
    a.tail = b.tail;
  } else {
    const size_t to = from + 1 + rng() % (b.units.size() - from);
    a.units.insert(a.units.begin() + static_cast<long>(i), b.units.begin() + static_cast<long>(from),
                   b.units.begin() + static_cast<long>(to));
  }
  return join(data1, a, out, maxsize);
}
