// Writes large transmissions for the benchmark, one PDS each, through the
// fixture builder. The file is streamed: the control records and the
// directory first, then each member's data records, cut into segments and
// written out member by member, so that a transmission of a gigabyte never
// stands whole in memory.
//
// Usage: mkbench SHAPE FILE [MB]
//   fb80   FB 80 blksize 3120, 20,000 members of 60 records (MB is not used)
//   big    FB 80 blksize 27920, members of about 4 MB, MB / 4 of them
//          (default 200 MB: 50 members)
//   vb     VB 255 blksize 6233, members of about 4 MB of records of 20 to
//          250 bytes, 5 blocks per unload record, MB / 4 of them (default 200)
//   scale  FB 80 blksize 27920, members of about 1 MB, MB of them (default 10)
//   pdse   FB 80 blksize 32720 unloaded from a PDSE, members of about 1 MB, MB
//          of them (default 200)
//   many40k  as fb80, with 40,000 members (MB is not used)
//   seq    one sequential FB 80 dataset (blksize 27920) of about MB MB
//          (default 100): one data record per record
//   multi  one transmission of four files: a message, a library as fb80 of
//          2,000 members, a sequential FB 80 dataset of 20 MB and a VB
//          library of 200 members of 100 KB (MB is not used)
// MB is 1,000,000 bytes. Every member has ISPF statistics, and its data is
// laid from a track of its own.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/xmitbuild.h"

