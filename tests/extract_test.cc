// Member extraction end to end: the member data walk over count fields and
// blocks, the record editing (translation, sequence fields, trimming, RDWs),
// the member files, aliases, open errors, the written-files table with its
// record-count check and prompt, and the end-of-run totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using xb::Bytes;
using xb::ebcs;

namespace {

const std::string kPrompt = "Press enter to continue, or type 'x' to exit\n";
const std::string kNoStats = " ? no ISPF statistics";
const std::string kCut = "Warning - the input ends inside a record; the transmission is incomplete\n";

// Options that leave the console with the written-files table and the report.

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string count(long n) {
  return "\nThere are " + std::to_string(n) + " member(s) in the PDS directory.\n";
}

std::string errs(int lines) { return " error; ISPF statistics records: " + std::to_string(lines); }

std::string wrongcounts(int n) {
  return "Warning - " + std::to_string(n) + " PDS member(s) appear to have wrong number of records\n";
}

// The transmission of p's COPYR1, COPYR2 and directory with the member data
// records given in place of p's own.
Bytes xmitwith(const xb::Pds& p, const std::vector<Bytes>& data, const Bytes& copyr1 = {}) {
  std::vector<Bytes> u{copyr1.empty() ? xb::copyr1(p.dsorg, p.recfm, p.lrecl, p.blksize) : copyr1,
                       xb::copyr2()};
  for (const Bytes& d : xb::dirrecords(p)) u.push_back(d);
  u.insert(u.end(), data.begin(), data.end());
  xb::Xmit x = xb::head(p, u);
  for (const Bytes& r : u) x.data(r);
  x.control(xb::inmr06());
  return x.bytes;
}

std::vector<std::string> numbered(const std::string& stem, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

std::string crlf(const std::vector<std::string>& text) {
  std::string out;
  for (const std::string& t : text) out += t + "\r\n";
  return out;
}

long bytesof(const std::vector<std::string>& text) {
  long n = 0;
  for (const std::string& t : text) n += static_cast<long>(t.size()) + 2;
  return n;
}

// A variable-length record behind its RDW; rdwlen replaces the length.
Bytes vrec(const Bytes& data, int rdwlen = -1) {
  return xb::be(rdwlen < 0 ? data.size() + 4 : rdwlen, 2) + xb::be(0, 2) + data;
}

// A variable-length block: the BDW, then the RDW-led records.
Bytes vblock(const std::vector<Bytes>& recs) {
  Bytes body;
  for (const Bytes& r : recs) body += r;
  return xb::be(body.size() + 4, 2) + xb::be(0, 2) + body;
}

Bytes rdw(int len) { return xb::be(len, 2) + xb::be(0, 2); }

// ---------------------------------------------------------------- the example

TEST(Extract, HelloExampleByteForByte) {
  xb::Pds p;
  p.members = {{.name = "HELLO",
                .records = {xb::ebcpad("LINE ONE", 72) + xb::ebc("00010000"),
                            xb::ebcpad("LINE TWO", 72) + xb::ebc("00020000")},
                .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission(p);
  // The name padded to 12 columns, then the two counts in 10 columns each.
  const std::string hellorow =
      "hello.txt" + std::string(3, ' ') + " " + "        20" + " " + "         2" + " OK\n";
  RunResult r = runxmi(xmi);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\nTSO TRANSMIT dataset sent to user RECEIVER at node NODEB\n"
            "from user SENDER at node NODEA on 02/14/2023 at 14:30:00\n"
            "contains one file.\n"
            "\nDataset USER.TEST.PDS\n"
            "Dsorg PO recfm FB blksize 800 lrecl 80\n" +
                kHeader +
                "HELLO    000101 0F 01.00 2023/02/14 2023/02/14 14:30     2     2     0 USER    \n" +
                count(1) + kTable + hellorow + "\nRead " + std::to_string(xmi.size()) +
                " bytes of OS390.XMI\n"
                "Read 160 bytes of USER.TEST.PDS data\n"
                "Wrote 1 file, 20 bytes, 2 records\n"
                "Done\n");
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"hello.txt", "LINE ONE\r\nLINE TWO\r\n"}}));
}

// ---------------------------------------------------------------- record editing

