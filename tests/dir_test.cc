// The directory table and its listing: directory records and blocks, the end
// marker, used lengths, aliases and the sort by TTR, ISPF statistics with
// their packed dates and times, +dirhex and +dumpdir. Whole runs on fixture
// transmissions, and the date conversion on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/common.h"
#include "diag/diag.h"
#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"
#include "unload/unload.h"

using xb::Bytes;

namespace {


// Options that leave the console with the directory listing alone.
const std::vector<std::string> kListOnly = {"-xmisum", "-dsattr", "-write"};
// Options that leave the listing, the table and the report.
const std::vector<std::string> kQuiet = {"-xmisum", "-dsattr"};

std::string count(long n) {
  return "\nThere are " + std::to_string(n) + " member(s) in the PDS directory.\n";
}

// The listing line of an entry with the builder's default statistics.
std::string ispfline(const std::string& name, uint32_t ttr, int lines, int cbyte = 0x0F) {
  char b[128];
  snprintf(b, sizeof b, "%-8s %.6X %.2X 01.00 2023/02/14 2023/02/14 14:30 %5d %5d     0 USER    ",
           name.c_str(), ttr, cbyte, lines, lines);
  return b;
}

// The dump of bytes as the snap dump shows it, addresses masked.
std::string dump(const Bytes& b, const char* title) {
  auto r = std::make_unique<::Run>();
  r->out = scratchfile();
  r->showsnapaddr = 0;
  snaplong(*r, reinterpret_cast<const unsigned char*>(b.data()), static_cast<long>(b.size()), title);
  std::string s;
  rewind(r->out);
  int c;
  while ((c = fgetc(r->out)) != EOF) s += static_cast<char>(c);
  fclose(r->out);
  return maskaddr(s);
}

// COPYR1 and COPYR2 of p, then the records given.
std::vector<Bytes> unload(const xb::Pds& p, const std::vector<Bytes>& records) {
  std::vector<Bytes> out{xb::copyr1(p.dsorg, p.recfm, p.lrecl, p.blksize), xb::copyr2()};
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// The whole transmission of p with the given directory and data records.
Bytes xmitwith(const xb::Pds& p, const std::vector<Bytes>& records) {
  std::vector<Bytes> u = unload(p, records);
  xb::Xmit x = xb::head(p, u);
  for (const Bytes& r : u) x.data(r);
  x.control(xb::inmr06());
  return x.bytes;
}

std::vector<Bytes> lines(const std::string& stem, int n) {
  std::vector<Bytes> out;
  for (int i = 1; i <= n; ++i) out.push_back(xb::ebc(stem + std::to_string(i)));
  return out;
}

std::string text(const std::string& stem, int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += stem + std::to_string(i) + "\r\n";
  return out;
}

// ---------------------------------------------------------------- records and blocks

// Seven entries with and without statistics, spread over blocks and records in
// several ways: the console and the files are the same every time.
TEST(Directory, OneOrSeveralRecordsGiveTheSameTable) {
  xb::Ispf charlie{.ver = 2,
                   .mod = 1,
                   .cyear = 1999,
                   .cday = 365,
                   .myear = 2024,
                   .mday = 60,
                   .hh = 0x23,
                   .mm = 0x59,
                   .init = 9,
                   .modl = 1,
                   .user = "OPER"};
  xb::Pds p;
  p.members = {{.name = "ALPHA", .records = lines("A", 2), .ispf = xb::Ispf{}},
               {.name = "BRAVO", .records = lines("B", 1)},
               {.name = "CHARLIE", .records = lines("C", 3), .ispf = charlie},
               {.name = "DELTA", .records = lines("D", 1), .userdata = Bytes("\xC1\xC2")},
               {.name = "ECHO", .ispf = xb::Ispf{}},
               {.name = "FOXTROT", .records = lines("F", 2), .ispf = xb::Ispf{}},
               {.name = "GOLF", .records = lines("G", 1)}};
  const std::string listing =
      kHeader +
      "ALPHA    000101 0F 01.00 2023/02/14 2023/02/14 14:30     2     2     0 USER    \n"
      "BRAVO    000103 00 \n"
      "CHARLIE  000105 0F 02.01 1999/12/31 2024/02/29 23:59     3     9     1 OPER    \n"
      "DELTA    000107 01 C1C2\n"
      "ECHO     000109 0F 01.00 2023/02/14 2023/02/14 14:30     0     0     0 USER    \n"
      "FOXTROT  00010A 0F 01.00 2023/02/14 2023/02/14 14:30     2     2     0 USER    \n"
      "GOLF     00010C 00 \n" +
      count(7);
  const std::string table = kTable + row("alpha.txt", 8, 2, " OK") +
                            row("bravo.txt", 4, 1, " ? no ISPF statistics") +
                            row("charlie.txt", 12, 3, " OK") +
                            row("delta.txt", 4, 1, " ? no ISPF statistics") + row("echo.txt", 0, 0, " OK") +
                            row("foxtrot.txt", 8, 2, " OK") + row("golf.txt", 4, 1, " ? no ISPF statistics");

  struct Case {
    int perblock, perrecord;
    bool direof;
    size_t records;
  } cases[] = {{0, 0, true, 1}, {2, 1, true, 4}, {3, 2, false, 2}, {1, 0, true, 1}, {1, 3, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("entries per block " + std::to_string(c.perblock) + ", blocks per record " +
                 std::to_string(c.perrecord));
    p.entriesperblock = c.perblock;
    p.dirblocksperrecord = c.perrecord;
    p.direof = c.direof;
    ASSERT_EQ(xb::dirrecords(p).size(), c.records);
    Bytes xmi = xb::transmission(p);
    RunResult r = runxmi(xmi, kQuiet);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listing + table + report(xmi.size(), 800, 7, 40, 10));
    EXPECT_EQ(r.files["alpha.txt"], "A1\r\nA2\r\n");
    EXPECT_EQ(r.files["charlie.txt"], text("C", 3));
    EXPECT_EQ(r.files["echo.txt"], "");
    EXPECT_EQ(r.files["golf.txt"], "G1\r\n");
    EXPECT_EQ(r.files.size(), 7u);
  }
}

TEST(Directory, OnlyTheEndMarkerGivesAnEmptyTable) {
  xb::Pds p;
  Bytes xmi = xb::transmission(p);
  RunResult r = runxmi(xmi, kQuiet);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader + count(0) + kTable + report(xmi.size(), 0, 0, 0, 0));
  EXPECT_TRUE(r.files.empty());

  r = runxmi(xmi, {"-xmisum", "-dsattr", "-dir"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kTable + report(xmi.size(), 0, 0, 0, 0));
}

// The walk stops at the end marker: the unit behind it, here one whose used
// length would be refused, is not read. A further record that begins with
// eight zero bytes is still directory.
TEST(Directory, UnitsAfterTheEndMarkerAreNotRead) {
  xb::Pds p;
  p.members = {{.name = "ALPHA", .records = lines("A", 1), .ispf = xb::Ispf{}},
               {.name = "CHARLIE", .records = lines("C", 2), .ispf = xb::Ispf{}}};
  std::vector<uint32_t> ttr = xb::memberttrs(p);
  Bytes alpha = xb::direntry({"ALPHA", ttr[0], xb::ispfdata({.cur = 1})});
  Bytes charlie = xb::direntry({"CHARLIE", ttr[1], xb::ispfdata({.cur = 2})});
  Bytes rec1 = xb::dirunit(xb::dirblock({alpha, xb::endentry()})) + xb::dirunit(xb::dirblock({}, 999));
  Bytes rec2 = xb::dirrecord({xb::dirblock({charlie, xb::endentry()})}) + xb::direof();
  std::vector<Bytes> recs{rec1, rec2};
  for (Bytes& d : xb::datarecords(p)) recs.push_back(d);
  Bytes xmi = xmitwith(p, recs);

  RunResult r = runxmi(xmi, kQuiet);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader + ispfline("ALPHA", ttr[0], 1) + "\n" + ispfline("CHARLIE", ttr[1], 2) + "\n" +
                       count(2) + kTable + row("alpha.txt", 4, 1, " OK") + row("charlie.txt", 8, 2, " OK") +
                       report(xmi.size(), 240, 2, 12, 3));
  EXPECT_EQ(r.files["charlie.txt"], "C1\r\nC2\r\n");
}

// A full block holds 254 bytes of entries; with the count itself that is a
// used length of 256. Anything longer is refused before a single entry of the
// record is listed.
TEST(Directory, UsedLengthUpTo256) {
  std::vector<Bytes> six;
  std::string sixlines;
  for (int i = 1; i <= 6; ++i) {
    std::string name = "M" + std::to_string(i);
    six.push_back(xb::direntry({name, static_cast<uint32_t>(i), xb::ispfdata({.cur = i})}));
    sixlines += ispfline(name, i, i) + "\n";
  }
  std::vector<Bytes> five(six.begin(), six.begin() + 5);
  five.push_back(xb::direntry({"BIG", 0x0A0B0C, Bytes(32, '\x5A')}));
  std::string fivelines = sixlines.substr(0, 5 * 80) + "BIG      0A0B0C 10 ";
  for (int i = 0; i < 32; ++i) fivelines += "5A";
  fivelines += "\n";
  Bytes end = xb::dirblock({xb::endentry()});
  xb::Pds p;

  struct Case {
    const char* what;
    std::vector<Bytes> entries;
    int used;
    std::string lines;
    long n;
  } cases[] = {{"254", six, 254, sixlines, 6}, {"256", five, 256, fivelines, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes blk = xb::dirblock(c.entries);
    ASSERT_EQ((static_cast<uint8_t>(blk[0]) << 8) | static_cast<uint8_t>(blk[1]), c.used);
    RunResult r = runxmi(xmitwith(p, {xb::dirrecord({blk, end})}), kListOnly);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHeader + c.lines + count(c.n));
    EXPECT_TRUE(r.files.empty());
  }

  // 257 in the second unit: the first unit's entry is not listed either.
  Bytes bad = xb::dirblock({xb::direntry({"LOST", 3})}, 257);
  Bytes rec = xb::dirrecord({xb::dirblock({xb::direntry({"FIRST", 1})}), bad, end});
  RunResult r = runxmi(xmitwith(p, {rec}), kQuiet);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(maskaddr(r.out), kHeader + "Fatal error; parsedirblk found invalid PDS directory block\n" +
                                 dump(bad, "invalid directory block"));
  EXPECT_TRUE(r.files.empty());
}

// An invalid block close to the end of the block buffer: the dump stops at the
// buffer's end.
TEST(Directory, InvalidBlockAtTheBufferEndDumpsWhatIsLeft) {
  std::vector<Bytes> empty(237, xb::dirblock({}));
  Bytes rec = xb::dirrecord(empty);
  ASSERT_EQ(rec.size(), 65412u);
  Bytes tail = Bytes(20, '\0') + Bytes("\x01\x01") + Bytes(102, '\xAB');
  rec += tail;
  ASSERT_EQ(rec.size(), 65536u);
  RunResult r = runxmi(xmitwith(xb::Pds{}, {rec}), kQuiet);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(maskaddr(r.out), kHeader + "Fatal error; parsedirblk found invalid PDS directory block\n" +
                                 dump(tail.substr(20), "invalid directory block"));
}

// No member data after the directory: the control segment that comes next
// (or the end of the input) ends the walk and is not passed over; the same
// when it cuts the directory record itself short. The data segment behind
// INMR06 would stop the run if INMR06 had been passed over. The first member
// is finished without data; no other member's file is opened, and the
// report says so. An input that ends inside the record is incomplete.
TEST(Directory, ControlSegmentRightAfterTheDirectory) {
    xb::Pds p;
  Bytes rec = xb::dirrecord({xb::dirblock({xb::direntry({"ALPHA", 0x101}), xb::direntry({"BRAVO", 0x103})}),
                             xb::dirblock({xb::direntry({"CHARLIE", 0x105}), xb::endentry()})}) +
              xb::direof();
  std::vector<Bytes> u = unload(p, {rec});
  Bytes fill("\x05\xC0\x01\x02\x03", 5);
  const std::string ab = "ALPHA    000101 00 \nBRAVO    000103 00 \n";

  struct Case {
    const char* what;
    size_t keep;  // bytes of the directory record sent
    bool inmr06;
    std::string listing;
    std::string warnings;
    int status;
  } cases[] = {
      {"whole record, INMR06", rec.size(), true, ab + "CHARLIE  000105 00 \n" + count(3), kMismatch, 1},
      {"record cut by INMR06", 276 + 10, true, ab + count(2), kMismatch, 1},
      {"record cut by the end of the input", 276 + 10, false, ab + count(2),
       "Warning - the input ends inside a record; the transmission is incomplete\n" + kMismatch, 1},
      // Cut inside an entry, or right behind one: the entries that came
      // whole are the directory, and nothing stands in for its end marker.
      {"record cut inside an entry", 276 + 20 + 2 + 5, false, ab + count(2),
       "Warning - the input ends inside a record; the transmission is incomplete\n" + kMismatch, 1},
      {"record cut behind an entry", 276 + 20 + 2 + 12, false, ab + "CHARLIE  000105 00 \n" + count(3),
       "Warning - the input ends inside a record; the transmission is incomplete\n" + kMismatch, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xb::Xmit x = xb::head(p, u);
    x.data(u[0]);
    x.data(u[1]);
    if (c.keep == rec.size()) {
      x.data(rec);
    } else {
      x.segment(253 + 2, xb::SEGFIRST, rec.substr(0, 253));
      x.segment(static_cast<int>(c.keep - 253) + 2, 0, rec.substr(253, c.keep - 253));
    }
    if (c.inmr06) {
      x.control(xb::inmr06());
      x.raw(fill);
    }
    RunResult r = runxmi(x.bytes, kQuiet);
    EXPECT_EQ(r.status, c.status);
    // No member's data came: no file, no row.
    EXPECT_EQ(r.out, kHeader + c.listing + kTable + report(x.bytes.size(), 0, 0, 0, 0, c.warnings));
    EXPECT_TRUE(r.files.empty());
  }
}

// ---------------------------------------------------------------- aliases and the sort

// Twenty members, each with two aliases, their data in the reverse order of
// their names: the listing keeps the directory's name order, the table (and
// so the files) goes by TTR, and the names of one TTR keep their directory
// order.
TEST(Directory, AliasesListedInDirectoryOrderAndSortedStablyByTtr) {
  xb::Pds p;
  for (int i = 19; i >= 0; --i) {
    char n[8];
    snprintf(n, sizeof n, "%02d", i);
    p.members.push_back({.name = std::string("M") + n,
                         .records = {xb::ebc(std::string("REC") + n)},
                         .ispf = xb::Ispf{},
                         .aliases = {std::string("A") + n, std::string("Z") + n}});
  }
  std::vector<uint32_t> ttr = xb::memberttrs(p);
  std::string listing = kHeader;
  for (const char* stem : {"A", "M", "Z"})
    for (int i = 0; i <= 19; ++i) {
      char n[8];
      snprintf(n, sizeof n, "%02d", i);
      listing += ispfline(stem + std::string(n), ttr[19 - i], 1, *stem == 'M' ? 0x0F : 0x8F) + "\n";
    }
  listing += count(60);
  std::string table = kTable;
  for (int k = 0; k < 20; ++k) {
    const std::string n = p.members[k].name.substr(1);
    for (const char* stem : {"a", "m", "z"}) table += row(stem + n + ".txt", 7, 1, " OK");
  }
  Bytes xmi = xb::transmission(p);
  RunResult r = runxmi(xmi, kQuiet);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, listing + table + report(xmi.size(), 1600, 60, 420, 60));
  EXPECT_EQ(r.files.size(), 60u);
  EXPECT_EQ(r.files["z07.txt"], "REC07\r\n");
  EXPECT_EQ(r.files["a07.txt"], "REC07\r\n");
}

// ---------------------------------------------------------------- listing lines

TEST(Directory, ListingLineOfEachKindOfEntry) {
  xb::Ispf hello{.ver = 1, .mod = 5, .hh = 0x09, .mm = 0x05, .cur = 2, .init = 7, .modl = 3};
  xb::Ispf noblanks = hello;
  noblanks.blanks = false;
  // 31 halfwords, with blanks where the statistics would have theirs.
  Bytes ud62;
  std::string hex62;
  for (int i = 0; i < 62; ++i) {
    int v = i == 28 || i == 29 ? 0x40 : i * 4 + 1;
    ud62 += static_cast<char>(v);
    char h[3];
    snprintf(h, sizeof h, "%.2X", v);
    hex62 += h;
  }
  const std::string hellohex = "010500000123045F0123045F0905000200070003E4E2C5D9404040404040";
  struct Case {
    const char* what;
    xb::Entry e;
    std::string line;     // as listed
    std::string hexline;  // as listed under +dirhex
  } cases[] = {
      {"statistics",
       {"HELLO", 5, xb::ispfdata(hello)},
       "HELLO    000005 0F 01.05 2023/02/14 2023/02/14 09:05     2     7     3 USER    ",
       "HELLO    000005 0F " + hellohex},
      {"alias bit",
       {"HI", 5, xb::ispfdata(hello), true},
       "HI       000005 8F 01.05 2023/02/14 2023/02/14 09:05     2     7     3 USER    ",
       "HI       000005 8F " + hellohex},
      {"15 halfwords without the blanks",
       {"NOBLANKS", 0x010203, xb::ispfdata(noblanks)},
       "NOBLANKS 010203 0F 010500000123045F0123045F0905000200070003E4E2C5D9404040400000",
       "NOBLANKS 010203 0F 010500000123045F0123045F0905000200070003E4E2C5D9404040400000"},
      {"no user data", {"NOUD", 0xABCDEF}, "NOUD     ABCDEF 00 ", "NOUD     ABCDEF 00 "},
      {"two halfwords",
       {"TWO", 1, Bytes("\x12\x34\xAB\xCD")},
       "TWO      000001 02 1234ABCD",
       "TWO      000001 02 1234ABCD"},
      {"31 halfwords",
       {"LONGEST", 0xFFFFFF, ud62},
       "LONGEST  FFFFFF 1F " + hex62,
       "LONGEST  FFFFFF 1F " + hex62},
  };
  std::vector<Bytes> entries;
  std::string listing, hexlisting;
  for (const Case& c : cases) {
    entries.push_back(xb::direntry(c.e));
    listing += c.line + "\n";
    hexlisting += c.hexline + "\n";
  }
  EXPECT_EQ(cases[5].line.size(), 143u);
  entries.push_back(xb::endentry());
  Bytes xmi = xmitwith(xb::Pds{}, {xb::dirrecord({xb::dirblock(entries)}) + xb::direof()});

  RunResult r = runxmi(xmi, kListOnly);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader + listing + count(6));

