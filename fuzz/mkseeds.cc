// Writes the fuzzer's seed corpus: transmissions made by the fixture builder
// (FB, VB and U libraries, a message, aliases, several directory blocks and
// records, several blocks per record, two unloads in one file, damaged
// copies), each behind a few of the fuzz target's option heads, and some
// behind heads of the output folder, --member, --raw, -k and things already
// in the folder.
//
// With --lib it converts whole-run inputs (their paths read from standard
// input, one a line) into inputs of the library's target (fuzz_lib.cc) in
// OUTDIR: the options the head gives the run, as the library has them, and
// the transmission; an input with a map file is left out.
//
// usage: mkseeds OUTDIR
//        mkseeds --lib OUTDIR < PATHS
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/xmitbuild.h"

using xb::Bytes;

namespace {

// Heads of the fuzz target: options(3, bit i the i-th option), setup,
// switches, longs, plants(2), text, modes, more, mode.
struct Head {
  const char* tag;
  Bytes bytes;
};

Bytes head(uint32_t options, int setup, int switches, int longs = 0, int plant1 = 0, int plant2 = 0,
           int text = 0, int modes = 0, int more = 0, int mode = 0) {
  Bytes b;
  b += static_cast<char>(options & 0xFF);
  b += static_cast<char>(options >> 8 & 0xFF);
  b += static_cast<char>(options >> 16 & 0xFF);
  b += static_cast<char>(setup);
  b += static_cast<char>(switches);
  b += static_cast<char>(longs);
  b += static_cast<char>(plant1);
  b += static_cast<char>(plant2);
  b += static_cast<char>(text);
  b += static_cast<char>(modes);
  b += static_cast<char>(more);
  b += static_cast<char>(mode);
  return b;
}

// modes: -q, --json (0-3: none, standard output, doc.json, doc.json in the
// files' folder), -t, -O, the long forms, the inputs (0-3: one, two, -,
// - -); more: standard input a pipe, PORLANX_OPTIONS (0-7), the last
// argument (0-15).
int modes(bool quiet, int json, bool test, bool tostdout, bool longform = false, int inputs = 0) {
  return (quiet ? 1 : 0) | json << 1 | (test ? 8 : 0) | (tostdout ? 0x10 : 0) | (longform ? 0x20 : 0) |
         inputs << 6;
}
int more(bool pipe, int env = 0, int last = 0) {
  return (pipe ? 1 : 0) | env << 1 | last << 4;
}

// longs: the output folder (0-7), the --member set (0-7), --raw, -k.
int longs(int outdir, int members, bool raw = false, bool keep = false) {
  return outdir | members << 3 | (raw ? 0x40 : 0) | (keep ? 0x80 : 0);
}

// A plant: its kind (1 file, 2 read-only file, 3 empty folder, 4 folder
// with a file, 5 link to a file, 6 link to a folder, 7 dangling link), its
// name (0 alpha, 1 beta2, 2 mem00001, 3 numbered, 4 proga, 5 user.parms,
// 6 in, 7 dataset), upper case, in the current folder.
int plant(int kind, int name, bool upper = false, bool current = false) {
  return kind | name << 3 | (upper ? 0x40 : 0) | (current ? 0x80 : 0);
}

// Heads for the output folder and the files already in it, put before a
// few of the transmissions: each with -halt, every prompt answered enter.
const std::vector<Head>& folderheads() {
  constexpr uint32_t nohalt = 1u << 14;
  static const std::vector<Head> h = {
      // -C out, made; a file of alpha's name there and a link of beta2's
      {"dir", head(nohalt, 1 << 3, 0, longs(1, 0), plant(1, 0), plant(5, 1))},
      // -k over a read-only file and a folder of member names
      {"keep", head(nohalt, 1 << 3, 0, longs(0, 0, false, true), plant(2, 0), plant(3, 2))},
      // --raw, --member beta*, into out/sub; a link to a folder as beta2
      {"raw", head(nohalt, 1 << 3, 0, longs(2, 2, true), plant(6, 1), plant(4, 4))},
      // --member MEM0000? NOMATCH into an existing folder, a dangling link
      {"members", head(nohalt, 1 << 3, 0, longs(3, 4), plant(7, 2), plant(1, 3, true))},
      // -C a link to a folder; --member ?*A NUMB* proga; files in both folders
      {"link", head(nohalt, 1 << 3, 0, longs(5, 5), plant(1, 4), plant(1, 0, false, true))},
      // -C out that is a file
      {"cfile", head(nohalt, 1 << 3, 0, longs(4, 0), plant(1, 0))},
      // -C out/ and the patterns * * zbeta, -k, a file of a sequential dataset's name
      {"trail", head(nohalt, 1 << 3, 0, longs(6, 6, false, true), plant(1, 5), plant(1, 7))},
      // -C . with the empty extension: names . and ..
      {"dots", head(nohalt, 3 | 1 << 3, 0, longs(7, 3), plant(3, 0), plant(1, 1, true))},
  };
  return h;
}

// Heads of the report's modes, the inputs, PORLANX_OPTIONS, the help
// screens and option errors, put before a few of the transmissions.
const std::vector<Head>& modeheads() {
  constexpr uint32_t nohalt = 1u << 14;
  static const std::vector<Head> h = {
      // --json to standard output; -q --json=doc.json with --upper and --ext
      {"json", head(0, 1 << 3, 0, 0, 0, 0, 0, modes(false, 1, false, false))},
      {"jsonfile", head(0, 1, 0, longs(1, 0), 0, 0, 0x40 | 0x80, modes(true, 2, false, false, true))},
      // -t --json=out/doc.json over a planted file; -O with --member
      {"test", head(0, 1 << 3, 0, longs(3, 0), plant(1, 0), 0, 0, modes(false, 3, true, false))},
      {"stdout", head(0, 1 << 3, 0, longs(0, 3), 0, 0, 1, modes(false, 0, false, true, true))},
      // two inputs into -C out; standard input, a pipe and a file; - -
      {"two", head(nohalt, 2, 0, longs(1, 0), plant(1, 0), 0, 0, modes(false, 0, false, false, false, 1))},
      {"pipe", head(0, 0, 0, 0, 0, 0, 0, modes(false, 0, false, false, false, 2), more(true))},
      {"stdin", head(0, 1, 0, 0, 0, 0, 0, modes(true, 1, false, false, false, 2), more(false))},
      {"dashes", head(0, 0, 0, longs(1, 0), 0, 0, 0, modes(false, 2, false, false, false, 3), more(true))},
      // PORLANX_OPTIONS: text options, -k --upper, and an operand there
      {"env", head(0, 1 << 3, 0, 0, plant(1, 0), 0, 0, 0, more(false, 2))},
      {"envkeep", head(0, 1 << 3, 0, 0, plant(1, 0), 0, 0, 0, more(false, 4))},
      {"envbad", head(0, 1 << 3, 0, 0, 0, 0, 0, 0, more(false, 5))},
      // --classic with prompts; --native with --crlf --latin1; the bare
      // names of native mode's empty extension
      {"classic", head(0, 3 << 3, 0, 0, 0, 0, 0, 0, 0, 1)},
      {"native", head(0, 1 << 3, 0, longs(1, 0), 0, 0, 0, 0, 0, 2 | 4 | 8)},
      {"bare", head(0, 3 | 1 << 3, 0, longs(1, 0), plant(1, 0), 0, 0, 0, 0, 2)},
      // --help; +helptran; an unknown option; -O --json
      {"help", head(0, 1 << 3, 0, 0, 0, 0, 0, 0, more(false, 0, 1))},
      {"helptran", head(0, 1 << 3, 0, 0, 0, 0, 0, 0, more(false, 0, 5))},
      {"bad", head(0, 1 << 3, 0, 0, 0, 0, 0, 0, more(false, 0, 9))},
      {"conflict", head(0, 1 << 3, 0, 0, 0, 0, 0, modes(false, 1, false, true))},
      // a large input, and the file-size limit: over a planted file, and
      // -q --json=doc.json into -C out
      {"large", head(0, 1 << 3, 0, 0, plant(1, 0), 0, 0, modes(false, 0, false, false, true), more(true))},
      {"largejson", head(0, 1, 0, longs(1, 0), 0, 0, 0, modes(true, 2, false, false, true), more(true))},
      // the input missing: none named, a name of 300 characters
      {"noinput", head(1u << 23, 1 << 3, 0, 0, 0, 0, 0, modes(false, 0, false, false, true))},
      {"longname", head(1u << 23, 1 << 3, 0, 0, 0, 0, 0x40, 0)},
  };
  return h;
}

const std::vector<Head>& heads() {
  static const std::vector<Head> h = {
      // defaults; every prompt answered with enter
      {"plain", head(0, 1 << 3, 0)},
      // +dirhex, the traces and dumps, extension "dat", debug switches on
      {"trace", head(0x1FD0, 2 | 1 << 3, 0x3F)},
      // +rdw -tran +seq -trim +list, the prompts answered "", "x" (classic)
      {"edit", head(0x2F, 3 << 3, 0, 0, 0, 0, 0, 0, 0, 1)},
      // The text options: LF, UTF-8 and a code page with a euro sign.
      {"text", head(0, 1 << 3, 0, 0, 0, 0, 1 | 2 | 3 << 2)},
      // -dir -xmisum -dsattr, the first prompt answered "x" (classic mode:
      // its prompts)
      {"quiet", head(0xD0000, 2 << 3, 0, 0, 0, 0, 0, 0, 0, 1)},
  };
  return h;
}

std::vector<Bytes> fixed(int n, const std::string& stem, bool seqnums) {
  std::vector<Bytes> out;
  for (int i = 1; i <= n; i++) {
    std::string text = stem + " LINE " + std::to_string(i);
    if (seqnums) {
      text.resize(72, ' ');
      char seq[9];
      snprintf(seq, sizeof seq, "%.8d", i * 100);
      text += seq;
    }
    out.push_back(xb::ebcpad(text, 80));
  }
  return out;
}

std::vector<Bytes> variable(int n, const std::string& stem, bool seqnums) {
  std::vector<Bytes> out;
  for (int i = 1; i <= n; i++) {
    std::string text;
    if (seqnums) {
      char seq[9];
      snprintf(seq, sizeof seq, "%.8d", i * 10);
      text = seq;
    }
    text += stem + std::string(static_cast<size_t>(i % 17), '-') + " END";
    out.push_back(xb::ebc(text));
  }
  return out;
}

std::vector<Bytes> binary(int n, int size) {
  std::vector<Bytes> out;
  for (int i = 0; i < n; i++) {
    Bytes b;
    for (int k = 0; k < size + 37 * i; k++) b += static_cast<char>((k * 7 + i) & 0xFF);
    out.push_back(b);
  }
  return out;
}

xb::Member member(const std::string& name, std::vector<Bytes> recs, bool ispf = true) {
  xb::Member m;
  m.name = name;
  m.records = std::move(recs);
  if (ispf) m.ispf = xb::Ispf{};
  return m;
}

xb::Pds fb() {
  xb::Pds p;
  p.dsn = "USER.SOURCE.CNTL";
  p.members = {member("ALPHA", fixed(12, "ALPHA", true)), member("BETA", fixed(3, "BETA", false)),
               member("EMPTY", {}), member("GAMMA", fixed(30, "GAMMA", true), false)};
  p.members[1].aliases = {"BETA2", "ZBETA"};
  p.members[3].userdata = Bytes("\x01\x02\x03\x04", 4);
  p.recsperblock = 5;
  p.blocksperrecord = 2;
  return p;
}

xb::Pds fbmany() {
  xb::Pds p;
  p.dsn = "USER.MANY.MEMBERS";
  for (int i = 0; i < 40; i++) {
    char name[9];
    snprintf(name, sizeof name, "MEM%.5d", i);
    p.members.push_back(member(name, fixed(1 + i % 4, name, i % 2 == 0), i % 3 != 0));
  }
  p.entriesperblock = 5;
  p.dirblocksperrecord = 2;
  p.blocksperrecord = 3;
  p.recsperblock = 2;
  return p;
}

xb::Pds vb() {
  xb::Pds p;
  p.dsn = "USER.VB.LIB";
  p.recfm = 0x50;
  p.lrecl = 255;
  p.blksize = 600;
  p.members = {member("NUMBERED", variable(20, "NUMBERED", true)),
               member("TEXT", variable(35, "TEXT WITHOUT NUMBERS", false)), member("NONE", {})};
  p.members[0].aliases = {"NUMBALIS"};
  p.blocksperrecord = 2;
  return p;
}

xb::Pds u() {
  xb::Pds p;
  p.dsn = "USER.LOAD";
  p.recfm = 0xC0;
  p.lrecl = 0;
  p.blksize = 6144;
  p.members = {member("PROGA", binary(3, 200), false), member("PROGB", binary(1, 1500), false)};
  p.members[0].aliases = {"PROGALIA"};
  p.members[0].userdata = Bytes(20, '\x11');
  p.blocksperrecord = 2;
  return p;
}

// One member of nearly 56 KB in one unload record.
xb::Pds fbbig() {
  xb::Pds p;
  p.dsn = "USER.BIG";
  p.blksize = 27920;
  p.members = {member("BIG", fixed(698, "BIG", true))};
  p.blocksperrecord = 2;
  return p;
}

// Records of two 32760-byte blocks: 65544 bytes, more than a block buffer
// holds; with full = true, two FB blocks of 32720 bytes that just fit.
xb::Pds fullrecord(bool full) {
  xb::Pds p;
  p.dsn = "USER.FULL";
  if (full) {
    p.blksize = 32720;
    p.members = {member("FULL", fixed(818, "FULL", true))};
  } else {
    p.recfm = 0xC0;
    p.lrecl = 0;
    p.blksize = 32760;
    p.members = {member("OVER", binary(2, 32760 - 37), false)};
    p.members[0].records[0].resize(32760);
    p.members[0].records[1].resize(32760);
  }
  p.blocksperrecord = 2;
  return p;
}

xb::Pds layoutvariant(bool span, bool eomalone) {
  xb::Pds p = fb();
  p.spanmembers = span;
  p.eomalone = eomalone;
  p.direof = !span;
  p.blocksperrecord = span ? 4 : 1;
  return p;
}

// Two unloads in one transmission.
Bytes twofiles() {
  xb::Pds a = fb(), b = vb();
  xb::Opts o;
  o.numfiles = 2;
  std::vector<Bytes> ua = xb::unloadrecords(a), ub = xb::unloadrecords(b);
  auto size = [](const std::vector<Bytes>& v) {
    uint32_t n = 0;
    for (const Bytes& r : v) n += static_cast<uint32_t>(r.size());
    return n;
  };
  xb::Xmit x;
  x.control(xb::inmr01(o));
  x.control(xb::inmr02(a, 1));
  x.control(xb::inmr02copy(1, size(ua), 32756, 3120, 0x4802));
  x.control(xb::inmr02(b, 2));
  x.control(xb::inmr02copy(2, size(ub), 32756, 3120, 0x4802));
  x.control(xb::inmr03(size(ua)));
  for (const Bytes& r : ua) x.data(r);
  x.control(xb::inmr03(size(ub)));
  for (const Bytes& r : ub) x.data(r);
  x.control(xb::inmr06());
  return x.bytes;
}

// A transmission of p's attributes and directory with data records as given.
// lrecl >= 0 replaces the LRECL of COPYR1.
Bytes handmade(const xb::Pds& p, const std::vector<Bytes>& data, int lrecl = -1) {
  std::vector<Bytes> recs = {xb::copyr1(p.dsorg, p.recfm, lrecl >= 0 ? lrecl : p.lrecl, p.blksize),
                             xb::copyr2()};
  for (Bytes& r : xb::dirrecords(p)) recs.push_back(r);
  recs.insert(recs.end(), data.begin(), data.end());
  xb::Xmit x;
  x.control(xb::inmr01({}));
  x.control(xb::inmr02(p, 1));
  x.control(xb::inmr03(10000));
  for (const Bytes& r : recs) x.data(r);
  x.control(xb::inmr06());
  return x.bytes;
}

// The offset of the first data segment after n bytes of the file.
size_t after(const Bytes& f, size_t n) {
  size_t at = 0;
  while (at < f.size() && at < n) {
    int len = static_cast<unsigned char>(f[at]);
    at += len < 2 ? 2 : len;
  }
  return at;
}

// Writes bytes to the file path; false, with a message, when it cannot.
bool writeseed(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    return false;
  }
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return true;
}

}  // namespace