TEST(Extract, FixedRecordsEditedByTheOptions) {
  const Bytes one = xb::ebcpad("LINE ONE", 72) + xb::ebc("00010000");
  const Bytes two = xb::ebcpad("SECOND", 72) + xb::ebc("0002000A");  // a letter: no sequence field
  const Bytes blank = xb::ebcpad("", 80);
  xb::Pds p;
  p.members = {{.name = "EDIT", .records = {one, two, blank}, .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission(p);
  const std::string pad64(64, ' '), pad66(66, ' ');
  const std::string second = "SECOND" + pad66 + "0002000A";

  struct Case {
    std::vector<std::string> args;
    std::string file;
    long bytes;
  } cases[] = {
      {{}, "LINE ONE\r\n" + second + "\r\n \r\n", 10 + 82 + 3},
      {{"+seq"}, "LINE ONE" + pad64 + "00010000\r\n" + second + "\r\n \r\n", 82 + 82 + 3},
      {{"-trim"},
       "LINE ONE" + pad64 + "\r\n" + second + "\r\n" + std::string(80, ' ') + "\r\n",
       74 + 82 + 82},
      {{"-tran"}, one + "\r\n" + two + "\r\n" + blank + "\r\n", 82 * 3},
      {{"+rdw"}, rdw(12) + "LINE ONE\r\n" + rdw(84) + second + "\r\n" + rdw(5) + " \r\n", 10 + 82 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "defaults" : c.args[0]);
    RunResult r = runxmi(xmi, with(kTableOnly, c.args));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTable + row("edit.txt", c.bytes, 3, " OK") + report(xmi.size(), 240, 1, c.bytes, 3));
    EXPECT_EQ(r.files["edit.txt"], c.file);
  }
}

// Trailing blanks are found at any distance from the end of the record:
// every length of text from 1 to 255 in 255-byte records, and a record of
// blanks with one code inside the run that also reads as a blank (X'00').
TEST(Extract, TrailingBlanksAtEveryLength) {
  xb::Pds p;
  p.lrecl = 255;
  p.blksize = 2550;
  std::vector<Bytes> recs;
  std::string file;
  for (int k = 1; k <= 255; ++k) {
    std::string text;
    for (int i = 0; i < k; ++i) text += static_cast<char>('A' + (i * 7 + k) % 26);
    recs.push_back(xb::ebcpad(text, 255));
    file += text + "\r\n";
  }
  recs.push_back(xb::ebc("AB") + Bytes(100, '\x40') + Bytes(1, '\0') + Bytes(152, '\x40'));
  file += "AB\r\n";
  p.members = {{.name = "LEN", .records = recs, .ispf = xb::Ispf{}}};
  RunResult r = runxmi(xb::transmission(p), kTableOnly);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.files["len.txt"], file);
}

// A map file can change what reads as a digit or a blank, or make a code
// give a zero byte or an LF: the sequence field, the trimming and the text
// rules follow the table as the map file leaves it.
TEST(Extract, RecordsEditedThroughAMapFile) {
  const Bytes one = xb::ebcpad("LINE ONE", 72) + xb::ebc("00030000");
  const Bytes two = xb::ebcpad("XAY", 72) + xb::ebc("0002000A");
  xb::Pds p;
  p.members = {{.name = "EDIT", .records = {one, two}, .ispf = xb::Ispf{}}};
  const std::string pad64(64, ' '), pad69(69, ' ');
  struct Case {
    const char* what;
    std::string map;
    std::string file;
    std::string name = "edit.txt";  // the member name goes through the table too
  } cases[] = {
      {"A reads as the digit 1", "C1 31\n", "LINE ONE\r\nX1Y\r\n"},
      {"3 reads as a letter", "F3 51\n", "LINE ONE" + pad64 + "000Q0000\r\nXAY" + pad69 + "0002000A\r\n"},
      {"X'40' reads as _", "40 5F\n", "LINE" + std::string(1, '_') + "ONE" + std::string(64, '_') +
                                           "\r\nXAY" + std::string(69, '_') + "0002000A\r\n",
       "edit____.txt"},
      {"A reads as a blank", "C1 20\n", "LINE ONE\r\nX Y" + pad69 + "0002000\r\n"},
      {"A gives an LF", "C1 0A\n", "LINE ONE\r\nX\r\nY" + pad69 + "0002000\r\n\r\n"},
      {"A gives a zero byte", "C1 00\n", "LINE ONE\r\nX\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSpec s;
    s.args = kTableOnly;
    s.files = {{"PORLANX.MAP", c.map}, {"OS390.XMI", xb::transmission(p)}};
    RunResult r = runporlanx(s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files[c.name], c.file);
  }
}

// A VB member: the sequence field in columns 1 to 8, an RDW of 4 (an empty
// line) in the middle and at the end of the block, an RDW below 4 (an empty
// line counted as 3 bytes), a record of just 8 digits, records whose RDWs end
// in X'07' and X'0A', and one of 300 bytes, longer than the LRECL allows.
TEST(Extract, VariableRecordsAndTheirRdws) {
  xb::Pds p;
  p.recfm = 0x50;
  p.lrecl = 84;
  p.blksize = 3120;
  p.members = {{.name = "VB", .ispf = xb::Ispf{.cur = 8}}};
  std::string long300;
  for (int i = 0; i < 300; ++i) long300 += static_cast<char>('A' + i % 26);
  Bytes block =
      vblock({vrec(xb::ebc("00010000HELLO WORLD")), vrec(""), vrec("", 2), vrec(xb::ebc("ABC")),
              vrec(xb::ebc("12345678")), vrec(xb::ebc("ABCDEF")), vrec(xb::ebc(long300)), vrec("")});
  Bytes xmi = xmitwith(p, {xb::datablock(block) + xb::eom()});
  const long data = 23 + 4 + 4 + 7 + 12 + 10 + 304 + 4;
  const long bytes = 13 + 2 + 3 + 5 + 10 + 8 + 302 + 2;

  struct Case {
    std::vector<std::string> args;
    std::string file;
    long bytes;
  } cases[] = {
      {{}, "HELLO WORLD\r\n\r\n\r\nABC\r\n12345678\r\nABCDEF\r\n" + long300 + "\r\n\r\n", bytes},
      {{"+seq"},
       "00010000HELLO WORLD\r\n\r\n\r\nABC\r\n12345678\r\nABCDEF\r\n" + long300 + "\r\n\r\n",
       bytes + 8},
      {{"+rdw"},
       rdw(15) + "HELLO WORLD\r\n" + rdw(4) + "\r\n" + rdw(5) + "\r\n" + rdw(7) + "ABC\r\n" + rdw(12) +
           "12345678\r\n" + rdw(10) + "ABCDEF\r\n" + Bytes("\x01\x30\x00\x00", 4) + long300 + "\r\n" +
           rdw(4) + "\r\n",
       bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "defaults" : c.args[0]);
    RunResult r = runxmi(xmi, with(kTableOnly, c.args));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTable + row("vb.txt", c.bytes, 8, " OK") + report(xmi.size(), data, 1, c.bytes, 8));
    EXPECT_EQ(r.files["vb.txt"], c.file);
  }
}