  std::vector<std::string> args = kListOnly;
  args.push_back("+dirhex");
  r = runxmi(xmi, args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader + hexlisting + count(6));
}

// The statistics line is 79 characters, and each field ends (the user id
// begins) in the column of its title.
TEST(Directory, StatisticsLineFallsUnderTheHeader) {
  xb::Pds p;
  p.members = {{.name = "HELLO",
                .records = lines("L", 2),
                .ispf = xb::Ispf{.ver = 1, .mod = 5, .hh = 0x09, .mm = 0x05},
                .ttr = 5}};
  RunResult r = runxmi(xb::transmission(p), kListOnly);
  const std::string line = "HELLO    000005 0F 01.05 2023/02/14 2023/02/14 09:05     2     2     0 USER    ";
  ASSERT_EQ(r.out, kHeader + line + "\n" + count(1));
  ASSERT_EQ(line.size(), 79u);
  const std::string titles = kHeader.substr(kHeader.rfind("MEMBER"));
  struct Col {
    const char* title;
    const char* field;
  } ends[] = {{"TTR", "005"},        {"IB", "0F"}, {"VV.MM", "01.05"}, {"CREATED", "2023/02/14"},
              {"MODIFIED", "09:05"}, {"CUR", "2"}, {"INIT", "2"},      {"MOD", "0"}};
  for (const Col& c : ends) {
    SCOPED_TRACE(c.title);
    size_t end = titles.rfind(c.title) + strlen(c.title);
    EXPECT_EQ(line.substr(end - strlen(c.field), strlen(c.field)), c.field);
  }
  EXPECT_EQ(line.substr(titles.find("USERID"), 8), "USER    ");
  EXPECT_EQ(line.substr(titles.find("MEMBER"), 8), "HELLO   ");
}