namespace {

// Source lines, 72 columns at most, in the characters the builder writes in
// EBCDIC.
const char* const sourcelines[] = {
    "         TITLE 'BENCH - PROGRAM ENTRY AND REGISTER SAVE'",
    "BENCH    CSECT",
    "         STM   R14,R12,12(R13)       SAVE THE CALLER'S REGISTERS",
    "         LR    R12,R15",
    "         USING BENCH,R12",
    "         LA    R15,SAVEAREA",
    "         ST    R13,4(,R15)",
    "         ST    R15,8(,R13)",
    "         LR    R13,R15",
    "*",
    "*        OPEN THE INPUT AND OUTPUT FILES",
    "*",
    "         OPEN  (INFILE,INPUT,OUTFILE,(OUTPUT))",
    "LOOP     GET   INFILE,RECORD",
    "         CLC   RECORD(8),=CL8'TRAILER'  END OF THE DATA?",
    "         BE    DONE",
    "         MVC   OUTREC+10(70),RECORD",
    "         PUT   OUTFILE,OUTREC",
    "         B     LOOP",
    "DONE     CLOSE (INFILE,,OUTFILE)",
    "         L     R13,4(,R13)",
    "         LM    R14,R12,12(R13)",
    "         SR    R15,R15",
    "         BR    R14",
    "SAVEAREA DS    18F",
    "RECORD   DS    CL80",
    "OUTREC   DC    CL80' '",
    "INFILE   DCB   DDNAME=SYSUT1,DSORG=PS,MACRF=GM,EODAD=DONE",
    "OUTFILE  DCB   DDNAME=SYSUT2,DSORG=PS,MACRF=PM,LRECL=80,RECFM=FB",
    "         LTORG",
    "         END   BENCH",
    "",
    "//BENCHJOB JOB (ACCT),'RUN BENCH',CLASS=A,MSGCLASS=X,NOTIFY=&SYSUID",
    "//STEP1    EXEC PGM=BENCH",
    "//SYSUT1   DD DSN=USER.BENCH.INPUT,DISP=SHR",
    "//SYSUT2   DD SYSOUT=*",
    "       IDENTIFICATION DIVISION.",
    "       PROGRAM-ID. BENCHPGM.",
    "       DATA DIVISION.",
    "       WORKING-STORAGE SECTION.",
    "       01  WS-COUNT       PIC 9(7) COMP-3 VALUE ZERO.",
    "       01  WS-TOTAL-OUT   PIC ZZ,ZZZ,ZZ9.99.",
    "       PROCEDURE DIVISION.",
    "           PERFORM UNTIL WS-COUNT > 1000",
    "               ADD 1 TO WS-COUNT",
    "           END-PERFORM.",
    "           DISPLAY 'COUNT: ' WS-COUNT.",
    "           STOP RUN.",
    "/* REXX - list the members of a library */",
    "parse arg dsn .",
    "x = outtrap('lines.')",
    "\"LISTDS '\"dsn\"' MEMBERS\"",
    "do i = 1 to lines.0",
    "  say strip(lines.i)",
    "end",
};
constexpr int nsource = sizeof sourcelines / sizeof sourcelines[0];

// How a shape's library is made.
struct Shape {
  int recfm = 0x90, lrecl = 80, blksize = 3120;
  int blocksperrecord = 0;  // 0: a member's blocks in one unload record
  long members = 0;
  long recsper = 0;         // FB: records per member
  long bytesper = 0;        // VB: record bytes (with RDWs) per member
};

// The shape called name, for an input of about mb MB (not used by fb80).
bool shapeof(const std::string& name, long mb, Shape& s) {
  const long mbytes = 1000000;
  if (name == "fb80") {
    s = Shape{0x90, 80, 3120, 0, 20000, 60, 0};
  } else if (name == "big") {
    s = Shape{0x90, 80, 27920, 1, mb / 4, 4 * mbytes / 80, 0};
  } else if (name == "vb") {
    s = Shape{0x50, 255, 6233, 5, mb / 4, 0, 4 * mbytes};
  } else if (name == "scale") {
    s = Shape{0x90, 80, 27920, 1, mb, mbytes / 80, 0};
  } else if (name == "pdse") {
    s = Shape{0x90, 80, 32720, 1, mb, mbytes / 80, 0};
  } else if (name == "many40k") {
    s = Shape{0x90, 80, 3120, 0, 40000, 60, 0};
  } else if (name == "seq") {
    s = Shape{0x90, 80, 27920, 0, 1, mb * mbytes / 80, 0};
  } else if (name == "multi") {
    s = Shape{0x90, 80, 3120, 0, 2000, 60, 0};
  } else {
    return false;
  }
  return s.members > 0;
}

// Eight digits in EBCDIC.
xb::Bytes seqfield(long n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08ld", n % 100000000);
  return xb::ebc(digits);
}

// The records of content template t: FB lines of 72 columns with sequence
// numbers in columns 73 to 80; VB lines of 20 to 250 bytes that begin with
// a sequence number.
std::vector<xb::Bytes> templaterecords(const Shape& s, int t) {
  std::vector<xb::Bytes> lines;
  for (int i = 0; i < nsource; ++i) lines.push_back(xb::ebc(sourcelines[i]));
  std::vector<xb::Bytes> recs;
  if (s.recfm & 0x80) {
    std::vector<xb::Bytes> padded;
    for (xb::Bytes l : lines) {
      l.resize(72, '\x40');
      padded.push_back(l);
    }
    for (long j = 0; j < s.recsper; ++j)
      recs.push_back(padded[(t * 7 + j) % nsource] + seqfield((j + 1) * 100));
    return recs;
  }
  long bytes = 0;
  for (long j = 0; bytes < s.bytesper; ++j) {
    size_t want = 20 + static_cast<size_t>((j * 37 + t * 11) % 231);  // record length, 20 to 250
    xb::Bytes rec = seqfield((j + 1) * 100);
    for (long k = j + t; rec.size() < want; ++k) {
      const xb::Bytes& l = lines[k % nsource];
      rec += l.empty() ? xb::ebc(" ") : l;
    }
    rec.resize(want);
    while (rec.size() > 9 && rec.back() == '\x40') rec.pop_back();
    bytes += static_cast<long>(rec.size()) + 4;
    recs.push_back(std::move(rec));
  }
  return recs;
}

uint64_t total(const std::vector<xb::Bytes>& recs) {
  uint64_t n = 0;
  for (const xb::Bytes& r : recs) n += r.size();
  return n;
}

// The relative track of the count field at c: CC and HH from the dataset's
// first cylinder.
long trackof(const xb::Bytes& c, uint16_t cyl) {
  auto at = [&](int i) { return static_cast<long>(static_cast<unsigned char>(c[i])); };
  return (at(4) << 8 | at(5)) * 15 - cyl * 15 + (at(6) << 8 | at(7));
}

// The library of one member laid from track firsttrack.
xb::Pds onemember(const xb::Pds& lib, const Shape& s, int firsttrack) {
  xb::Pds p;
  p.dsn = lib.dsn;
  p.dsorg = lib.dsorg;
  p.recfm = s.recfm;
  p.lrecl = s.lrecl;
  p.blksize = s.blksize;
  p.blocksperrecord = s.blocksperrecord;
  p.cyl = lib.cyl;
  p.firsttrack = firsttrack;
  return p;
}

// ISPF statistics of member i, of lines records.
xb::Ispf stats(long i, long lines) {
  xb::Ispf st;
  st.ver = 1;
  st.mod = static_cast<int>(i % 100);
  st.cyear = 2020 + static_cast<int>(i % 4);
  st.cday = 1 + static_cast<int>(i % 365);
  st.myear = 2024;
  st.mday = 1 + static_cast<int>((i * 7) % 365);
  st.cur = static_cast<int>(lines);
  st.modl = static_cast<int>(i % 50);
  st.user = "BENCH";
  return st;
}

// Writes the segments gathered in x to f and empties x.
bool put(FILE* f, xb::Xmit& x) {
  bool ok = std::fwrite(x.bytes.data(), 1, x.bytes.size(), f) == x.bytes.size();
  x.bytes.clear();
  return ok;
}

// The library of shape s unloaded from a PDSE, written to f: the directory
// blocks, then per member (TTR token i + 1) one record per block, the end
// of its data and its attribute records, then the dataset's attribute record
// and the end of the unload. Its members take content template i % 16.
int writepdse(FILE* f, const char* path, const std::string& shape, const Shape& s) {
  xb::Pds lib;
  lib.dsn = "USER.BENCH.PDSELIB";
  lib.recfm = s.recfm;
  lib.lrecl = s.lrecl;
  lib.blksize = s.blksize;
  lib.pdse = 1;
  const int ntemplates = static_cast<int>(s.members < 16 ? s.members : 16);
  std::vector<std::vector<xb::Bytes>> blocks(static_cast<size_t>(ntemplates));
  std::vector<long> lines(static_cast<size_t>(ntemplates));
  const long per = s.blksize / s.lrecl;
  for (int t = 0; t < ntemplates; ++t) {
    std::vector<xb::Bytes> recs = templaterecords(s, t);
    lines[static_cast<size_t>(t)] = static_cast<long>(recs.size());
    for (size_t i = 0; i < recs.size(); i += static_cast<size_t>(per)) {
      std::vector<xb::Bytes> chunk(recs.begin() + static_cast<long>(i),
                                   recs.begin() + static_cast<long>(std::min(recs.size(), i + per)));
      blocks[static_cast<size_t>(t)].push_back(xb::fdata(chunk, s.lrecl));
    }
  }
  xb::Pds dir = lib;
  for (long i = 0; i < s.members; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "M%07ld", (i + 1) % 10000000);
    dir.members.push_back(xb::Member{.name = name,
                                     .ispf = stats(i, lines[static_cast<size_t>(i % ntemplates)]),
                                     .ttr = static_cast<uint32_t>(i + 1)});
  }
  std::vector<xb::Bytes> dirrecs;
  for (xb::Bytes& r : xb::pdserecords(dir)) {
    if (static_cast<unsigned char>(r[0]) != 0x08 && static_cast<unsigned char>(r[0]) != 0x88) break;
    dirrecs.push_back(std::move(r));
  }
  xb::Bytes attr = xb::ebc("IGWFAHR ");
  attr.resize(279, '\0');
  xb::Bytes dsattr = attr.substr(0, 160);
  uint64_t unload = 56 + 276 + total(dirrecs) + 12 + 172 + 12, records = 0;
  for (long i = 0; i < s.members; ++i) {
    for (const xb::Bytes& b : blocks[static_cast<size_t>(i % ntemplates)]) unload += 12 + b.size();
    unload += 12 + 12 + attr.size() + 12;
    records += static_cast<uint64_t>(lines[static_cast<size_t>(i % ntemplates)]);
  }
  if (unload > 0xFFFFFFFFu || s.members > 0xFFFFFF) {
    std::fprintf(stderr, "mkbench: the unload does not fit INMSIZE\n");
    return 2;
  }
  const auto size = static_cast<uint32_t>(unload);
  xb::Xmit x;
  x.control(xb::inmr01(xb::Opts{}));
  x.control(xb::inmr02(lib));
  x.control(xb::inmr02copy(1, size, 32756, 3120, 0x4802));
  x.control(xb::inmr03(size));
  x.data(xb::copyr1(lib.dsorg, lib.recfm, lib.lrecl, lib.blksize, xb::PDSEDATA));
  x.data(xb::copyr2(lib.cyl));
  for (const xb::Bytes& d : dirrecs) x.data(d);
  bool ok = put(f, x);
  uint64_t written = 56 + 276 + total(dirrecs) + 12;
  for (long i = 0; i < s.members && ok; ++i) {
    auto ttr = static_cast<uint32_t>(i + 1);
    for (const xb::Bytes& b : blocks[static_cast<size_t>(i % ntemplates)]) {
      x.data(xb::pdsecount(0x00, ttr, 0, static_cast<int>(b.size())) + b);
      written += 12 + b.size();
    }
    x.data(xb::pdsecount(0x80, ttr, 0, 0));
    x.data(xb::pdsecount(0x04, ttr, 0, static_cast<int>(attr.size())) + attr);
    x.data(xb::pdsecount(0x84, ttr, 0, 0));
    written += 12 + 12 + attr.size() + 12;
    if (x.bytes.size() >= (8u << 20)) ok = put(f, x) && ok;
  }
  auto last = static_cast<uint32_t>(s.members);
  x.data(xb::pdsecount(0x02, last, 0, static_cast<int>(dsattr.size())) + dsattr);
  x.data(xb::pdsecount(0xC2, last, 0, 0));
  written += 172 + 12;
  x.control(xb::inmr06());
  ok = put(f, x) && ok;
  if (std::fclose(f) != 0 || !ok || written != unload) {
    std::fprintf(stderr, "mkbench: writing %s failed\n", path);
    return 1;
  }
  std::printf("%s: shape %s, %ld members, %llu records, %llu bytes of unload records\n", path,
              shape.c_str(), s.members, static_cast<unsigned long long>(records),
              static_cast<unsigned long long>(unload));
  return 0;
}