// RECFM U with -tran +rdw: each block is one record whose bytes come out as
// they are, zero bytes, X'0A' and X'0D' among them, and the three zero bytes
// at the end of the first. The sequence field stays, whatever -seq says;
// trimming still takes the blanks X'20' at the end.
TEST(Extract, UndefinedRecordsComeOutExactly) {
  const Bytes first("01234567\x00\x0A\x0D\xFF\x40\x00\x00\x00", 16);
  Bytes big;
  for (int i = 0; i < 300; ++i) big += static_cast<char>(i * 7 % 256);
  const Bytes blanks("\x01\x20\x20", 3);
  xb::Pds p;
  p.recfm = 0xC0;
  p.lrecl = 0;
  p.blksize = 6144;
  p.members = {{.name = "LOAD", .records = {first, big, blanks}}};
  Bytes xmi = xb::transmission(p);
  const std::string file =
      rdw(20) + first + "\r\n" + Bytes("\x01\x30\x00\x00", 4) + big + "\r\n" + rdw(5) + "\x01\r\n";
  const std::string table = kTable + row("load.txt", 18 + 302 + 3, 3, kNoStats);
  const std::string totals = report(xmi.size(), 319, 1, 323, 3);
  for (auto args : {std::vector<std::string>{"-tran", "+rdw"}, {"-tran", "+rdw", "-seq"}}) {
    SCOPED_TRACE(args.back());
    RunResult r = runxmi(xmi, with(kTableOnly, args));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, table + totals);
    EXPECT_EQ(r.files["load.txt"], file);
  }
  // +list shows the records as text: each ends at its first zero byte.
  RunResult r = runxmi(xmi, with(kTableOnly, {"-tran", "+rdw", "+list"}));
  EXPECT_EQ(r.out, kTable + "01234567\n\n\x01\n" + table.substr(kTable.size()) + totals);
  EXPECT_EQ(r.files["load.txt"], file);
}

// ---------------------------------------------------------------- the data walk