// +dirhex lists the statistics in hexadecimal and keeps them out of the table
// as well: the record counts are then checked against nothing.
TEST(Directory, DirhexAlsoTurnsTheRecordCountCheckOff) {
  xb::Ispf noblanks{.blanks = false};
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = lines("L", 2), .ispf = xb::Ispf{}},
               {.name = "NOBLANKS", .records = lines("N", 3), .ispf = noblanks}};
  Bytes xmi = xb::transmission(p);
  const std::string nostats = " ? no ISPF statistics";
  struct Case {
    std::vector<std::string> args;
    std::string hello;
  } cases[] = {{kQuiet, " OK"}, {{"-xmisum", "-dsattr", "+dirhex"}, nostats}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = runxmi(xmi, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(
        r.out.find(kTable + row("hello.txt", 8, 2, c.hello) + row("noblanks.txt", 12, 3, nostats) + "\n"),
        std::string::npos)
        << r.out;
  }
}

// +dumpdir dumps each directory record as it comes, ahead of its lines.
TEST(Directory, DumpdirDumpsEachRecord) {
  xb::Pds p;
  p.members = {{.name = "ALPHA", .records = lines("A", 1)}};
  p.entriesperblock = 1;
  p.dirblocksperrecord = 1;
  std::vector<Bytes> recs = xb::dirrecords(p);
  ASSERT_EQ(recs.size(), 2u);
  std::vector<std::string> args = kListOnly;
  args.push_back("+dumpdir");
  RunResult r = runxmi(xb::transmission(p), args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(maskaddr(r.out), kHeader + dump(recs[0], "IEBCOPY directory block") + "ALPHA    000101 00 \n" +
                                 dump(recs[1], "IEBCOPY directory block") + count(1));
}

// The extended statistics: 40 bytes of user data with X'20' in the flags
// byte, whose line counts are 4 bytes each (the 2-byte ones stand at 65535
// at most and are not read). They are listed as the 30-byte form is, the
// counts wider where they need more digits, and the current count, above
// 65535 here, is the one the record count is checked against. Without the
// flag 40 bytes are user data of no meaning; under +dirhex neither form is
// decoded or checked.
TEST(Directory, ExtendedStatistics) {
  xb::Ispf big{.ver = 3, .mod = 7, .init = 100000, .modl = 123456, .user = "BIGUSER", .extended = true};
  Bytes noflag = xb::setbyte(xb::ispfdata({.cur = 1, .extended = true}), 2, 0x00);
  std::vector<Bytes> records;
  for (int i = 0; i < 70000; i++) records.push_back(xb::ebc("R"));
  xb::Pds p;
  p.lrecl = 8;
  p.members = {{.name = "BIG", .records = records, .ispf = big},
               {.name = "NOFLAG", .records = {xb::ebc("N")}, .userdata = noflag},
               {.name = "OLD", .records = {xb::ebc("O")}, .ispf = xb::Ispf{}},
               {.name = "STALE", .records = lines("S", 2), .ispf = xb::Ispf{.cur = 70001, .extended = true}}};
  const std::vector<uint32_t> ttr = xb::memberttrs(p);
  const Bytes xmi = xb::transmission(p);
  ASSERT_EQ(noflag.size(), 40u);
  ASSERT_EQ(xb::ispfdata(big).size(), 40u);
  auto stats = [](const char* name, uint32_t t, const char* vv, long cur, long init, long mod,
                  const char* user) {
    char b[160];
    snprintf(b, sizeof b, "%-8s %.6X 14 %s 2023/02/14 2023/02/14 14:30 %5ld %5ld %5ld %-8s\n", name, t, vv,
             cur, init, mod, user);
    return std::string(b);
  };
  auto hex = [](const char* name, uint32_t t, const Bytes& ud) {
    char b[160];
    int k = snprintf(b, sizeof b, "%-8s %.6X %.2X ", name, t, static_cast<unsigned>(ud.size() / 2));
    for (unsigned char c : ud) k += snprintf(b + k, sizeof b - k, "%.2X", c);
    return std::string(b) + "\n";
  };
  const std::string listing =
      stats("BIG", ttr[0], "03.07", 70000, 100000, 123456, "BIGUSER") + hex("NOFLAG", ttr[1], noflag) +
      ispfline("OLD", ttr[2], 1) + "\n" + stats("STALE", ttr[3], "01.00", 70001, 70001, 0, "USER");
  const std::string nostats = " ? no ISPF statistics";
  const std::string rows = row("big.txt", 210000, 70000, " OK") + row("noflag.txt", 3, 1, nostats) +
                           row("old.txt", 3, 1, " OK") +
                           row("stale.txt", 8, 2, " error; ISPF statistics records: 70001");
  RunResult r = runxmi(xmi, kQuiet);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader + listing + count(4) + kTable + rows +
                       report(xmi.size(), 8 * 70004, 4, 210014, 70004,
                              "Warning - 1 PDS member(s) appear to have wrong number of records\n"));

  std::vector<std::string> args = kQuiet;
  args.push_back("+dirhex");
  r = runxmi(xmi, args);
  EXPECT_EQ(r.status, 0);
  xb::Ispf bigstats = big;
  bigstats.cur = 70000;
  // The user data as it stands: the current count X'00011170' in bytes 28-31.
  EXPECT_EQ(hex("BIG", ttr[0], xb::ispfdata(bigstats)).substr(19),
            "03072000" "0123045F" "0123045F" "1430" "FFFF" "FFFF" "FFFF" "C2C9C7E4E2C5D940"
            "00011170" "000186A0" "0001E240\n");
  const std::string hexlisting = hex("BIG", ttr[0], xb::ispfdata(bigstats)) + hex("NOFLAG", ttr[1], noflag) +
                                 hex("OLD", ttr[2], xb::ispfdata({.cur = 1})) +
                                 hex("STALE", ttr[3], xb::ispfdata({.cur = 70001, .extended = true}));
  EXPECT_EQ(r.out, kHeader + hexlisting + count(4) + kTable + row("big.txt", 210000, 70000, nostats) +
                       row("noflag.txt", 3, 1, nostats) + row("old.txt", 3, 1, nostats) +
                       row("stale.txt", 8, 2, nostats) + report(xmi.size(), 8 * 70004, 4, 210014, 70004));
}

