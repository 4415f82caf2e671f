// Sequential datasets, and transmissions of several files: each file takes
// its name and attributes from its own INMR02 records and is handled by its
// kind; a sequential dataset comes out as one file of its records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "porlanx/porlanx.h"
#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using xb::Bytes;

namespace {

std::string summary(const std::string& files) {
  return "\nTSO TRANSMIT dataset sent to user RECEIVER at node NODEB\n"
         "from user SENDER at node NODEA on 02/14/2023 at 14:30:00\n" +
         files;
}

std::string totals(size_t xmi, const std::string& dsn, long data, long files, long bytes, long recs,
                   const std::string& warnings = "") {
  return "\nRead " + std::to_string(xmi) + " bytes of OS390.XMI\nRead " + std::to_string(data) +
         " bytes of " + dsn + " data\nWrote " + std::to_string(files) +
         (files == 1 ? " file, " : " files, ") + std::to_string(bytes) + " bytes, " + std::to_string(recs) +
         " records\n" + warnings + "Done\n";
}

const std::string kNoStats = " ? no ISPF statistics";

// A sequential FB dataset, byte for byte: its attributes from its INMR02
// (not from the INMR03 of the transmission's 80-byte form), one file named
// after the dataset, records edited as a member's, the row of a member
// without statistics.
TEST(Sequential, FixedRecordsByteForByte) {
  xb::Seq s{.dsn = "USER.PARM.DATA", .recfm = 0x90, .lrecl = 32, .blksize = 3200};
  s.records = {xb::ebcpad("FIRST", 24) + xb::ebc("00000100"), xb::ebcpad("  SECOND  ", 32),
               xb::ebcpad("", 32)};
  Bytes xmi = xb::transmission({xb::File{.seq = s}});
  RunResult r = runxmi(xmi);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, summary("contains one file.\n") +
                       "\nDataset USER.PARM.DATA\nDsorg PS recfm FB blksize 3200 lrecl 32\n" + kTable +
                       row("user.parm.data.txt", 7 + 10 + 3, 3, kNoStats) +
                       totals(xmi.size(), "USER.PARM.DATA", 96, 1, 20, 3));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"user.parm.data.txt", "FIRST\r\n  SECOND\r\n \r\n"}}));

  r = runxmi(xmi, {"-xmisum", "-dsattr", "+seq", "-trim", "+rdw", "-tran"}, "", "OS390.XMI");
  EXPECT_EQ(r.status, 0);
  const Bytes crlf = "\r\n";
  EXPECT_EQ(r.files.at("user.parm.data.txt"),
            xb::be(36, 2) + xb::be(0, 2) + s.records[0] + crlf + xb::be(36, 2) + xb::be(0, 2) + s.records[1] +
                crlf + xb::be(36, 2) + xb::be(0, 2) + s.records[2] + crlf);
}

// A dataset cut inside its third record: the record is written as far as
// it came, its last eight bytes digits though they are (no byte made up,
// no sequence field taken off), and its row says it is cut short.
TEST(Sequential, CutInsideARecord) {
  xb::Seq s{.recfm = 0x90, .lrecl = 80, .blksize = 3200};
  s.records = {xb::ebcpad("FIRST", 72) + xb::ebc("00000100"), xb::ebcpad("SECOND", 80),
               xb::ebcpad("THIRD 1234567890123456789012345678901234", 80)};
  const Bytes whole = xb::transmission({xb::File{.seq = s}});
  const size_t at = whole.find(s.records[2]);
  ASSERT_NE(at, std::string::npos);
  const Bytes xmi = xb::cut(whole, at + 40);
  RunResult r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + row("user.test.data.txt", 7 + 8 + 42, 3, " cut short") +
                       totals(xmi.size(), "USER.TEST.DATA", 200, 1, 57, 3,
                              "Warning - the input ends inside a record; the transmission is incomplete\n"));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{
                         {"user.test.data.txt", "FIRST\r\nSECOND\r\nTHIRD 1234567890123456789012345678901234\r\n"}}));
}