// The same three members (the second without records) in F, V and U, their
// blocks packed into unload records in several ways: one block per record,
// several, all of a member's blocks in one, the member end in a record of its
// own, and members running on inside one record so that a member end stands
// in the middle of a record and at its end. Every way gives the same files,
// rows and totals.
TEST(Extract, SeveralBlocksPerRecordAndMemberEndsAnywhere) {
  const std::vector<std::string> first = numbered("FIRST LINE ", 25), third = numbered("THIRD ", 7);
  long textlen = 0, nrecs = 0;
  for (const auto* t : {&first, &third})
    for (const std::string& s : *t) textlen += static_cast<long>(s.size()), ++nrecs;
  struct Format {
    const char* what;
    int recfm, lrecl, blksize;
    long data;  // bytes of member data read
  } formats[] = {{"FB", 0x90, 80, 800, 80 * nrecs},
                 {"VB", 0x50, 84, 200, textlen + 4 * nrecs},
                 {"U", 0xC0, 0, 6144, textlen}};
  struct Packing {
    const char* what;
    int perrecord;
    bool eomalone, span;
  } packings[] = {{"one block per record", 1, false, false},  {"three per record", 3, false, false},
                  {"a member per record", 0, false, false},   {"member ends alone", 1, true, false},
                  {"four pieces per record", 4, false, true}, {"everything in one record", 0, false, true}};
  const std::string table = kTable + row("first.txt", bytesof(first), 25, " OK") +
                            row("second.txt", 0, 0, " OK") + row("third.txt", bytesof(third), 7, " OK");
  for (const Format& f : formats)
    for (const Packing& k : packings) {
      SCOPED_TRACE(std::string(f.what) + ", " + k.what);
      xb::Pds p;
      p.recfm = f.recfm;
      p.lrecl = f.lrecl;
      p.blksize = f.blksize;
      if (f.recfm == 0x90) p.recsperblock = 4;
      p.blocksperrecord = k.perrecord;
      p.eomalone = k.eomalone;
      p.spanmembers = k.span;
      p.members = {{.name = "FIRST", .records = ebcs(first), .ispf = xb::Ispf{}},
                   {.name = "SECOND", .ispf = xb::Ispf{}},
                   {.name = "THIRD", .records = ebcs(third), .ispf = xb::Ispf{}}};
      Bytes xmi = xb::transmission(p);
      RunResult r = runxmi(xmi, kTableOnly);
      EXPECT_EQ(r.status, 0);
      // A RECFM U library written as text: the report says how to have its bytes.
      const std::string note =
          f.recfm == 0xC0 ? "Note - RECFM U members are usually load modules; --raw writes their bytes unchanged\n"
                          : "";
      EXPECT_EQ(r.out, table + report(xmi.size(), f.data, 3, bytesof(first) + bytesof(third), 32, note));
      EXPECT_EQ(r.files, (std::map<std::string, std::string>{
                             {"first.txt", crlf(first)}, {"second.txt", ""}, {"third.txt", crlf(third)}}));
    }
}

// Fixed-length blocks made by hand: a key in front of the data is passed
// over; a data length that is not a multiple of LRECL leaves a short last
// record, completed with zero bytes; a block that claims more than its record
// holds takes what is there, and only that counts as read.
TEST(Extract, FixedBlocksWithAKeyAShortRecordOrTooLittleData) {
  xb::Pds p;
  p.members = {{.name = "A"}};
  const Bytes full = xb::ebc(std::string(80, 'X'));
  const Bytes part = xb::ebcpad("SHORT", 20);
  const std::string two = rdw(84) + full + "\r\n" + rdw(84) + part + Bytes(60, '\0') + "\r\n";
  struct Case {
    const char* what;
    std::vector<Bytes> data;
    std::vector<std::string> args;
    std::string file;
    long bytes, recs, read;
  } cases[] = {
      {"a key",
       {xb::countfield(8, 80, 0, 0, 0, 0x20, 0, 1) + xb::ebc("KEYBYTES") + xb::ebcpad("KEYED", 80) +
        xb::eom()},
       {},
       "KEYED\r\n",
       7,
       1,
       80},
      {"a short record", {xb::datablock(full + part) + xb::eom()}, {"-tran", "+rdw"}, two, 164, 2, 100},
      {"a block longer than its record",
       {xb::countfield(0, 160, 0, 0, 0, 0x20, 0, 1) + full + part, xb::eom()},
       {"-tran", "+rdw"},
       two,
       164,
       2,
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes xmi = xmitwith(p, c.data);
    RunResult r = runxmi(xmi, with(kTableOnly, c.args));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTable + row("a.txt", c.bytes, c.recs, kNoStats) +
                         report(xmi.size(), c.read, 1, c.bytes, c.recs));
    EXPECT_EQ(r.files["a.txt"], c.file);
  }
}

TEST(Extract, FixedLengthWithLrecl0IsRefused) {
  xb::Pds p;
  p.members = {{.name = "A", .records = {xb::ebc("DATA")}}};
  Bytes xmi = xmitwith(p, xb::datarecords(p), xb::copyr1(0x0200, 0x90, 0, 800));
  RunResult r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + "Fatal error; LRECL 0 is not valid for fixed-length records\n");
  EXPECT_TRUE(r.files.empty());  // the member's file goes with the run
}

