// Inputs shaped to make a run slow, large or lost. The work of a run must
// grow with its input, not faster: each BoundedWork case is small but would
// take many seconds (or print gigabytes) if some walk did its work once per
// unit, record or entry over everything before it. A run never destroys its
// own input, and an x at a prompt always stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using namespace xb;

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A run whose duration is checked against a bound far above what linear
// work takes, even under sanitizers, and far below the quadratic work.
RunResult timedrun(const Bytes& xmi, std::vector<std::string> args, double* seconds) {
  auto start = std::chrono::steady_clock::now();
  RunResult res = runxmi(xmi, std::move(args));
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return res;
}

// A unit of a key the walk does not know, with no values.
Unit unknownunit() { return rawunit(be(0x7777, 2) + be(0, 2)); }

TEST(BoundedWork, UnknownKeysDumpALongControlRecordOnce) {
  // 4000 unknown units in one INMR01 of 64 segments: each unit is reported,
  // the joined record is dumped at the first one only. A dump per unit
  // would print 300 MB.
  std::vector<Unit> units(4000, unknownunit());
  Xmit x;
  x.control(inmr(1, units));
  x.control(inmr06());
  RunResult res = runxmi(x.bytes);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(count(res.out, "unknown segment key 7777\n"), 4000u);
  EXPECT_EQ(count(res.out, ", seglen 16006\n"), 4000u);
  EXPECT_EQ(count(res.out, "<snap> "), 1u);
  EXPECT_LT(res.out.size(), 40 * x.bytes.size());

  // A record of one segment is dumped at each unknown key.
  Xmit one;
  one.control(inmr(1, {unknownunit(), unknownunit()}));
  one.control(inmr06());
  res = runxmi(one.bytes);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(maskaddr(res.out),
            "unknown segment key 7777\n"
            "pos 8, seglen 14\n"
            "<snap> ADDR.14 (0x000E) line\n"
            "0000  c9d5d4d9 f0f17777 00007777 0000     *INMR01        *\n"
            "unknown segment key 7777\n"
            "pos 12, seglen 14\n"
            "<snap> ADDR.14 (0x000E) line\n"
            "0000  c9d5d4d9 f0f17777 00007777 0000     *INMR01        *\n"
            "\nRead " + std::to_string(one.bytes.size()) + " bytes of OS390.XMI\n"
            "Read 0 bytes of  data\nWrote 0 files, 0 bytes, 0 records\nDone\n");
}

TEST(BoundedWork, DirectoryOfManyRecordsIsReadInLinearTime) {
  // 12000 directory records of one block of 21 entries each: 252000 entries
  // from 3.3 MB. Growing the table by copying it once per record takes
  // half a minute here.
  constexpr int records = 12000;
  Pds p;
  Xmit x;
  x.control(inmr01({}));
  x.control(inmr02(p));
  x.control(inmr03(0));
  x.data(copyr1(0x0200, 0x90, 80, 800));
  x.data(copyr2());
  std::vector<Bytes> entries(21, direntry(Entry{.name = "EMPTY", .ttr = 0x000101}));
  Bytes unit = dirunit(dirblock(entries));
  for (int i = 0; i < records; i++) x.data(unit);
  x.data(dirunit(dirblock({endentry()})) + direof());
  x.control(inmr06());
  double seconds;
  RunResult res = timedrun(x.bytes, {"-write"}, &seconds);
  EXPECT_EQ(res.status, 0);
  EXPECT_NE(res.out.find("\nThere are 252000 member(s) in the PDS directory.\n"),
            std::string::npos);
  EXPECT_LT(seconds, 5.0);
}

TEST(BoundedWork, EndlessControlRecordIsReadToTheEnd) {
  // An INMR03 that never gets its last segment: 4000 segments of units that
  // are stepped over, then the end of the input. The joined record keeps
  // its start; the run reads every byte and reports the input incomplete.
  Bytes units;
  while (units.size() < 1000000) units += textunit(unit(INMDDNAM, {}));
  Xmit x;
  x.control(inmr01({}));
  Bytes rec = inmr(3, {}) + units;
  for (size_t at = 0; at < rec.size(); at += SEGMAX)
    x.segment(static_cast<int>(std::min<size_t>(SEGMAX, rec.size() - at)) + 2,
              SEGCTL | (at == 0 ? SEGFIRST : 0), rec.substr(at, SEGMAX));
  double seconds;
  RunResult res = timedrun(x.bytes, {}, &seconds);
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.out.find("Warning - the input ends inside a record; the transmission is incomplete\n"),
            std::string::npos);
  EXPECT_NE(res.out.find("\nRead " + std::to_string(x.bytes.size()) + " bytes of OS390.XMI\n"),
            std::string::npos);
  EXPECT_LT(seconds, 5.0);
}