// Variable-length records: each data record is one record without an RDW
// (an empty one too), long records come in several segments, the sequence
// field is at the front, +rdw gives each the RDW it would have.
TEST(Sequential, VariableRecordsEmptyAndLong) {
  const std::string longtext(600, 'L');
  xb::Seq s{.dsn = "USER.VB.DATA", .recfm = 0x50, .lrecl = 1004, .blksize = 6000};
  s.records = {xb::ebc("00000010SHORT  "), Bytes(), xb::ebc(longtext), xb::ebc("00000020")};
  Bytes xmi = xb::transmission({xb::File{.seq = s}});
  RunResult r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 0);
  const std::string file = "SHORT\r\n\r\n" + longtext + "\r\n00000020\r\n";
  EXPECT_EQ(r.out, kTable + row("user.vb.data.txt", static_cast<long>(file.size()), 4, kNoStats) +
                       totals(xmi.size(), "USER.VB.DATA", 15 + 600 + 8, 1, static_cast<long>(file.size()), 4));
  EXPECT_EQ(r.files.at("user.vb.data.txt"), file);

  r = runxmi(xmi, {"-xmisum", "-dsattr", "+rdw", "+seq"});
  EXPECT_EQ(r.files.at("user.vb.data.txt"), xb::be(4 + 13, 2) + xb::be(0, 2) + "00000010SHORT\r\n" +
                                                xb::be(4, 2) + xb::be(0, 2) + "\r\n" + xb::be(604, 2) +
                                                xb::be(0, 2) + longtext + "\r\n" + xb::be(12, 2) + xb::be(0, 2) +
                                                "00000020\r\n");
}

// RECFM F records longer than LRECL are cut as a block is, the last filled
// with zeros (which translate to blanks); a 0-byte F or U record gives no record; RECFM U keeps its
// sequence numbers for that dataset alone; a dataset without a name is
// "dataset"; a dataset that is itself a transmission is written as one.
TEST(Sequential, RecordShapesNamesAndKinds) {
  xb::Seq f{.dsn = "", .recfm = 0x80, .lrecl = 4, .blksize = 4};
  f.records = {xb::ebc("ABCDEFG"), Bytes(), xb::ebc("HIJK")};
  xb::Seq u{.dsn = "USER.LOAD", .recfm = 0xC0, .lrecl = 0, .blksize = 100};
  u.records = {xb::ebc("BLOCK ONE 00000001"), Bytes(), xb::ebc("B2")};
  xb::Pds p;
  p.members = {{.name = "MEM", .records = {xb::ebcpad("TEXT", 72) + xb::ebc("00000100")}, .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission({xb::File{.seq = f}, xb::File{.seq = u}, xb::File{.pds = p}});
  RunResult r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kTable + row("dataset.txt", 6 + 5 + 6, 3, kNoStats) + kTable +
                       row("user.load.txt", 20 + 4, 2, kNoStats) + kTable + row("mem.txt", 6, 1, " OK") +
                       totals(xmi.size(), "USER.TEST.PDS", 11 + 20 + 80, 3, 17 + 24 + 6, 6));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"dataset.txt", "ABCD\r\nEFG\r\nHIJK\r\n"},
                                                         {"user.load.txt", "BLOCK ONE 00000001\r\nB2\r\n"},
                                                         {"mem.txt", "TEXT\r\n"}}));
}