// The whole-run input in path as the library's input in out: an options
// byte (lf, utf8, seq, no trim, no translation, a code page, --member,
// --raw), a byte of how it is opened (by its bytes, path, a reader of its
// size or of an unknown one; short reads; extract; +rdw; --upper; the
// extension xmi; a read error) and one of more options (-k, -m, the code
// page), then the transmission. False when it has
// a map file or no head (nothing written).
bool libinput(const std::string& path, const std::string& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  Bytes b;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.append(buf, n);
  fclose(f);
  constexpr size_t headsize = 12;
  if (b.size() < headsize) return false;
  auto at = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
  const uint32_t options = at(0) | at(1) << 8 | at(2) << 16;
  const uint8_t setup = at(3), longs = at(5), text = at(8), modes = at(9), more = at(10);
  if (setup & 0x80) return false;
  int o = (text & 1) | (text & 2) | (options & 4) | (options & 8) | (options & 2 ? 16 : 0) |
          (text & 0x1C ? 32 : 0) | (longs & 0x38 ? 64 : 0) | (longs & 0x40 ? 128 : 0);
  int how = (modes >> 6) | (more & 1) << 2 | (modes & 8 ? 0 : 8) | (options & 1) << 4 |
            (text & 0x40 ? 32 : 0) | ((setup & 7) == 2 ? 64 : 0) | (options >> 23 & 1) << 7;
  // The third byte: -k, -m and --codepage as the run has them, and the
  // second extract() when -k is given.
  static const int pages[] = {0, 2, 3, 1, 6, 4, 5, 1};  // 037 1047 1140 1142 273 297 (1148: 1140)
  int third = (longs & 0x80 ? 4 | 16 : 0) | (text & 0x20 ? 8 : 0) | pages[text >> 2 & 7] << 5;
  if (third >> 5) o &= ~32;
  Bytes l;
  l += static_cast<char>(o);
  l += static_cast<char>(how);
  l += static_cast<char>(third);
  l += b.substr(headsize);
  return writeseed(out, l);
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--lib") == 0) {
    const std::string dir = argv[2];
    char line[4096];
    int written = 0, i = 0;
    while (fgets(line, sizeof line, stdin)) {
      std::string path = line;
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      if (!path.empty() && libinput(path, dir + "/" + std::to_string(++i))) written++;
    }
    printf("%d library inputs written to %s\n", written, dir.c_str());
    return 0;
  }
  if (argc != 2) {
    fputs("usage: mkseeds OUTDIR | --lib OUTDIR < PATHS\n", stderr);
    return 2;
  }
  std::string dir = argv[1];
  std::vector<std::pair<std::string, Bytes>> files;

  xb::Opts small;
  small.segsize = 40;
  xb::Opts msg;
  msg.message = {"PLEASE RECEIVE THIS LIBRARY", "", "IT HOLDS THE SOURCES."};
  xb::Opts fill;
  fill.fill = Bytes(300, '\x40');

  Bytes fbx = xb::transmission(fb());
  files.push_back({"fb", fbx});
  files.push_back({"fbmany", xb::transmission(fbmany())});
  files.push_back({"vb", xb::transmission(vb())});
  files.push_back({"u", xb::transmission(u())});
  files.push_back({"big", xb::transmission(fbbig())});
  files.push_back({"message", xb::transmission(vb(), msg)});
  files.push_back({"smallsegs", xb::transmission(fbmany(), small)});
  files.push_back({"fill", xb::transmission(u(), fill)});
  files.push_back({"span", xb::transmission(layoutvariant(true, false))});
  files.push_back({"eomalone", xb::transmission(layoutvariant(false, true))});
  files.push_back({"twofiles", twofiles()});
  files.push_back({"fullrecord", xb::transmission(fullrecord(true))});
  files.push_back({"overflow", xb::transmission(fullrecord(false))});
  {
    // 55,000 records of one byte: a member file of 165 KB, more than one
    // output buffer, written by the background writer.
    xb::Pds p;
    p.dsn = "USER.WIDE";
    p.lrecl = 1;
    p.blksize = 27998;
    p.members = {member("WIDE", std::vector<Bytes>(55000, xb::ebc("W")), false)};
    files.push_back({"wide", xb::transmission(p)});
  }
  xb::Opts bigfill;
  bigfill.fill = Bytes(66000, '\x40');
  files.push_back({"bigfill", xb::transmission(vb(), bigfill)});

  xb::Pds pdse = fbmany();
  pdse.pdse = 1;
  files.push_back({"pdse", xb::transmission(pdse)});
  xb::Pds pdsevb = vb();
  pdsevb.pdse = 1;
  files.push_back({"pdsevb", xb::transmission(pdsevb)});
  xb::Pds programs = u();
  programs.pdse = 2;
  files.push_back({"programs", xb::transmission(programs)});

  xb::Seq seqfb{.dsn = "USER.PARMS", .recfm = 0x90, .lrecl = 32, .blksize = 3200};
  seqfb.records = {xb::ebc("FIRST RECORD 00000100"), xb::ebc("SECOND"), Bytes()};
  xb::Seq seqvb{.dsn = "USER.EXEC", .recfm = 0x50, .lrecl = 255, .blksize = 3120};
  seqvb.records = {xb::ebc("/* REXX */"), Bytes(), xb::ebc(std::string(300, 'L'))};
  xb::Seq sequ{.dsn = "", .recfm = 0xC0, .lrecl = 0, .blksize = 100};
  sequ.records = {xb::ebc("BLOCK"), Bytes("\x00\x0A\x0D", 3)};
  files.push_back({"seqfb", xb::transmission({xb::File{.seq = seqfb}})});
  files.push_back({"seqs", xb::transmission({xb::File{.seq = seqvb}, xb::File{.seq = sequ}, xb::File{.pds = fb()}})});

  xb::Pds ps = fb();
  ps.dsorg = 0x4000;
  files.push_back({"ps", xb::transmission(ps)});
  xb::Pds vbs = vb();
  vbs.recfm = 0x58;
  files.push_back({"vbs", xb::transmission(vbs)});
  xb::Pds lrecl0 = fb();
  lrecl0.members = {member("ZERO", {})};
  Bytes zdata = xb::datablock(xb::fdata(fixed(3, "Z", false), 80)) + xb::eom();
  files.push_back({"lrecl0", handmade(lrecl0, {zdata}, 0)});
  xb::Opts noend;
  noend.inmr06 = false;
  files.push_back({"noinmr06", xb::transmission(fb(), noend)});
  {
    // Variable-length blocks with RDWs of 0 and 4, and one that claims more
    // than its block holds; a count field whose DL runs past its record.
    xb::Pds p = vb();
    p.members = {member("ZERORDW", {}), member("LONGRDW", {})};
    Bytes zero = xb::be(16, 2) + xb::be(0, 2) + xb::be(0, 4) + xb::be(0x40000, 4) + xb::ebc("ABCD");
    Bytes claim =
        xb::be(20, 2) + xb::be(0, 2) + xb::be(200, 2) + xb::be(0, 2) + xb::ebc("SHORT.RECORD");
    Bytes first = xb::datablock(zero) + xb::eom();
    Bytes second = xb::datablock(claim) + xb::countfield(0, 5000) + zero;
    files.push_back({"vbrdw", handmade(p, {first, second})});
  }
  // Damaged copies: cut inside the control records, the directory and the
  // member data; one byte changed in the directory's used length and in a
  // count field.
  for (size_t n : {20ul, 300ul, 900ul, fbx.size() / 2, fbx.size() - 40})
    files.push_back({"cut" + std::to_string(n), xb::cut(fbx, n)});
  {
    size_t d = after(fbx, 1200);
    files.push_back({"damaged1", xb::setbyte(fbx, d + 2, 0x7F)});
    files.push_back({"damaged2", xb::setbyte(fbx, fbx.size() / 2, 0x00)});
    files.push_back({"damaged3", xb::setbyte(fbx, 1, 0x00)});
  }
  files.push_back({"notxmit", Bytes("this is a text file\r\nconverted by FTP\r\n")});
  files.push_back({"empty", Bytes()});

  int written = 0;
  for (const auto& [name, bytes] : files) {
    for (const Head& h : heads()) {
      if (!writeseed(dir + "/seed-" + name + "-" + h.tag, h.bytes + bytes)) return 1;
      written++;
    }
  }
  // Behind the heads of the output folder: libraries whose member names
  // the plants take, sequential datasets, a PDSE, a cut copy, and members
  // whose names make . and .. with the empty extension.
  {
    xb::Pds dots = fb();
    dots.members[0].name = " ";
    dots.members[2].name = ".";
    const std::pair<const char*, Bytes> foldered[] = {
        {"fb", fbx},
        {"fbmany", xb::transmission(fbmany())},
        {"vb", xb::transmission(vb())},
        {"u", xb::transmission(u())},
        {"pdse", xb::transmission(pdse)},
        {"seqfb", xb::transmission({xb::File{.seq = seqfb}})},
        {"seqs", xb::transmission({xb::File{.seq = seqvb}, xb::File{.seq = sequ}, xb::File{.pds = fb()}})},
        {"dotnames", xb::transmission(dots)},
        {"cuthalf", xb::cut(fbx, fbx.size() / 2)},
    };
    for (const auto& [name, bytes] : foldered) {
      for (const Head& h : folderheads()) {
        if (!writeseed(dir + "/seed-" + name + "-" + h.tag, h.bytes + bytes)) return 1;
        written++;
      }
    }
  }
  // Behind the heads of the modes: libraries, a PDSE, sequential datasets,
  // a cut copy, a text file; a library followed by PDSE program objects.
  {
    const std::pair<const char*, Bytes> moded[] = {
        {"fb", fbx},
        {"programs", xb::transmission(programs)},
        {"seqs", xb::transmission({xb::File{.seq = seqvb}, xb::File{.seq = sequ}, xb::File{.pds = fb()}})},
        {"pdsprograms", xb::transmission({xb::File{.pds = fb()}, xb::File{.pds = programs}})},
        {"cuthalf", xb::cut(fbx, fbx.size() / 2)},
        {"notxmit", Bytes("this is a text file\r\nconverted by FTP\r\n")},
    };
    for (const auto& [name, bytes] : moded) {
      for (const Head& h : modeheads()) {
        if (!writeseed(dir + "/seed-" + name + "-" + h.tag, h.bytes + bytes)) return 1;
        written++;
      }
    }
  }
  // Map files: A to a, and B only for the extension MAP; X'25' to LF, whose
  // records then hold line ends of their own.
  xb::Pds lf = vb();
  lf.members = {member("LINEFEED", {xb::ebc("ONE") + Bytes("\x25", 1) + xb::ebc("TWO")})};
  const std::pair<const char*, Bytes> maps[] = {{"C1 61\nC2 62 MAP\n", fbx},
                                                {"25 0A\n", xb::transmission(lf)}};
  for (const auto& [map, xmi] : maps) {
    Bytes h = head(0x8000, 0x80 | 7 | 1 << 3, 0);
    h += static_cast<char>(strlen(map));
    if (!writeseed(dir + "/seed-map" + std::to_string(written), h + map + xmi)) return 1;
    written++;
  }
  // A member whose file would be the input file "in.xmi": extension xmi.
  {
    xb::Pds p = fb();
    p.members[0].name = "IN";
    if (!writeseed(dir + "/seed-input-named-like-a-member", head(0, 2 | 1 << 3, 0) + xb::transmission(p)))
      return 1;
    written++;
  }
  printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