TEST(InputFile, NeverOverwrittenByAMemberFileOfItsName) {
  // Read as mem1.xmi with the extension xmi, the member MEM1 would have the
  // input's name: its file is refused (status 1), and the input (more than
  // one read buffer of it) is read to its end.
  Pds p;
  std::vector<Bytes> lines;
  for (int i = 0; i < 1000; i++) lines.push_back(ebcpad("LINE " + std::to_string(i), 80));
  p.members = {Member{.name = "MEM1", .records = {ebc("FIRST")}, .ispf = Ispf{}},
               Member{.name = "ZZZ", .records = lines, .ispf = Ispf{}}};
  Bytes xmi = transmission(p);
  ASSERT_GT(xmi.size(), 65536u);
  RunResult res = runxmi(xmi, {"mem1.xmi", "xmi"}, "", "mem1.xmi");
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.out.find("Error opening mem1.xmi for output: it is the input file\n"), std::string::npos);
  EXPECT_NE(res.out.find("\nmem1.xmi              0          0 open err\n"
                         "zzz.xmi            9890       1000 OK\n"),
            std::string::npos);
  EXPECT_NE(res.out.find("\nRead " + std::to_string(xmi.size()) + " bytes of mem1.xmi\n"),
            std::string::npos);
  EXPECT_EQ(res.files.count("zzz.xmi"), 1u);
}

TEST(Prompts, MembersWhoseDataNeverCameHaveNoFileRowOrPrompt) {
  // The first unload's directory names A, B and C but its data holds A's
  // alone: B and C get no file and no row. The second unload has no member
  // data: D gets neither, so its record count is not checked and no prompt
  // comes; the x waiting at standard input is never read.
  Pds p1;
  p1.members = {Member{.name = "A", .records = {ebc("ONE")}, .ispf = Ispf{}},
                Member{.name = "B", .records = {ebc("TWO")}},
                Member{.name = "C",
                       .records = {ebc("THREE"), ebc("FOUR"), ebc("FIVE")},
                       .ispf = Ispf{}}};
  Pds p2;
  p2.members = {Member{.name = "D", .records = {ebc("SIX")}, .ispf = Ispf{}}};
  std::vector<Bytes> u1 = {copyr1(p1.dsorg, p1.recfm, p1.lrecl, p1.blksize), copyr2()};
  for (const Bytes& r : dirrecords(p1)) u1.push_back(r);
  u1.push_back(datarecords(p1).front());
  Opts o;
  o.numfiles = 2;
  Xmit x;
  x.control(inmr01(o));
  x.control(inmr02(p1, 1));
  x.control(inmr02(p2, 2));
  x.control(inmr03(0));
  for (const Bytes& r : u1) x.data(r);
  x.control(inmr03(0));
  x.data(copyr1(p2.dsorg, p2.recfm, p2.lrecl, p2.blksize));
  x.data(copyr2());
  for (const Bytes& r : dirrecords(p2)) x.data(r);
  x.control(inmr06());
  RunResult res = runxmi(x.bytes, {"-xmisum", "-dsattr", "-dir"}, "x\n");
  EXPECT_EQ(res.status, 1);  // members lost
  EXPECT_EQ(res.out, kTable + "a.txt                 5          1 OK\n" + kTable + "\nRead " +
                         std::to_string(x.bytes.size()) +
                         " bytes of OS390.XMI\nRead 80 bytes of USER.TEST.PDS data\n"
                         "Wrote 1 file, 5 bytes, 1 records\n"
                         "Warning - # PDS members vs. # files written mismatch\nDone\n");
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(res.files, (std::map<std::string, std::string>{{"a.txt", "ONE\r\n"}}));
}

}  // namespace