// A download cut short in the middle of a member's data record, by the end of
// the input or by a control segment: the members before it are kept, the cut
// member is closed with what it got and its row, and no further member's
// file is opened, so the report warns that members and files differ (status
// 1). Cut by the end of the input, the member's row says it is cut short in
// place of its count check, and asks nothing; cut by INMR06, its count is
// checked, and an x at its prompt still stops the run.
TEST(Extract, DataThatStopsEarly) {
  const std::vector<std::string> first = numbered("FIRST ", 2), second = numbered("SECOND ", 8);
  xb::Pds p;
  p.members = {{.name = "FIRST", .records = ebcs(first), .ispf = xb::Ispf{}},
               {.name = "SECOND", .records = ebcs(second), .ispf = xb::Ispf{}},
               {.name = "THIRD", .records = {xb::ebc("THIRD")}, .ispf = xb::Ispf{}}};
  std::vector<Bytes> u = xb::unloadrecords(p);
  ASSERT_EQ(u.size(), 2u + 1 + 3);
  const Bytes& cutrec = u[4];  // SECOND: one block of 640 bytes and its end
  // 300 bytes: the count field, three records and 48 bytes of the fourth.
  const std::vector<std::string> got = {"SECOND 1", "SECOND 2", "SECOND 3", "SECOND 4"};
  const std::string rows = kTable + row("first.txt", bytesof(first), 2, " OK");

  struct Case {
    const char* what;
    bool inmr06;
    std::string input;
    int status;
    bool report;
  } cases[] = {{"end of input", false, "", 1, true},
               {"INMR06", true, "", 1, true},
               {"INMR06, x at the prompt", true, "x\n", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xb::Xmit x = xb::head(p, u);
    for (size_t i = 0; i < 4; ++i) x.data(u[i]);
    x.segment(253 + 2, xb::SEGFIRST, cutrec.substr(0, 253));
    x.segment(47 + 2, 0, cutrec.substr(253, 47));
    if (c.inmr06) x.control(xb::inmr06());
    RunResult r = runxmi(x.bytes, kTableOnly, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.inmr06 ? kPrompt : "");
    const std::string warnings = c.inmr06 ? kMismatch + wrongcounts(1) : kCut + kMismatch;
    EXPECT_EQ(r.out, rows + row("second.txt", bytesof(got), 4, c.inmr06 ? errs(8) : " cut short") +
                         (c.report ? report(x.bytes.size(), 160 + 288, 2, bytesof(first) + bytesof(got), 6,
                                               warnings)
                                      : ""));
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"first.txt", crlf(first)},
                                                           {"second.txt", crlf(got)}}));
  }
}

// Data that goes on after the last entry of the directory goes to no file
// and counts in the data read; the report says how many members' data it
// held, and the status is 1.
TEST(Extract, DataAfterTheLastMemberIsReported) {
  xb::Pds p;
  p.members = {{.name = "ONLY", .records = {xb::ebc("ONE")}, .ispf = xb::Ispf{}},
               {.name = "EXTRA", .records = {xb::ebc("TWO"), xb::ebc("THREE")}}};
  std::vector<Bytes> data = xb::datarecords(p);
  p.members.pop_back();
  Bytes xmi = xmitwith(p, data);
  RunResult r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + row("only.txt", 5, 1, " OK") +
                       report(xmi.size(), 240, 1, 5, 1,
                              "Warning - data of 1 member(s) beyond the directory's entries; not written\n"));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"only.txt", "ONE\r\n"}}));
}

// ---------------------------------------------------------------- the record-count check