// Several files: all INMR02 records come before the first INMR03, and each
// file takes its own name and attributes; the summary announces a message
// only when the first file is one.
TEST(Sequential, EveryFileOfATransmissionHasItsOwnAttributes) {
  xb::Seq one{.dsn = "USER.ONE", .recfm = 0x90, .lrecl = 10, .blksize = 100};
  one.records = {xb::ebc("ONE RECORD")};
  xb::Seq two{.dsn = "USER.TWO.LIST", .recfm = 0x54, .lrecl = 137, .blksize = 1370};
  two.records = {xb::ebc("1PAGE ONE"), xb::ebc(" LINE")};
  xb::Pds p{.dsn = "USER.LIB", .recfm = 0x90, .lrecl = 80, .blksize = 800};
  p.members = {{.name = "MEM", .records = {xb::ebc("IN THE LIBRARY")}, .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission({xb::File{.seq = one}, xb::File{.seq = two}, xb::File{.pds = p}});
  RunResult r = runxmi(xmi, {"-dir"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, summary("contains 3 files.\n") + "\nDataset USER.ONE\nDsorg PS recfm FB blksize 100 lrecl 10\n" +
                       kTable + row("user.one.txt", 12, 1, kNoStats) +
                       "\nDataset USER.TWO.LIST\nDsorg PS recfm VBA blksize 1370 lrecl 137\n" + kTable +
                       row("user.two.list.txt", 11 + 7, 2, kNoStats) +
                       "\nDataset USER.LIB\nDsorg PO recfm FB blksize 800 lrecl 80\n" + kTable +
                       row("mem.txt", 16, 1, " OK") + totals(xmi.size(), "USER.LIB", 10 + 14 + 80, 3, 46, 4));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"user.one.txt", "ONE RECORD\r\n"},
                                                         {"user.two.list.txt", "1PAGE ONE\r\n LINE\r\n"},
                                                         {"mem.txt", "IN THE LIBRARY\r\n"}}));
}

// An INMR02 after an INMR03 tells of its own file alone: the library whose
// data follows that INMR03 keeps its name; the later file takes the name
// and attributes of its own INMR02 when its data comes.
TEST(Sequential, ALateInmr02TellsOfItsOwnFileAlone) {
  xb::Pds p;
  p.members = {{.name = "MEM", .records = {xb::ebc("IN THE LIBRARY")}, .ispf = xb::Ispf{}}};
  xb::Seq s{.dsn = "USER.LATE", .recfm = 0x90, .lrecl = 20, .blksize = 200};
  s.records = {xb::ebcpad("LATE RECORD", 20)};
  std::vector<Bytes> unload = xb::unloadrecords(p);
  xb::Xmit x;
  x.control(xb::inmr01(xb::Opts{.numfiles = 2}));
  x.control(xb::inmr02(p, 1));
  x.control(xb::inmr02copy(1, 1000, 32756, 3120, 0x4802));
  x.control(xb::inmr03(1000));
  x.control(xb::inmr02seq(s, 2));
  for (const Bytes& r : unload) x.data(r);
  x.control(xb::inmr03(20));
  for (const Bytes& r : s.records) x.data(r);
  x.control(xb::inmr06());
  RunResult r = runxmi(x.bytes, {"-dir"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, summary("contains 2 files.\n") + "\nDataset USER.TEST.PDS\nDsorg PO recfm FB blksize 800 lrecl 80\n" +
                       kTable + row("mem.txt", 16, 1, " OK") +
                       "\nDataset USER.LATE\nDsorg PS recfm FB blksize 200 lrecl 20\n" + kTable +
                       row("user.late.txt", 13, 1, kNoStats) + totals(x.bytes.size(), "USER.LATE", 80 + 20, 2, 29, 2));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"mem.txt", "IN THE LIBRARY\r\n"},
                                                         {"user.late.txt", "LATE RECORD\r\n"}}));
}