// The library of shape s as one xb::Pds, its members made from the content
// templates in turn and named with the letter first and a number.
xb::Pds library(const std::string& dsn, const Shape& s, char first) {
  xb::Pds p;
  p.dsn = dsn;
  p.recfm = s.recfm;
  p.lrecl = s.lrecl;
  p.blksize = s.blksize;
  p.blocksperrecord = s.blocksperrecord;
  p.dirblocksperrecord = 118;
  const int ntemplates = static_cast<int>(s.members < 16 ? s.members : 16);
  std::vector<std::vector<xb::Bytes>> tpl;
  for (int t = 0; t < ntemplates; ++t) tpl.push_back(templaterecords(s, t));
  for (long i = 0; i < s.members; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "%c%07ld", first, (i + 1) % 10000000);
    const std::vector<xb::Bytes>& recs = tpl[static_cast<size_t>(i % ntemplates)];
    p.members.push_back(xb::Member{.name = name, .records = recs,
                                   .ispf = stats(i, static_cast<long>(recs.size()))});
  }
  return p;
}

// A sequential FB 80 dataset of s.recsper records as TRANSMIT sends it, one
// data record per record, written to x (and on to f as it grows).
bool seqdata(FILE* f, xb::Xmit& x, const Shape& s) {
  const std::vector<xb::Bytes> recs = templaterecords(Shape{0x90, 80, 27920, 0, 1, 997, 0}, 3);
  bool ok = true;
  for (long j = 0; j < s.recsper && ok; ++j) {
    x.data(recs[static_cast<size_t>(j % 997)]);
    if (x.bytes.size() >= (8u << 20)) ok = put(f, x);
  }
  return ok;
}