TEST(Extract, RecordCountCheckAndItsPrompt) {
  xb::Pds p;
  p.members = {{.name = "A", .records = ebcs({"A1", "A2"}), .ispf = xb::Ispf{.cur = 5}},
               {.name = "B", .records = ebcs({"B1"}), .ispf = xb::Ispf{}},
               {.name = "C", .records = ebcs({"C1"})},
               {.name = "D"}};
  Bytes xmi = xb::transmission(p);
  const std::string rowa = kTable + row("a.txt", 8, 2, errs(5));
  const std::string rest = row("b.txt", 4, 1, " OK") + row("c.txt", 4, 1, kNoStats) +
                           row("d.txt", 0, 0, " OK") + report(xmi.size(), 320, 4, 16, 4, wrongcounts(1));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input, err, out;
    int status;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"enter",
       {},
       "\n",
       kPrompt,
       rowa + rest,
       0,
       {{"a.txt", "A1\r\nA2\r\n"}, {"b.txt", "B1\r\n"}, {"c.txt", "C1\r\n"}, {"d.txt", ""}}},
      {"-halt",
       {"-halt"},
       "x\n",
       "",
       rowa + rest,
       0,
       {{"a.txt", "A1\r\nA2\r\n"}, {"b.txt", "B1\r\n"}, {"c.txt", "C1\r\n"}, {"d.txt", ""}}},
      // The run stops before the next member's file is made.
      {"x", {}, "x\n", kPrompt, rowa, 1, {{"a.txt", "A1\r\nA2\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = runxmi(xmi, with(kTableOnly, c.args), c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.files, c.files);
  }
}

// ---------------------------------------------------------------- aliases

// Two and three names on one TTR: each name its own file with the member's
// records, its own row and check, in table order; +list shows each record once.
TEST(Extract, AliasesGetAFileEach) {
  xb::Pds p;
  p.members = {
      {.name = "MAIN", .records = ebcs({"M1", "M2"}), .ispf = xb::Ispf{}, .aliases = {"ALT"}},
      {.name = "TRIO", .records = ebcs({"T1", "T2", "T3"}), .ispf = xb::Ispf{}, .aliases = {"TRI2", "TRI3"}},
      {.name = "LAST", .records = ebcs({"L1"})}};
  Bytes xmi = xb::transmission(p);
  const std::string main = row("alt.txt", 8, 2, " OK") + row("main.txt", 8, 2, " OK");
  const std::string trio =
      row("trio.txt", 12, 3, " OK") + row("tri2.txt", 12, 3, " OK") + row("tri3.txt", 12, 3, " OK");
  const std::string last = row("last.txt", 4, 1, kNoStats);
  const std::string totals = report(xmi.size(), 480, 6, 16 + 36 + 4, 14);

  RunResult r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kTable + main + trio + last + totals);
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"alt.txt", "M1\r\nM2\r\n"},
                                                         {"main.txt", "M1\r\nM2\r\n"},
                                                         {"trio.txt", "T1\r\nT2\r\nT3\r\n"},
                                                         {"tri2.txt", "T1\r\nT2\r\nT3\r\n"},
                                                         {"tri3.txt", "T1\r\nT2\r\nT3\r\n"},
                                                         {"last.txt", "L1\r\n"}}));

  r = runxmi(xmi, with(kTableOnly, {"+list"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kTable + "M1\nM2\n" + main + "T1\nT2\nT3\n" + trio + "L1\n" + last + totals);
}

// An x at the first prompt of an alias group: the group's other rows still
// come, without a prompt of their own, and then the run stops.
TEST(Extract, AnXInAnAliasGroupFinishesTheGroup) {
  xb::Pds p;
  p.members = {{.name = "MAIN", .records = ebcs({"M1"}), .ispf = xb::Ispf{.cur = 4}, .aliases = {"ALT"}},
               {.name = "NEXT", .records = ebcs({"N1"})}};
  Bytes xmi = xb::transmission(p);
  RunResult r = runxmi(xmi, kTableOnly, "x\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kPrompt);
  EXPECT_EQ(r.out, kTable + row("alt.txt", 4, 1, errs(4)) + row("main.txt", 4, 1, errs(4)));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"alt.txt", "M1\r\n"}, {"main.txt", "M1\r\n"}}));
}

// ---------------------------------------------------------------- members that are transmissions