// ... and a sequential dataset whose INMR03 came before that INMR02 keeps
// its name, attributes and data: the INMR02 does not end it as an empty one.
TEST(Sequential, ALateInmr02DoesNotEndTheDatasetBeforeIt) {
  xb::Seq one{.dsn = "USER.FIRST", .recfm = 0x90, .lrecl = 10, .blksize = 100};
  one.records = {xb::ebcpad("FIRST", 10), xb::ebcpad("SECOND", 10)};
  xb::Seq two{.dsn = "USER.LATE", .recfm = 0x90, .lrecl = 20, .blksize = 200};
  two.records = {xb::ebcpad("LATE RECORD", 20)};
  xb::Xmit x;
  x.control(xb::inmr01(xb::Opts{.numfiles = 2}));
  x.control(xb::inmr02seq(one, 1));
  x.control(xb::inmr03(10));
  x.control(xb::inmr02seq(two, 2));
  for (const Bytes& r : one.records) x.data(r);
  x.control(xb::inmr03(20));
  for (const Bytes& r : two.records) x.data(r);
  x.control(xb::inmr06());
  RunResult r = runxmi(x.bytes, {"-dir"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, summary("contains 2 files.\n") + "\nDataset USER.FIRST\nDsorg PS recfm FB blksize 100 lrecl 10\n" +
                       kTable + row("user.first.txt", 7 + 8, 2, kNoStats) +
                       "\nDataset USER.LATE\nDsorg PS recfm FB blksize 200 lrecl 20\n" + kTable +
                       row("user.late.txt", 13, 1, kNoStats) +
                       totals(x.bytes.size(), "USER.LATE", 20 + 20, 2, 15 + 13, 3));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"user.first.txt", "FIRST\r\nSECOND\r\n"},
                                                         {"user.late.txt", "LATE RECORD\r\n"}}));
  // The library reads it so too.
  auto t = porlanx::open(x.bytes.data(), x.bytes.size());
  ASSERT_TRUE(t) << t.error;
  EXPECT_EQ(t->status, 0);
  ASSERT_EQ(t->files.size(), 2u);
  ASSERT_TRUE(t->files[0].data);
  EXPECT_EQ(t->files[0].dataset, "USER.FIRST");
  EXPECT_EQ(t->files[0].data->records, 2);
  auto text = t->files[0].data->text();
  ASSERT_TRUE(text) << text.error;
  EXPECT_EQ(text->rfind("FIRST", 0), 0u);
  EXPECT_NE(text->find("SECOND"), std::string::npos);
}

// A sequential dataset's records are edited by its own RECFM alone: after a
// RECFM U library, an FB dataset loses its sequence numbers under -seq and
// keeps them under +seq.
TEST(Sequential, RecordEditingFollowsItsOwnRecfmAlone) {
  xb::Pds u{.dsn = "USER.LOAD", .recfm = 0xC0, .lrecl = 0, .blksize = 6144};
  u.members = {{.name = "LOAD", .records = {xb::ebc("BLOCK 00000001")}}};
  xb::Seq f{.dsn = "USER.NUMBERED", .recfm = 0x90, .lrecl = 80, .blksize = 800};
  f.records = {xb::ebcpad("TEXT", 72) + xb::ebc("00000100")};
  const Bytes xmi = xb::transmission({xb::File{.pds = u}, xb::File{.seq = f}});
  struct Case {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{}, "TEXT\r\n"},
      {{"+seq"}, "TEXT" + std::string(68, ' ') + "00000100\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), kTableOnly.begin(), kTableOnly.end());
    RunResult r = runxmi(xmi, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTable + row("load.txt", 16, 1, kNoStats) + kTable +
                         row("user.numbered.txt", static_cast<long>(c.text.size()), 1, kNoStats) +
                         totals(xmi.size(), "USER.NUMBERED", 14 + 80, 2, 16 + static_cast<long>(c.text.size()), 2,
                                "Note - RECFM U members are usually load modules; --raw writes their bytes "
                                "unchanged\n"));
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"load.txt", "BLOCK 00000001\r\n"},
                                                           {"user.numbered.txt", c.text}}));
  }
}

