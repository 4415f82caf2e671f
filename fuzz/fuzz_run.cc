// libFuzzer target: each input is one whole run of porlanx, in-process. The
// input's head chooses the run's options, its console script and the files
// of its folders; the rest is the transmission file:
//   options(3)  bit i set: the i-th option of optionbits is given; bit 23:
//               the input named is not there
//   setup(1)    bits 0-2 the output extension, 3-5 the prompt answers,
//               6 the input is IN.XMI named IN (else in.xmi), 7 a map
//               file follows
//   switches(1) the build-time debug switches
//   longs(1)    bits 0-2 the output folder (-C), 3-5 the --member
//               patterns, 6 --raw, 7 -k
//   plants(2)   each a thing made before the run under a member's file
//               name: bits 0-2 its kind, 3-5 the name, 6 the name in upper
//               case, 7 in the current folder rather than the -C one
//   text(1)     bit 0 --lf, 1 --utf8, 2-4 the --codepage (0: none), 5 -m
//   [maplen(1) map(maplen)]  PORLANX.MAP, when setup bit 7 is set
//   transmission: the rest
// Each run has a scratch folder of this process as its current folder,
// emptied after it; of the console only the last bytes are kept. After
// each run the target checks what the run must leave behind: a status of 0,
// 1 or 4 (1 for a -C folder that is a file), the report at the end of the
// console output for 0 and 4, its files closed and its buffers freed, no
// file descriptor left open, the input file as it was, the things planted
// as they were (a link's target untouched; under -k a file's content too),
// no folder but those of -C, no file but member files in the output folder
// and nothing written anywhere else.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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
    {{"-C", "out/"}, {"out"}, "out", nothing},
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

constexpr size_t headsize = 9;

// The folders of the fuzzing process: top holds work, the runs' current
// folder, and outside, which holds what planted links point to: the file
// "file", the empty folder "dir" and no "missing".
struct Scratch {
  std::string top;
  std::string work;
  std::string outside;
};

Scratch* scratch = nullptr;

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "fuzz_run: %s\n", what);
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
// the run: each entry is the input or the map (in the current folder), a
// plant, a folder of -C, the link of -C, or a regular file in the files'
// folder whose name ends in the extension; anything else is a finding.
void checkfolder(const std::string& dir, const Outdir& od, const std::string& inname,
                 const std::string& dotext, const std::map<std::string, Plant>& plants) {
  for (const std::string& n : entries(dir)) {
    std::string path = dir == "." ? n : dir + "/" + n;
    if (plants.count(path)) continue;
    if (dir == "." && (n == inname || n == "PORLANX.MAP")) continue;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) fail("an entry gone while the folder was read");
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
      checkfolder(path, od, inname, dotext, plants);
      continue;
    }
    if (!S_ISREG(st.st_mode)) fail("run left something not a regular file");
    if (!od.files || dir != od.files) fail("run wrote a file beside its output folder");
    // In native mode (the default here) a member that is a transmission is
    // named .xmi whatever the extension, load modules .bin unless one is
    // given, and an empty extension gives bare names.
    auto endsin = [&](const std::string& e) {
      return n.size() >= e.size() && n.compare(n.size() - e.size(), e.size(), e) == 0;
    };
    if (dotext != "." && !endsin(dotext) && !endsin(".xmi") && !(dotext == ".txt" && endsin(".bin")))
      fail("run left a file that is no member file");
  }
}

// A console stream that keeps only the last bytes written; with show set
// it copies them all to standard error too.
struct Tail {
  char last[5];
  size_t n;
  bool show;
};
ssize_t keeptail(void* c, const char* buf, size_t n) {
  auto* t = static_cast<Tail*>(c);
  if (t->show) fwrite(buf, 1, n, stderr);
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
  uint8_t setup = data[3], switches = data[4], longs = data[5];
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
  const std::string inname = setup & 0x40 ? "IN.XMI" : "in.xmi";
  writefile(inname, rest, restlen);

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
  std::set<std::string> taken = {inname, "PORLANX.MAP", "out", "link", "real"};
  std::map<std::string, Plant> plants;
  bool keep = longs & 0x80;
  plant(data[6], od, dotext.c_str() + 1, keep, taken, plants);
  plant(data[7], od, dotext.c_str() + 1, keep, taken, plants);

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
  const uint8_t text = data[8];
  static const char* const codepages[] = {nullptr, "037", "1047", "1140", "1142", "273", "297", "1148"};
  if (text & 1) args.push_back("--lf");
  if (text & 2) args.push_back("--utf8");
  if (const char* cp = codepages[text >> 2 & 7]) args.push_back(std::string("--codepage=") + cp);
  if (text & 0x20) args.push_back("-m");
  if (keep) args.push_back("-k");
  for (size_t i = 0; i < sizeof optionbits / sizeof *optionbits; i++)
    if (optmask & (1u << i)) args.push_back(optionbits[i]);
  args.push_back(optmask & missinginput ? "MISSING" : setup & 0x40 ? "IN" : "in.xmi");
  if (ext) args.push_back(ext);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto r = std::make_unique<Run>();
  cookie_io_functions_t sink = {nullptr, keeptail, nullptr, nullptr};
  // PORLANX_FUZZ_SHOW set: the console shown, to replay an input.
  const bool show = getenv("PORLANX_FUZZ_SHOW") != nullptr;
  Tail outtail = {{}, 0, show}, errtail = {{}, 0, show};
  if (show) {
    for (const std::string& a : args) fprintf(stderr, "%s ", a.c_str());
    fputc('\n', stderr);
  }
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
  if (od.before == outfile && status != 1) fail("a -C folder that is a file without status 1");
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

  if (!holds(inname, rest, restlen)) fail("the run changed its input file");
  for (const auto& [path, p] : plants) checkplant(path, p);
  checkfolder(".", od, inname, dotext, plants);
  checkoutside();
  for (const std::string& n : entries("."))
    removeall(n);
  makeoutside();
  if (fchdir(home) != 0) fail("cannot leave the scratch directory");
  close(home);
  if (lowestfd() > freefd) fail("a file descriptor left open by the run");
  return 0;
}