// A library whose member INNER (alias COPY) is itself a transmission, kept
// as FB 80 records the way TRANSMIT writes one, beside a text member. Its
// files hold the inner transmission byte for byte, which unpacks in turn.
TEST(Extract, AMemberThatIsATransmissionIsWrittenAsOne) {
  xb::Pds lib;
  lib.dsn = "USER.INNER.PDS";
  lib.members = {{.name = "ONE", .records = ebcs({"FIRST LINE", "SECOND LINE"}), .ispf = xb::Ispf{}},
                 {.name = "TWO", .records = ebcs({"ONLY LINE"}), .ispf = xb::Ispf{}}};
  xb::Opts o;
  o.fill = Bytes((80 - xb::transmission(lib).size() % 80) % 80, '\x40');  // the last record filled up
  const Bytes inner = xb::transmission(lib, o);
  ASSERT_EQ(inner.size() % 80, 0u);
  std::vector<Bytes> recs;
  for (size_t at = 0; at < inner.size(); at += 80) recs.push_back(inner.substr(at, 80));
  const long nrecs = static_cast<long>(recs.size()), size = static_cast<long>(inner.size());

  xb::Pds p;
  p.members = {{.name = "INNER", .records = recs, .ispf = xb::Ispf{}, .aliases = {"COPY"}},
               {.name = "TEXT", .records = ebcs({"INMR01 IN TEXT"}), .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission(p);
  const std::string rows = row("copy.txt", size, nrecs, " OK") + row("inner.txt", size, nrecs, " OK");
  const std::string text = row("text.txt", 16, 1, " OK");
  const std::string note =
      "Note - 2 member file(s) hold transmissions; run porlanx on each to unpack it\n";
  const long read = 80 * (nrecs + 1), written = 2 * size + 16;

  for (auto args : {std::vector<std::string>{}, {"+rdw", "-trim", "+seq"}}) {
    SCOPED_TRACE(args.empty() ? "defaults" : "+rdw -trim +seq");
    RunResult r = runxmi(xmi, with(kTableOnly, args));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, kTable.size() + rows.size()), kTable + rows);
    if (args.empty()) {
      EXPECT_EQ(r.out, kTable + rows + text + report(xmi.size(), read, 3, written, 2 * nrecs + 1, note));
    }
    EXPECT_EQ(r.files["inner.txt"], inner);
    EXPECT_EQ(r.files["copy.txt"], inner);
  }

  // +list shows the member's records, one line each, as it shows every member's.
  RunResult r = runxmi(xmi, with(kTableOnly, {"+list"}));
  EXPECT_EQ(r.files["inner.txt"], inner);
  size_t at = r.out.find(rows);
  ASSERT_NE(at, std::string::npos);
  const std::string listed = r.out.substr(kTable.size(), at - kTable.size());
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), nrecs);
  EXPECT_EQ(r.out.substr(at), rows + "INMR01 IN TEXT\n" + text +
                                  report(xmi.size(), read, 3, written, 2 * nrecs + 1, note));

  // The inner transmission unpacks in turn.
  r = runxmi(r.files["inner.txt"], kTableOnly);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"one.txt", "FIRST LINE\r\nSECOND LINE\r\n"},
                                                         {"two.txt", "ONLY LINE\r\n"}}));

  // -tran writes the member as asked: with -trim, each record as it stands
  // and a line end.
  r = runxmi(xmi, with(kTableOnly, {"-tran", "-trim"}));
  EXPECT_EQ(r.status, 0);
  std::string lines;
  for (const Bytes& rec : recs) lines += rec + "\r\n";
  EXPECT_EQ(r.files["inner.txt"], lines);
  EXPECT_EQ(r.out.find("Note -"), std::string::npos);
}

// Only the first record of the member decides, on its first eight bytes: a
// length byte of at least 8, the flag X'E0' or X'A0', then INMR01 in EBCDIC.
TEST(Extract, TheFirstRecordDecidesWhetherAMemberIsATransmission) {
  const Bytes inmr01 = xb::ebc("INMR01");
  struct Case {
    const char* what;
    Bytes first;
    std::string text;  // the first line when the member stays text
  } cases[] = {
      {"one segment", Bytes("\x08\xE0", 2) + inmr01, ""},
      {"first of several", Bytes("\xFF\xA0", 2) + inmr01, ""},
      {"text behind two characters", xb::ebc("X ") + inmr01, "X INMR01 REST"},
      {"a data segment", Bytes("\x50\xC0", 2) + inmr01, "&{INMR01 REST"},
      {"a middle control segment", Bytes("\x50\x20", 2) + inmr01, "& INMR01 REST"},
      {"a last control segment", Bytes("\x50\x60", 2) + inmr01, "&-INMR01 REST"},
      {"a length byte below 8", Bytes("\x07\xE0", 2) + inmr01, " \\INMR01 REST"},
      {"INMR02", Bytes("\x50\xE0", 2) + xb::ebc("INMR02"), "&\\INMR02 REST"},
  };
  // Later records do not count, even one that begins like a transmission.
  const Bytes second = Bytes("\x08\xE0", 2) + inmr01 + xb::ebcpad("", 72);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes first = c.first + xb::ebcpad(" REST", 72);
    xb::Pds p;
    p.members = {{.name = "M", .records = {first, second}, .ispf = xb::Ispf{}}};
    RunResult r = runxmi(xb::transmission(p), kTableOnly);
    EXPECT_EQ(r.status, 0);
    bool xmit = c.text.empty();
    EXPECT_EQ(r.files["m.txt"], xmit ? first + second : c.text + "\r\n \\INMR01\r\n");
    EXPECT_EQ(r.out.find("Note - 1 member file(s) hold transmissions") != std::string::npos, xmit);
  }
}

// ---------------------------------------------------------------- member files