// A message that is not the first file is printed where its data comes,
// and the summary does not announce it.
TEST(Sequential, AMessageAfterALibrary) {
  xb::Pds p;
  p.members = {{.name = "MEM", .records = {xb::ebc("IN THE LIBRARY")}, .ispf = xb::Ispf{}}};
  std::vector<Bytes> unload = xb::unloadrecords(p);
  xb::Xmit x;
  x.control(xb::inmr01(xb::Opts{.numfiles = 2}));
  x.control(xb::inmr02(p, 1));
  x.control(xb::inmr02copy(1, 1000, 32756, 3120, 0x4802));
  x.control(xb::inmr02copy(2, 80, 80, 3120, 0x9000, true));
  x.control(xb::inmr03(1000));
  for (const Bytes& r : unload) x.data(r);
  x.control(xb::inmr03(80));
  x.data(xb::ebc("PLEASE READ"));
  x.control(xb::inmr06());
  RunResult r = runxmi(x.bytes, {"-dir"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, summary("contains 2 files.\n") + "\nDataset USER.TEST.PDS\nDsorg PO recfm FB blksize 800 lrecl 80\n" +
                       kTable + row("mem.txt", 16, 1, " OK") + "\nPLEASE READ\n" +
                       totals(x.bytes.size(), "USER.TEST.PDS", 80, 1, 16, 1));
}

// A dataset without records, before INMR06: its attributes and an empty
// file. At the end of the input instead, its data may be what is missing:
// no file, and the report says the transmission is incomplete.
TEST(Sequential, AnEmptyDatasetGivesAnEmptyFile) {
  xb::Seq s{.dsn = "USER.EMPTY", .recfm = 0x90, .lrecl = 80, .blksize = 800};
  Bytes xmi = xb::transmission({xb::File{.seq = s}});
  RunResult r = runxmi(xmi, {"-xmisum"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nDataset USER.EMPTY\nDsorg PS recfm FB blksize 800 lrecl 80\n" + kTable +
                       row("user.empty.txt", 0, 0, " OK") + totals(xmi.size(), "USER.EMPTY", 0, 1, 0, 0));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"user.empty.txt", ""}}));

  xmi = xb::transmission({xb::File{.seq = s}}, xb::Opts{.inmr06 = false});
  r = runxmi(xmi, {"-xmisum"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, totals(xmi.size(), "USER.EMPTY", 0, 0, 0, 0,
                          "Warning - the input ends before the end of the transmission; it is incomplete\n"));
  EXPECT_TRUE(r.files.empty());
}

// A damaged INMR02 whose LRECL no record can have: fixed-length records are
// refused from the first data record on, an empty one too (a dataset
// without records is an empty file); variable-length ones are their data
// records as always.
TEST(Sequential, AnLreclNoRecordCanHave) {
  struct Case {
    const char* what;
    long lrecl;
    std::vector<Bytes> records;
    std::string error;  // "": the empty file
  } cases[] = {
      {"beyond a halfword", 0x7FFFFFF0, {xb::ebc("RECORD")}, "2147483632"},
      {"0, one empty record", 0, {Bytes()}, "0"},
      {"0 without records", 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xb::Seq f{.dsn = "USER.F", .recfm = 0x90, .lrecl = static_cast<int>(c.lrecl), .blksize = 800};
    f.records = c.records;
    Bytes xmi = xb::transmission({xb::File{.seq = f}});
    RunResult r = runxmi(xmi, kTableOnly);
    EXPECT_EQ(r.status, c.error.empty() ? 0 : 1);
    EXPECT_EQ(r.out, kTable + (c.error.empty() ? row("user.f.txt", 0, 0, " OK") + totals(xmi.size(), "USER.F", 0, 1, 0, 0)
                                               : "Fatal error; LRECL " + c.error +
                                                     " is not valid for fixed-length records\n"));
    // A fatal error takes the dataset's file with it.
    if (c.error.empty()) {
      EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"user.f.txt", ""}}));
    } else {
      EXPECT_TRUE(r.files.empty());
    }
  }
  xb::Seq v{.dsn = "USER.F", .recfm = 0x50, .lrecl = 0x7FFFFFF0, .blksize = 800};
  v.records = {xb::ebc("RECORD")};
  Bytes xmi = xb::transmission({xb::File{.seq = v}});
  RunResult r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"user.f.txt", "RECORD\r\n"}}));
}

// A file sent by a utility other than IEBCOPY whose organisation is not PS:
// its attributes, then the refusal, status 1, no report and no prompt.
TEST(Sequential, AnOrganisationOtherThanPsOrPoIsRefused) {
  xb::Seq da{.dsn = "USER.DIRECT", .dsorg = 0x2000, .recfm = 0x80, .lrecl = 20, .blksize = 20};
  da.records = {xb::ebc("RECORD")};
  Bytes xmi = xb::transmission({xb::File{.seq = da}});
  RunResult r = runxmi(xmi, {"-xmisum"}, "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\nDataset USER.DIRECT\nDsorg DA recfm F blksize 20 lrecl 20\n"
                   "\nThis dataset is not currently supported.\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.files.empty());
}

}  // namespace