// A map that turns Z into X'00' and Y into X'07' (the bell): the listing
// shows those bytes of a name or user id as "?", and a zero byte does not
// end the line.
TEST(Directory, ControlBytesInNamesShowAsQuestionMarks) {
  xb::Pds p;
  p.members = {{.name = "AZYB", .records = {xb::ebc("A")}, .ispf = xb::Ispf{.user = "ZOY"}},
               {.name = "ZZ", .records = {xb::ebc("B")}, .userdata = Bytes("\x12\x34")}};
  const std::vector<uint32_t> ttr = xb::memberttrs(p);
  RunSpec s;
  s.args = kListOnly;
  s.files["OS390.XMI"] = xb::transmission(p);
  s.files["PORLANX.MAP"] = "E9 00\nE8 07\n";
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 0);  // -write: the listing is all that was asked for
  char zz[64];
  snprintf(zz, sizeof zz, "??       %.6X 01 1234\n", ttr[1]);
  const std::string stats = ispfline("A??B", ttr[0], 1);
  EXPECT_EQ(r.out, "EBCDIC e9 = ASCII 00 \nEBCDIC e8 = ASCII 07 \n" + kHeader +
                       stats.substr(0, stats.size() - 8) + "?O?     \n" + zz + count(2));
}

// ---------------------------------------------------------------- dates

