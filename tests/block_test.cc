// Data blocks and the unload's first records in whole runs: COPYR1's
// identifier and attributes, the organisation and record format texts, the
// unsupported datasets and their prompt, the block buffer's limits, blocks
// made of a trailer alone or shorter than a count field, and the traces and
// dumps of the blocks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using namespace std::string_literals;
using namespace xb;

namespace {

// INMR01, INMR02 naming USER.TEST.PDS, INMR03, the unload records, INMR06.
Bytes wrap(const std::vector<Bytes>& unload) {
  Xmit x;
  x.control(inmr(1, {}));
  x.control(inmr(2, {dsnam("USER.TEST.PDS")}));
  x.control(inmr(3, {}));
  for (const Bytes& r : unload) x.data(r);
  x.control(inmr06());
  return x.bytes;
}

std::vector<Bytes> join(std::vector<Bytes> a, const std::vector<Bytes>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string attrs(const std::string& org, const std::string& fmt, int blksize = 800, int lrecl = 80) {
  return "\nDataset USER.TEST.PDS\nDsorg " + org + " recfm " + fmt + " blksize " +
         std::to_string(blksize) + " lrecl " + std::to_string(lrecl) + "\n";
}

const std::string unsupported = "\nThis dataset is not currently supported.\n\n";
const std::string& tablehead = kTable;
const std::string mem1row = "mem1.txt              7          1 OK\n";

std::string report(size_t nbytes, long long data, const std::string& wrote) {
  return "\nRead " + std::to_string(nbytes) + " bytes of OS390.XMI\nRead " + std::to_string(data) +
         " bytes of USER.TEST.PDS data\n" + wrote + "Done\n";
}

// A PDS of one member MEM1 holding the record HELLO, with statistics.
Pds hello(int dsorg = 0x0200, int recfm = 0x90) {
  Pds p;
  p.dsorg = dsorg;
  p.recfm = recfm;
  p.members = {Member{"MEM1", {ebc("HELLO")}, Ispf{}}};
  return p;
}

// The dump of an FB 80 COPYR1 (BLKSIZE 800) whose first group is first and
// whose last byte is last, under title.
std::string copyr1dump(const std::string& title, const std::string& first, int dsorg = 0x0200,
                       const std::string& last = "00") {
  char org[5];
  snprintf(org, sizeof org, "%.4x", dsorg);
  return "<snap> ADDR.56 (0x0038) " + title + "\n0000  " + first + " " + org +
         "0320 00509000 00000c30 *  _      &      *\n"
         "0010  3030200f 00007ff8 0d0c000f e5a20000 *      \"8    Vs  *\n"
         "0020  22500000 00020000 00000000 00000000 * &              *\n"
         "0030  00000000 000000" + last + std::string(19, ' ') + "*        *\n";
}

TEST(Copyr1, WrongEyecatcherIsRefusedWithADump) {
  struct Case {
    Bytes eyecatcher;
    std::string hex;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"\x02\xCA\x6D\x0F"s, "02ca6d0f", {}},
      {"\x02\xCA\x6D\x0F"s, "02ca6d0f", {"+block1"}},  // the dump before the check, then the check's
      {"\x00\xCA\x6D\x0E"s, "00ca6d0e", {"-dsattr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex + (c.args.empty() ? "" : " " + c.args[0]));
    Pds p = hello();
    p.eyecatcher = c.eyecatcher;
    std::vector<std::string> args = {"-xmisum"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult res = runxmi(wrap(unloadrecords(p)), args);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(maskaddr(res.out),
              (c.args == std::vector<std::string>{"+block1"} ? copyr1dump("Data Block One", c.hex) : "") +
                  "Fatal error; procdata could not verify IEBCOPY PDS eyecatcher\n" +
                  copyr1dump("IEBCOPY header block", c.hex));
    EXPECT_EQ(res.err, "");
    EXPECT_TRUE(res.files.empty());
  }
}

TEST(Copyr1, OrganisationAndRecordFormatTexts) {
  // The member's record after the walk: F keeps columns 73 to 80 (blanks, no
  // sequence field); V loses a leading sequence field; U keeps it (sequence
  // fields are preserved for RECFM U).
  const std::string f = "00010000HELLO\r\n", v = "HELLO\r\n", u = "00010000HELLO\r\n";
  struct Case {
    int dsorg, recfm;
    const char* org;
    const char* fmt;
    std::string file;  // empty: not supported
  };
  const Case cases[] = {
      {0x0200, 0x90, "PO", "FB", f},
      {0x0300, 0x90, "POU", "FB", f},
      {0x4200, 0x90, "PO", "FB", f},  // PO is tested last
      {0x4000, 0x90, "PS", "FB", ""},
      {0x4100, 0x90, "PSU", "FB", ""},
      {0xC000, 0x90, "PS", "FB", ""},
      {0x8000, 0x90, "ISAM", "FB", ""},
      {0x2000, 0x90, "DA", "FB", ""},
      {0x0000, 0x90, "?", "FB", ""},
      {0x0100, 0x90, "?U", "FB", ""},
      {0x0200, 0x80, "PO", "F", f},
      {0x0200, 0x98, "PO", "FBS", f},
      {0x0200, 0x9C, "PO", "FBSA", f},
      {0x0200, 0x96, "PO", "FBAM", f},
      {0x0200, 0x21, "PO", "", f},  // X'20' and X'01' are not shown
      {0x0200, 0x40, "PO", "V", v},
      {0x0200, 0x50, "PO", "VB", v},
      {0x0200, 0x48, "PO", "VS", v},
      {0x0200, 0x58, "PO", "VBS", ""},
      {0x0200, 0x5E, "PO", "VBSAM", ""},
      {0x4000, 0x58, "PS", "VBS", ""},
      {0x0200, 0xC0, "PO", "U", u},
      {0x0200, 0xD8, "PO", "UBS", u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.org) + " " + c.fmt);
    Pds p = hello(c.dsorg, c.recfm);
    p.lrecl = (c.recfm & 0xC0) == 0x40 ? 84 : 80;
    p.members[0].records = {ebc("00010000HELLO")};
    RunResult res = runxmi(wrap(unloadrecords(p)), {"-xmisum", "-dir"});
    const std::string head = attrs(c.org, c.fmt, 800, p.lrecl);
    if (c.file.empty()) {
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(res.out, head + unsupported);
      EXPECT_TRUE(res.files.empty());
    } else {
      EXPECT_EQ(res.status, 0);
      EXPECT_EQ(res.out.substr(0, head.size() + tablehead.size()), head + tablehead);
      EXPECT_EQ(res.files, (std::map<std::string, std::string>{{"mem1.txt", c.file}}));
    }
  }
}

TEST(Copyr1, UnsupportedDatasetPaths) {
  const std::string ask = "Press enter to display directory, enter 'x' to exit\n";
  const std::string dircount = "\nThere are 1 member(s) in the PDS directory.\n";
  struct Case {
    const char* name;
    int dsorg, recfm;
    std::vector<std::string> args;
    std::string input;
    std::string err;
    bool dirshown;
    bool dsattr = true;
  };
  const Case cases[] = {
      {"-dir", 0x4000, 0x90, {"-dir"}, "", "", false},
      {"-dir -dsattr", 0x4000, 0x90, {"-dir", "-dsattr"}, "", "", false, false},
      {"x at the prompt", 0x4000, 0x90, {}, "x\n", ask, false},
      {"x and more at the prompt", 0x4000, 0x90, {}, "xyzzy\n", ask, false},
      {"enter at the prompt", 0x4000, 0x90, {}, "\n", ask, true},
      {"X is enter", 0x4000, 0x90, {}, "X\n", ask, true},
      {"no answer at all", 0x4000, 0x90, {}, "", ask, true},
      {"+dir -halt", 0x4000, 0x90, {"+dir", "-halt"}, "", "", true},
      {"VBS, +dir -halt", 0x0200, 0x58, {"-halt"}, "", "", true},
      {"-dir wins over -halt", 0x0000, 0x90, {"-halt", "-dir"}, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pds p = hello(c.dsorg, c.recfm);
    std::vector<std::string> args = {"-xmisum"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult res = runxmi(wrap(unloadrecords(p)), args, c.input);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, c.err);
    EXPECT_TRUE(res.files.empty());
    const std::string org = c.dsorg == 0x4000 ? "PS" : c.dsorg == 0 ? "?" : "PO";
    const std::string fmt = c.recfm == 0x58 ? "VBS" : "FB";
    const std::string head = (c.dsattr ? attrs(org, fmt) : "") + unsupported;
    if (!c.dirshown) {
      EXPECT_EQ(res.out, head);
      continue;
    }
    // The directory is listed, then the run ends: no table, no report.
    EXPECT_EQ(res.out.substr(0, head.size()), head);
    ASSERT_GE(res.out.size(), head.size() + dircount.size());
    EXPECT_EQ(res.out.substr(res.out.size() - dircount.size()), dircount);
    EXPECT_NE(res.out.find("MEM1 "), std::string::npos);
  }
}

// Bytes 0 to 255 over and over from start, never ending in a blank.
Bytes pattern(size_t n, int start) {
  Bytes b(n, '\0');
  for (size_t i = 0; i < n; i++) b[i] = static_cast<char>((start + i) & 0xFF);
  b.back() = '\xFF';
  return b;
}

// A load library: RECFM U, LRECL 0, BLKSIZE 32760, one member LOADMOD.
Pds loadlib() {
  Pds p;
  p.recfm = 0xC0;
  p.lrecl = 0;
  p.blksize = 32760;
  p.members = {Member{"LOADMOD", {pattern(32760, 1)}}};
  return p;
}

TEST(Blocks, BufferHoldsRecordsOf65536Bytes) {
  for (size_t second : {32740u, 32741u}) {
    SCOPED_TRACE(second);
    // One record: two blocks of 32760 and `second` bytes and the member end.
    const Pds p = loadlib();
    const Bytes a = pattern(32760, 1), b = pattern(second, 7);
    const Bytes big = datablock(a, 0x20, 1, 1) + datablock(b, 0x20, 1, 2) + eom(0x20, 1, 3);
    ASSERT_EQ(big.size(), 65536 + second - 32740);
    const Bytes xmi = wrap(join(join({copyr1(0x0200, 0xC0, 0, 32760), copyr2()}, dirrecords(p)), {big}));
    RunResult res = runxmi(xmi, {"-xmisum", "-dir", "-tran", "+getblock"});
    const std::string head = "\nGetblock: Data Block 004 length 065536 (0x10000) trailer\n";
    if (second == 32741) {
      EXPECT_EQ(res.status, 1);
      const std::string tail = attrs("PO", "U", 32760, 0) + "\nGetblock: Data Block 002";
      EXPECT_NE(res.out.find(tail), std::string::npos);
      const std::string end = " \nFatal error; block exceeds buffer size!\n";
      ASSERT_GE(res.out.size(), end.size());
      EXPECT_EQ(res.out.substr(res.out.size() - end.size()), end);
      EXPECT_EQ(res.out.find("Data Block 004"), std::string::npos);
      EXPECT_TRUE(res.files.empty());
      continue;
    }
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.out.find(head), std::string::npos) << res.out;
    const std::string rep = report(xmi.size(), 65500, "Wrote 1 file, 65504 bytes, 2 records\n");
    ASSERT_GE(res.out.size(), rep.size());
    EXPECT_EQ(res.out.substr(res.out.size() - rep.size()), rep);
    EXPECT_EQ(res.files, (std::map<std::string, std::string>{{"loadmod.txt", a + "\r\n" + b + "\r\n"}}));
  }
}

TEST(Blocks, LoadModuleBlockAndTrailerOnlyRecord) {
  // The block of 32760 bytes in a record of its own (32772 bytes), the member
  // end in the next record: a block of 12 bytes, nothing but a trailer.
  Pds p = loadlib();
  p.eomalone = true;
  const Bytes xmi = wrap(unloadrecords(p));
  RunResult res = runxmi(xmi, {"-xmisum", "-dir", "-tran", "+getblock"});
  EXPECT_EQ(res.status, 0);
  const std::string zeros = "00000000 00000000 00000000 \n";
  EXPECT_EQ(res.out,
            "\nGetblock: Data Block 001 length 000056 (0x0038) trailer\n"
            "Getblock: 00ca6d0f 02007ff8 0000c000 ... " + zeros +
            attrs("PO", "U", 32760, 0) +
            "\nGetblock: Data Block 002 length 000276 (0x0114) trailer\n"
            "Getblock: 01000000 ff000000 8f000000 ... " + zeros +
            "\nGetblock: Data Block 003 length 000288 (0x0120) trailer\n"
            "Getblock: 00000000 00000000 00080100 ... " + zeros +
            "\nGetblock: Data Block 004 length 032772 (0x8004) \n"
            "Getblock: 00000000 00200001 01007ff8 ... edeeeff0 f1f2f3f4 f5f6f7ff \n" +
            tablehead +
            "\nGetblock: Data Block 005 length 000012 (0x000c) trailer\n"
            "Getblock: 00000000 00200002 01000000 ... 00000000 00200002 01000000 \n"
            "loadmod.txt       32762          1 ? no ISPF statistics\n" +
            report(xmi.size(), 32760, "Wrote 1 file, 32762 bytes, 1 records\n"));
  EXPECT_EQ(res.files,
            (std::map<std::string, std::string>{{"loadmod.txt", pattern(32760, 1) + "\r\n"}}));
}

TEST(Blocks, TraceAndDumpOfABlock) {
  // The worked example: block 1 of 56 bytes that does not end in a trailer.
  Pds p = hello(0x4000);
  std::vector<Bytes> unload = unloadrecords(p);
  unload[0] = setbyte(unload[0], 55, 0x01);
  const std::string trace =
      "\nGetblock: Data Block 001 length 000056 (0x0038) \n"
      "Getblock: 00ca6d0f 40000320 00509000 ... 00000000 00000000 00000001 \n";
  const std::string rest = attrs("PS", "FB") + unsupported;
  RunResult res = runxmi(wrap(unload), {"-xmisum", "-dir", "+getblock"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, trace + rest);
  res = runxmi(wrap(unload), {"-xmisum", "-dir", "+snapblock"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(maskaddr(res.out),
            trace + copyr1dump("getblock: Block", "00ca6d0f", 0x4000, "01") + rest);
}

TEST(Blocks, BlockShorterThanACountField) {
  // COPYR2 of five bytes: no trailer, and the trace's second half shows the
  // bytes from offset 0 too.
  Pds p = hello();
  std::vector<Bytes> unload = unloadrecords(p);
  unload[1] = ebc("ABCDE");
  const Bytes xmi = wrap(unload);
  RunResult res = runxmi(xmi, {"-xmisum", "-dir", "+getblock"});
  EXPECT_EQ(res.status, 0);
  const std::string zeros = "00000000 00000000 00000000 \n";
  EXPECT_EQ(res.out,
            "\nGetblock: Data Block 001 length 000056 (0x0038) trailer\n"
            "Getblock: 00ca6d0f 02000320 00509000 ... " + zeros + attrs("PO", "FB") +
            "\nGetblock: Data Block 002 length 000005 (0x0005) \n"
            "Getblock: c1c2c3c4 c5000000 00000000 ... c1c2c3c4 c5000000 00000000 \n"
            "\nGetblock: Data Block 003 length 000288 (0x0120) trailer\n"
            "Getblock: 00000000 00000000 00080100 ... " + zeros +
            "\nGetblock: Data Block 004 length 000104 (0x0068) trailer\n"
            "Getblock: 00000000 00200001 01000050 ... 00000000 00200001 02000000 \n" +
            tablehead + mem1row + report(xmi.size(), 80, "Wrote 1 file, 7 bytes, 1 records\n"));
}

TEST(Blocks, Block1AndBlock2Dumps) {
  const Bytes xmi = wrap(unloadrecords(hello()));
  RunResult res = runxmi(xmi, {"-xmisum", "-dir", "+block1", "+block2"});
  EXPECT_EQ(res.status, 0);
  std::string block2 =
      "<snap> ADDR.276 (0x0114) Block 2\n"
      "0000  01000000 ff000000 8f000000 00000000 *                *\n"
      "0010  00000000 00000020 00000020 000e000f *                *\n";
  for (int off = 0x20; off <= 0x100; off += 0x10) {
    char line[80];
    snprintf(line, sizeof line, "%.4x  00000000 00000000 00000000 00000000 *                *\n", off);
    block2 += line;
  }
  block2 += "0110  00000000" + std::string(28, ' ') + "*    *\n";
  EXPECT_EQ(maskaddr(res.out), copyr1dump("Data Block One", "00ca6d0f") + attrs("PO", "FB") + block2 +
                                   tablehead + mem1row +
                                   report(xmi.size(), 80, "Wrote 1 file, 7 bytes, 1 records\n"));
}

TEST(Blocks, UnloadCutShortEndsWithoutATrace) {
  // The input ends inside COPYR2's second segment: the partial block gets no
  // trace, the run ends at the end of the input with the warning and status
  // 1, and the cut segment counts the bytes of it that came.
  Xmit x;
  x.control(inmr(1, {}));
  x.control(inmr(2, {dsnam("USER.TEST.PDS")}));
  x.control(inmr(3, {}));
  const std::vector<Bytes> unload = unloadrecords(hello());
  x.data(unload[0]);
  const size_t before = x.bytes.size();
  x.data(unload[1], 100);  // segments of 102, 102 and 78 bytes
  const Bytes xmi = cut(x.bytes, before + 102 + 30);
  RunResult res = runxmi(xmi, {"-xmisum", "-dir", "+getblock"});
  EXPECT_EQ(res.status, 1);
  // No directory followed: an empty table, no mismatch.
  EXPECT_EQ(res.out,
            "\nGetblock: Data Block 001 length 000056 (0x0038) trailer\n"
            "Getblock: 00ca6d0f 02000320 00509000 ... 00000000 00000000 00000000 \n" +
                attrs("PO", "FB") + tablehead +
                report(before + 102 + 30, 0,
                       "Wrote 0 files, 0 bytes, 0 records\n"
                       "Warning - the input ends inside a record; the transmission is incomplete\n"));
  EXPECT_TRUE(res.files.empty());
}

}  // namespace
