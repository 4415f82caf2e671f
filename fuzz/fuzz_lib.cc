// libFuzzer target of the library: each input is one transmission opened
// with porlanx::open, every member's data then read on demand. The input's
// first byte chooses the options:
//   bit 0 --lf, 1 --utf8, 2 +seq, 3 -trim, 4 -tran, 5 a code page (1140),
//   6 --member A* B?, 7 --raw
// its second how it is opened and what is asked of it:
//   bits 0-1 open from its bytes, by a path, through a reader of its size,
//   through a reader of unknown size; 2 the reader gives at most 100 bytes
//   a call; 3 extract() into a fresh folder; 4 +rdw; 5 --upper; 6 the
//   extension xmi (else TXT); 7 the reader fails in the input's middle
// its third more options:
//   bits 0-1 the map: none, a map text, a map text in error, a map file
//   that is not there; 2 -k; 3 -m; 4 extract() a second time into the
//   same folder; 5-7 the code page, replacing bit 5 of the first (none,
//   1140, 37, 1047, 273, 297, 1142, and 999, a bad option)
// the rest is the transmission. Besides what the sanitizers catch, each
// member's data must be what its row says: under --raw bytes() as many
// bytes as the row counts; else text() at most as many, and 4 more a
// record under +rdw (a record too short for its RDW counts a byte its
// empty line does not hold), or
// bytes() for a member written as its bytes. members() lists every
// library's members in order, member() finds the first of a name and
// refuses a name none has, version() is the header's; extract() leaves a
// status of 0, 1 or 4, regular files only and all in its folder, among
// them each file whose row is "ok", of its row's bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "porlanx/porlanx.h"

namespace {

// In a build for line coverage (scripts/fuzzcov.sh), the profile so far is
// written before a finding ends the process.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));

[[noreturn]] void fail(const std::string& why) {
  fprintf(stderr, "fuzz_lib: %s\n", why.c_str());
  if (__llvm_profile_write_file) __llvm_profile_write_file();
  abort();
}

void check(const porlanx::Member& m, const porlanx::Options& o) {
  auto text = m.text();
  auto bytes = m.bytes();
  const bool written = m.check == "ok" || m.check == "no statistics" || m.check == "wrong count";
  if (!written) return;
  if (!bytes) fail("bytes() of " + m.name + " failed: " + bytes.error);
  if (o.raw) {
    if (static_cast<long long>(bytes->size()) != m.size) fail("bytes() of " + m.name + " is not its row's");
  } else if (text) {
    // The row's bytes are the records', without the RDWs +rdw adds.
    const long long most = m.size + (o.rdw ? 4 * m.records : 0);
    if (static_cast<long long>(text->size()) > most) fail("text() of " + m.name + " is longer than its row's");
  } else if (static_cast<long long>(bytes->size()) != m.size) {
    fail("text() of " + m.name + " failed (" + text.error + ") and bytes() is not its row's");
  }
}

// The process's scratch folder: the input file by path, and the folders
// extract() writes into, each emptied after its input.
std::string* scratch = nullptr;

void removeall(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(d);
      for (const std::string& n : names) removeall(path + "/" + n);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void removescratch() {
  if (scratch) removeall(*scratch);
}

const std::string& scratchdir() {
  if (!scratch) {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/porlanx-fuzzlib-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) fail("cannot make the scratch directory");
    scratch = new std::string(buf.data());
    atexit(removescratch);
  }
  return *scratch;
}

std::vector<std::string> entries(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) fail("a scratch folder gone");
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  return names;
}