TEST(IspfDates, PackedDateToYearMonthDay) {
  struct Case {
    const char* packed;  // 4 bytes 0CYYDDDF
    int year, dayofyear, month, day;
  } cases[] = {
      {"\x01\x23\x04\x5F", 2023, 45, 2, 14},   {"\x01\x00\x06\x0F", 2000, 60, 2, 29},
      {"\x01\x24\x06\x0F", 2024, 60, 2, 29},   {"\x00\x00\x06\x0F", 1900, 60, 3, 1},
      {"\x01\x23\x06\x0F", 2023, 60, 3, 1},    {"\x01\x23\x36\x5F", 2023, 365, 12, 31},
      {"\x01\x24\x36\x6F", 2024, 366, 12, 31}, {"\x01\x24\x36\x5F", 2024, 365, 12, 30},
      {"\x00\x00\x00\x00", 1900, 0, 1, 0},     {"\x00\x99\x00\x1F", 1999, 1, 1, 1},
      {"\x01\x00\x00\x1F", 2000, 1, 1, 1},     {"\x01\x23\x40\x0F", 2023, 400, 12, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + " day " + std::to_string(c.dayofyear));
    int year = -1, doy = -1, month = -1, day = -1;
    unpackdate(reinterpret_cast<const unsigned char*>(c.packed), &year, &doy);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(doy, c.dayofyear);
    juliangreg(year, doy, &month, &day);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
  EXPECT_EQ(unpack(0x45), 45);
  EXPECT_EQ(unpack(0x5F), 5);
}

TEST(IspfDates, BothDatesOfAnEntry) {
  Bytes e = xb::direntry({"HELLO", 1, xb::ispfdata({.cyear = 1999, .cday = 0, .myear = 2023, .mday = 400})});
  auto r = std::make_unique<::Run>();
  EXPECT_EQ(std::string(ispfdate(*r, reinterpret_cast<const unsigned char*>(e.data()))),
            " 1999/01/00 2023/12/66");
}

}  // namespace