xb::Seq seqof() {
  return xb::Seq{.dsn = "USER.BENCH.SEQ", .recfm = 0x90, .lrecl = 80, .blksize = 27920};
}

// The INMR02 of the sequential FB dataset q of size bytes, file filenum: its
// records are streamed, so xb::inmr02seq, which sums them, is not used.
xb::Bytes seqinmr02(const xb::Seq& q, uint32_t size, uint32_t filenum) {
  return xb::inmr(2,
                  {xb::chars(xb::INMUTILN, "INMCOPY"), xb::num(xb::INMSIZE, size, 4),
                   xb::num(xb::INMDSORG, q.dsorg, 2), xb::num(xb::INMLRECL, q.lrecl, 4),
                   xb::num(xb::INMBLKSZ, q.blksize, 4), xb::num(xb::INMRECFM, 0x9000, 2),
                   xb::dsnam(q.dsn)},
                  filenum);
}

// The shapes seq and multi, written to f.
int writefiles(FILE* f, const char* path, const std::string& shape, const Shape& s) {
  xb::Xmit x;
  bool ok = true;
  const uint32_t seqsize = static_cast<uint32_t>(s.recsper * 80);
  if (shape == "seq") {
    xb::Seq q = seqof();
    x.control(xb::inmr01(xb::Opts{}));
    x.control(seqinmr02(q, seqsize, 1));
    x.control(xb::inmr03(seqsize));
    ok = seqdata(f, x, s);
  } else {
    const std::vector<std::string> text = {"BENCH TRANSMISSION OF FOUR FILES", "",
                                           "A LIBRARY, A SEQUENTIAL DATASET AND A VB LIBRARY."};
    std::vector<xb::Bytes> msg;
    for (const std::string& t : text) msg.push_back(xb::ebcpad(t, 80));
    const xb::Pds fb = library("USER.BENCH.SOURCE", s, 'M');
    const xb::Pds vb = library("USER.BENCH.VBLIB", Shape{0x50, 255, 6233, 5, 200, 0, 100000}, 'V');
    const Shape sq{0x90, 80, 27920, 0, 1, 20000000 / 80, 0};
    const std::vector<xb::Bytes> ufb = xb::unloadrecords(fb), uvb = xb::unloadrecords(vb);
    const uint32_t qsize = static_cast<uint32_t>(sq.recsper * 80);
    xb::Opts o;
    o.numfiles = 4;
    x.control(xb::inmr01(o));
    x.control(xb::inmr02copy(1, static_cast<uint32_t>(total(msg)), 80, 3120, 0x9000, true));
    x.control(xb::inmr02(fb, 2));
    x.control(xb::inmr02copy(2, static_cast<uint32_t>(total(ufb)), 32756, 3120, 0x4802));
    xb::Seq q = seqof();
    x.control(seqinmr02(q, qsize, 3));
    x.control(xb::inmr02(vb, 4));
    x.control(xb::inmr02copy(4, static_cast<uint32_t>(total(uvb)), 32756, 3120, 0x4802));
    x.control(xb::inmr03(static_cast<uint32_t>(total(msg))));
    for (const xb::Bytes& m : msg) x.data(m);
    x.control(xb::inmr03(static_cast<uint32_t>(total(ufb))));
    for (const xb::Bytes& r : ufb) x.data(r);
    ok = put(f, x);
    x.control(xb::inmr03(qsize));
    ok = seqdata(f, x, sq) && ok;
    x.control(xb::inmr03(static_cast<uint32_t>(total(uvb))));
    for (const xb::Bytes& r : uvb) x.data(r);
  }
  x.control(xb::inmr06());
  ok = put(f, x) && ok;
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "mkbench: writing %s failed\n", path);
    return 1;
  }
  std::printf("%s: shape %s\n", path, shape.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: mkbench fb80|big|vb|scale|pdse|many40k|seq|multi FILE [MB]\n", stderr);
    return 2;
  }
  std::string shape = argv[1];
  const char* path = argv[2];
  long mb = argc > 3 ? std::atol(argv[3]) : shape == "scale" ? 10 : shape == "seq" ? 100 : 200;
  Shape s;
  if (!shapeof(shape, mb, s)) {
    std::fprintf(stderr, "mkbench: unknown shape %s (or MB %ld)\n", shape.c_str(), mb);
    return 2;
  }
  if (shape == "seq" || shape == "multi") {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
      std::fprintf(stderr, "mkbench: cannot write %s\n", path);
      return 1;
    }
    static char qbuf[1 << 20];
    std::setvbuf(f, qbuf, _IOFBF, sizeof qbuf);
    return writefiles(f, path, shape, s);
  }
  if (shape == "pdse") {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
      std::fprintf(stderr, "mkbench: cannot write %s\n", path);
      return 1;
    }
    static char pbuf[1 << 20];
    std::setvbuf(f, pbuf, _IOFBF, sizeof pbuf);
    return writepdse(f, path, shape, s);
  }

  xb::Pds lib;
  lib.dsn = shape == "fb80" || shape == "many40k" ? "USER.BENCH.SOURCE"
            : shape == "vb"                       ? "USER.BENCH.VBLIB"
                                                  : "USER.BENCH.BIGLIB";
  lib.recfm = s.recfm;
  lib.lrecl = s.lrecl;
  lib.blksize = s.blksize;
  lib.blocksperrecord = s.blocksperrecord;

  // A few content templates; member i takes template i % ntemplates. Laid
  // from track 1 once, each template gives the unload bytes, the tracks and
  // the position of the first block of any member made from it, since every
  // member begins at record 1 of a track of its own.
  struct Template {
    std::vector<xb::Bytes> records;
    uint64_t size = 0;   // bytes of its data records
    long tracks = 0;     // tracks its blocks and member end take
    long ttrack = 0;     // track of its first block, from its first track
    int r = 0;           // record number of its first block
  };
  const int ntemplates = static_cast<int>(s.members < 16 ? s.members : 16);
  std::vector<Template> tpl(static_cast<size_t>(ntemplates));
  for (int t = 0; t < ntemplates; ++t) {
    Template& T = tpl[static_cast<size_t>(t)];
    xb::Pds one = onemember(lib, s, 1);
    one.members.push_back(xb::Member{.name = "SIZE", .records = templaterecords(s, t)});
    std::vector<xb::Bytes> recs = xb::datarecords(one);
    T.size = total(recs);
    T.tracks = trackof(recs.back().substr(recs.back().size() - xb::COUNTLEN), lib.cyl);
    T.ttrack = trackof(recs.front(), lib.cyl) - 1;
    T.r = static_cast<unsigned char>(recs.front()[8]);
    T.records = std::move(one.members[0].records);
  }

  // The directory, from members without data that carry their TTR and
  // line count.
  xb::Pds dir = lib;
  dir.dirblocksperrecord = 118;  // 118 units of 276 bytes: records under 32 KB
  std::vector<long> firsttrack;
  uint64_t databytes = 0, records = 0;
  long track = 1;
  for (long i = 0; i < s.members; ++i) {
    const Template& T = tpl[static_cast<size_t>(i % ntemplates)];
    if (track + T.tracks > 0xFFFF) {
      std::fprintf(stderr, "mkbench: the library does not fit in 65,535 tracks\n");
      return 2;
    }
    firsttrack.push_back(track);
    char name[24];
    std::snprintf(name, sizeof name, "M%07ld", (i + 1) % 10000000);
    dir.members.push_back(
        xb::Member{.name = name,
                   .ispf = stats(i, static_cast<long>(T.records.size())),
                   .ttr = static_cast<uint32_t>(track + T.ttrack) << 8 | static_cast<uint32_t>(T.r)});
    databytes += T.size;
    records += T.records.size();
    track += T.tracks;
  }
  std::vector<xb::Bytes> dirrecs = xb::dirrecords(dir);
  const xb::Bytes r1 = xb::copyr1(lib.dsorg, lib.recfm, lib.lrecl, lib.blksize);
  const xb::Bytes r2 = xb::copyr2(lib.cyl);
  const uint64_t unload = r1.size() + r2.size() + total(dirrecs) + databytes;
  if (unload > 0xFFFFFFFFu) {
    std::fprintf(stderr, "mkbench: the unload does not fit INMSIZE\n");
    return 2;
  }
  size_t dirblocks = 0;
  for (const xb::Bytes& d : dirrecs) dirblocks += d.size() / xb::DIRUNITLEN;

  FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::fprintf(stderr, "mkbench: cannot write %s\n", path);
    return 1;
  }
  static char fbuf[1 << 20];
  std::setvbuf(f, fbuf, _IOFBF, sizeof fbuf);
  bool ok = true;
  xb::Xmit x;
  const xb::Opts o;
  const auto size = static_cast<uint32_t>(unload);
  // The control records as xb::transmission writes them around an unload;
  // INMR02 carries the size of the whole unload, which is streamed here.
  x.control(xb::inmr01(o));
  x.control(xb::inmr(2, {xb::chars(xb::INMUTILN, "IEBCOPY"), xb::num(xb::INMSIZE, size, 4),
                         xb::num(xb::INMDSORG, lib.dsorg, 2), xb::num(xb::INMTYPE, 0, 1),
                         xb::num(xb::INMLRECL, lib.lrecl, 4), xb::num(xb::INMBLKSZ, lib.blksize, 4),
                         xb::num(xb::INMRECFM, static_cast<uint64_t>(lib.recfm) << 8, 2),
                         xb::num(xb::INMDIR, dirblocks, 3), xb::dsnam(lib.dsn)}));
  x.control(xb::inmr02copy(1, size, 32756, 3120, 0x4802));
  x.control(xb::inmr03(size));
  x.data(r1);
  x.data(r2);
  for (const xb::Bytes& d : dirrecs) x.data(d);
  ok = put(f, x) && ok;

  uint64_t written = 0;
  for (long i = 0; i < s.members && ok; ++i) {
    Template& T = tpl[static_cast<size_t>(i % ntemplates)];
    xb::Pds one = onemember(lib, s, static_cast<int>(firsttrack[static_cast<size_t>(i)]));
    one.members.push_back(xb::Member{.name = "DATA", .records = std::move(T.records)});
    std::vector<xb::Bytes> recs = xb::datarecords(one);
    T.records = std::move(one.members[0].records);
    if (trackof(recs.front(), lib.cyl) != firsttrack[static_cast<size_t>(i)] + T.ttrack ||
        total(recs) != T.size) {
      std::fprintf(stderr, "mkbench: member %ld is not laid out as its template\n", i + 1);
      return 1;
    }
    for (const xb::Bytes& d : recs) x.data(d);
    written += total(recs);
    if (x.bytes.size() >= (8u << 20)) ok = put(f, x) && ok;
  }
  x.control(xb::inmr06());
  ok = put(f, x) && ok;
  if (std::fclose(f) != 0 || !ok || written != databytes) {
    std::fprintf(stderr, "mkbench: writing %s failed\n", path);
    return 1;
  }
  std::printf("%s: shape %s, %ld members, %llu records, %llu bytes of member data records\n", path,
              shape.c_str(), s.members, static_cast<unsigned long long>(records),
              static_cast<unsigned long long>(databytes));
  return 0;
}