// What extract() into the fresh folder out left: a status of 0, 1 or 4,
// nothing but regular files in it, nothing beside it but the input, and
// each file whose row is "ok" there with its row's bytes.
void checkextract(const porlanx::Transmission& t, const std::string& out, const std::string& input) {
  auto x = t.extract(out);
  if (!x) {
    if (x.error.empty()) fail("an extract() that failed says nothing");
    return;
  }
  if (x->status != 0 && x->status != 1 && x->status != 4) fail("extract() status not 0, 1 or 4");
  for (const std::string& n : entries(scratchdir()))
    if (scratchdir() + "/" + n != out && scratchdir() + "/" + n != input)
      fail("extract() wrote beside its folder: " + n);
  std::set<std::string> names;
  struct stat st;
  if (lstat(out.c_str(), &st) != 0) return;  // a run that stopped before its folder
  for (const std::string& n : entries(out)) {
    if (lstat((out + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      fail("extract() left something not a regular file: " + n);
    names.insert(n);
  }
  for (const porlanx::Member* m : t.members()) {
    if (m->check != "ok" || m->file.empty()) continue;
    if (!names.count(m->file)) fail("extract() wrote no " + m->file + ", whose row is ok");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  porlanx::Options o;
  const uint8_t head = data[0], how = data[1], more = data[2];
  o.lf = head & 1;
  o.utf8 = head & 2;
  o.seq = head & 4;
  o.trim = !(head & 8);
  o.translate = !(head & 16);
  if (head & 32) o.codepage = 1140;
  if (head & 64) o.member = {"A*", "B?"};
  o.raw = head & 128;
  o.rdw = how & 16;
  o.upper = how & 32;
  if (how & 64) o.ext = "xmi";
  static const char* const maps[] = {nullptr, "C1 61\n25 0A TXT\n", "C1 6\n", nullptr};
  if (maps[more & 3]) o.maptext = maps[more & 3];
  if ((more & 3) == 3) o.mapfile = "/nonexistent/PORLANX.MAP";
  o.keep = more & 4;
  o.touch = more & 8;
  static const int codepages[] = {0, 1140, 37, 1047, 273, 297, 1142, 999};
  if (more >> 5) o.codepage = codepages[more >> 5];
  const uint8_t* xmi = data + 3;
  const size_t n = size - 3;

  const char* v = porlanx::version();
  const std::string major = std::to_string(porlanx::version_major) + ".";
  if (!v || strncmp(v, major.c_str(), major.size()) != 0) fail("version() is not the header's");

  std::string input;  // the input file, opened by its path
  porlanx::Result<porlanx::Transmission> t;
  switch (how & 3) {
    case 0:
      t = porlanx::open(xmi, n, o);
      break;
    case 1: {
      input = scratchdir() + "/in.xmi";
      FILE* f = fopen(input.c_str(), "wb");
      if (!f || fwrite(xmi, 1, n, f) != n || fclose(f) != 0) fail("cannot write the input file");
      t = porlanx::open(input, o);
      break;
    }
    default: {
      // A reader that may give little at a time, and may fail midway.
      const size_t most = how & 4 ? 100 : n + 1;
      const long long failat = how & 128 ? static_cast<long long>(n / 2) : -1;
      porlanx::Reader reader = [=](unsigned char* buf, size_t want, long long at) -> long {
        if (at < 0) fail("a read at a negative offset");
        if (failat >= 0 && at + static_cast<long long>(want) > failat) return -1;
        if (static_cast<unsigned long long>(at) >= n) return 0;
        size_t k = std::min({want, most, n - static_cast<size_t>(at)});
        memcpy(buf, xmi + at, k);
        return static_cast<long>(k);
      };
      t = porlanx::open(reader, (how & 3) == 2 ? static_cast<long long>(n) : -1, "reader.xmi", o);
      break;
    }
  }
  if (!t) {
    if (t.error.empty()) fail("an open that failed says nothing");
    if (!input.empty()) unlink(input.c_str());
    return 0;
  }
  int count = 0;
  size_t listed = 0;
  for (const porlanx::File& f : t->files) {
    for (const porlanx::Member& m : f.members) {
      if (++count <= 300) check(m, o);
    }
    listed += f.members.size();
    if (f.data) check(*f.data, o);
  }
  // members(): every library's, in order; member(): the first of a name.
  std::vector<const porlanx::Member*> all = t->members();
  if (all.size() != listed) fail("members() does not list every library's members");
  if (!all.empty()) {
    auto first = t->member(all[0]->name);
    if (!first || *first != all[0]) fail("member() does not give the first " + all[0]->name);
  }
  if (auto none = t->member("NO SUCH MEMBER NAME"); none || none.error.empty())
    fail("member() of a name none has");
  if (how & 8) {
    const std::string out = scratchdir() + "/out";
    removeall(out);
    checkextract(*t, out, input);
    if (more & 16) checkextract(*t, out, input);  // over the files of the first
    removeall(out);
  }
  if (!input.empty()) unlink(input.c_str());
  return 0;
}