// A byte that no folder can hold in a name, or that would lead to another
// folder, becomes _ in the file name, on every platform; the row shows the
// name written.
TEST(Extract, NamesWithBytesNoFolderHoldsComeOutWithUnderscores) {
  xb::Pds p;
  p.members = {{.name = "GOOD", .records = ebcs({"G1"}), .ispf = xb::Ispf{}},
               {.name = "A/B", .records = ebcs({"S1", "S2"}), .ispf = xb::Ispf{}},
               {.name = "C\\D", .records = ebcs({"B1"})},
               {.name = "E:F", .records = ebcs({"C1"})},
               {.name = "<>\"|?*", .records = ebcs({"D1"})},
               {.name = "LAST", .records = ebcs({"L1"}), .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission(p);
  RunResult r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kTable + row("good.txt", 4, 1, " OK") + row("a_b.txt", 8, 2, " OK") +
                       row("c_d.txt", 4, 1, kNoStats) + row("e_f.txt", 4, 1, kNoStats) +
                       row("______.txt", 4, 1, kNoStats) + row("last.txt", 4, 1, " OK") +
                       report(xmi.size(), 560, 6, 28, 7));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"good.txt", "G1\r\n"},
                                                         {"______.txt", "D1\r\n"},
                                                         {"a_b.txt", "S1\r\nS2\r\n"},
                                                         {"c_d.txt", "B1\r\n"},
                                                         {"e_f.txt", "C1\r\n"},
                                                         {"last.txt", "L1\r\n"}}));
  // Two members that come out alike: the later one is refused, with its
  // reason.
  p.members = {{.name = "A/B", .records = ebcs({"FIRST"})}, {.name = "A:B", .records = ebcs({"SECOND"})}};
  xmi = xb::transmission(p);
  r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + row("a_b.txt", 7, 1, kNoStats) +
                       "Error opening a_b.txt for output: a file of that name was written earlier in this run\n" +
                       row("a_b.txt", 0, 0, " open err") + report(xmi.size(), 160, 1, 7, 1, kMismatch));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"a_b.txt", "FIRST\r\n"}}));
}

// The name column is as wide as the longest file name: 8 characters, the dot
// and the extension. File names are in lower case, the extension included.
TEST(Extract, WrittenFilesTableFollowsTheExtension) {
  xb::Pds p;
  p.members = {{.name = "ABCDEFGH", .records = ebcs({"X"}), .ispf = xb::Ispf{}},
               {.name = "HI", .records = ebcs({"Y", "Z"})}};
  Bytes xmi = xb::transmission(p);
  struct Case {
    std::vector<std::string> args;  // after the input name
    std::string table;
  } cases[] = {
      {{},
       "\noutput            bytes    records\n"
       "filename        written    written\n"
       "------------ ---------- ----------\n"
       "abcdefgh.txt          3          1 OK\n"
       "hi.txt                6          2 ? no ISPF statistics\n"},
      {{""},
       "\noutput         bytes    records\n"
       "filename     written    written\n"
       "--------- ---------- ----------\n"
       "abcdefgh.          3          1 OK\n"
       "hi.                6          2 ? no ISPF statistics\n"},
      {{"ASM"},
       "\noutput            bytes    records\n"
       "filename        written    written\n"
       "------------ ---------- ----------\n"
       "abcdefgh.asm          3          1 OK\n"
       "hi.asm                6          2 ? no ISPF statistics\n"},
      {{"Listing", "+trim"},
       "\noutput                bytes    records\n"
       "filename            written    written\n"
       "---------------- ---------- ----------\n"
       "abcdefgh.listing          3          1 OK\n"
       "hi.listing                6          2 ? no ISPF statistics\n"},
  };
  for (const Case& c : cases) {
    // Windows holds no name that ends in a dot (tests/names_test.cc).
    if (onwindows && !c.args.empty() && c.args[0].empty()) continue;
    SCOPED_TRACE(c.args.empty() ? "default" : "extension '" + c.args[0] + "'");
    RunResult r = runxmi(xmi, with(with(kTableOnly, {"OS390.XMI"}), c.args));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.table + report(xmi.size(), 240, 2, 9, 3));
    std::string ext = c.args.empty() ? "txt" : c.args[0];
    for (char& ch : ext) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"abcdefgh." + ext, "X\r\n"},
                                                           {"hi." + ext, "Y\r\nZ\r\n"}}));
  }
}

// A file of the member's name is already there: it is replaced, shorter, and
// nothing asks first.
TEST(Extract, AnExistingFileIsReplaced) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"NEW"}), .ispf = xb::Ispf{}}};
  RunSpec s;
  s.args = kTableOnly;
  s.files["OS390.XMI"] = xb::transmission(p);
  // Named by a path of its own, so that the run's result still shows the file.
  s.files["./hello.txt"] = "an older and much longer hello.txt\r\nwith two lines\r\n";
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"hello.txt", "NEW\r\n"}}));
}

TEST(Extract, NoWriteStopsAfterTheDirectory) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"NEW"})}};
  RunResult r = runxmi(xb::transmission(p), {"-xmisum", "-dsattr", "-write"});
  EXPECT_EQ(r.status, 0);  // listing a library is not a failure
  EXPECT_EQ(r.out, kHeader + "HELLO    000101 00 \n" + count(1));
  EXPECT_TRUE(r.files.empty());
}

}  // namespace
