// Control records in whole runs: the transmission summary, the text units
// that the run keeps (dataset name, record length, sender, receiver, time,
// number of files, the message flag), unknown keys, records that span
// segments, damaged text units, and the embedded message.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/common.h"
#include "run/run.h"
#include "support/runner.h"
#include "support/xmitbuild.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace xb;

namespace {

// Builds small transmissions in memory, runs the program over them and compares the printed text
// with text composed here. The unit builders and inmr make the records, Xmit or ctlfile cuts them
// into segments, and the bytes go through runxmi, or through runstate where a field left in the
// Run has to be read. Expected output is put together from summary, which is printed when INMR02
// is reached, and report, which closes the run. Sender names often serve as probes: if the unit
// before one is stepped over wrongly, the name is missing from the summary.
std::string report(size_t nbytes, const std::string& dsn = "") {
  return "\nRead " + std::to_string(nbytes) + " bytes of OS390.XMI\nRead 0 bytes of " + dsn +
         " data\nWrote 0 files, 0 bytes, 0 records\nDone\n";
}

// The transmission summary; when is what follows "on ".
std::string summary(const std::string& touser, const std::string& tonode, const std::string& fromuser,
                    const std::string& fromnode, const std::string& when,
                    const std::string& files = "contains one file.\n") {
  return "\nTSO TRANSMIT dataset sent to user " + touser + " at node " + tonode + "\nfrom user " +
         fromuser + " at node " + fromnode + " on " + when + "\n" + files;
}
// With no text units the names and the year print as a question mark, while the other date and
// time parts are empty and leave just their slashes and colons.
const std::string defaults = summary("?", "?", "?", "?", "//? at ::");

// The control records, each in segments of 253 bytes, then INMR06.
Bytes ctlfile(const std::vector<Bytes>& records, bool end = true) {
  Xmit x;
  for (const Bytes& r : records) x.control(r);
  if (end) x.control(inmr06());
  return x.bytes;
}

TEST(Summary, FieldsDefaultsAndWording) {
  const std::vector<Unit> everyone = {chars(INMTUID, "RECEIVER"), chars(INMTNODE, "NODEB"),
                                      chars(INMFUID, "SENDER"), chars(INMFNODE, "NODEA")};
  // Returns a copy of the four names with the extra units behind them, so the base list stays the
  // same for the next case.
  auto with = [&](std::vector<Unit> more) {
    std::vector<Unit> u = everyone;
    u.insert(u.end(), more.begin(), more.end());
    return u;
  };
  // The INMR02 records here carry no INMTERM: no message is announced.
  const std::string many = ".\n";
  struct Case {
    const char* name;
    std::vector<Unit> inmr01;
    std::string out;
  };
  // The time stamp is cut by position into year, month, day, hour, minute and second:
  // 20011231235959 gives 12/31/2001 at 23:59:59. With 2001 alone the year is filled and the rest
  // stays empty. File counts 0 and 1 share the default wording, and 300 needs both bytes of its
  // value.
  const Case cases[] = {
      {"no text units: the defaults", {}, defaults},
      {"2001-12-31 23:59:59", with({chars(INMFTIME, "20011231235959123456")}),
       summary("RECEIVER", "NODEB", "SENDER", "NODEA", "12/31/2001 at 23:59:59")},
      {"time only", {chars(INMFTIME, "19990704120000")},
       summary("?", "?", "?", "?", "07/04/1999 at 12:00:00")},
      {"a short time stamp", {chars(INMFTIME, "2001")}, summary("?", "?", "?", "?", "//2001 at ::")},
      {"names longer than 8 characters keep 8",
       {chars(INMFUID, "ABCDEFGHIJ"), chars(INMTNODE, "NODE1234X")},
       summary("?", "NODE1234", "ABCDEFGH", "?", "//? at ::")},
      {"INMNUMF 0", {num(INMNUMF, 0, 1)}, defaults},
      {"INMNUMF 1", {num(INMNUMF, 1, 4)}, defaults},
      {"INMNUMF 2", {num(INMNUMF, 2, 1)},
       summary("?", "?", "?", "?", "//? at ::", "contains 2 files" + many)},
      {"INMNUMF 300 in 2 bytes", {num(INMNUMF, 300, 2)},
       summary("?", "?", "?", "?", "//? at ::", "contains 300 files" + many)},
      {"a later unit replaces the value", {chars(INMFUID, "FIRST"), chars(INMFUID, "SECOND")},
       summary("?", "?", "SECOND", "?", "//? at ::")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two INMR02: the summary once, at the first, before its own units are walked.
    const Bytes xmi = ctlfile({inmr(1, c.inmr01), inmr(2, {chars(INMFUID, "LATER")}),
                               inmr(2, {chars(INMFUID, "LATEST")}, 2)});
    RunResult res = runxmi(xmi);
    EXPECT_EQ(res.status, 0);
    // The output is compared whole, so a second summary, or LATER in the sender's place, would
    // fail the case.
    EXPECT_EQ(res.out, c.out + report(xmi.size()));
    EXPECT_EQ(res.err, "");
  }
}

TEST(Summary, XmisumOffStillTakesTheUnits) {
  const Bytes xmi =
      ctlfile({inmr(1, {chars(INMFUID, "SENDER")}), inmr(2, {dsnam("SYS1.USER.MACLIB")}),
               inmr(2, {chars(INMTUID, "X")}, 2)});
  RunResult res = runxmi(xmi, {"-xmisum"});
  EXPECT_EQ(res.status, 0);
  // The file number of INMR02 is still stepped over: the name is whole.
  EXPECT_EQ(res.out, report(xmi.size(), "SYS1.USER.MACLIB"));
  // A transmission without INMR02 has no summary.
  const Bytes none = ctlfile({inmr(1, {chars(INMFUID, "SENDER")}), inmr(3, {})});
  // The summary is switched on in this run, so its absence comes from the lack of an INMR02 and
  // not from an option.
  EXPECT_EQ(runxmi(none).out, report(none.size()));
}

TEST(TextUnits, DatasetName) {
  struct Case {
    const char* name;
    std::vector<Unit> units;
    std::string dsn;
  };
  const std::string q8 = "QUALIFYR";
  std::string ten;
  // Ten qualifiers of 8 characters and nine dots make 89 characters, ten more than the name keeps.
  for (int i = 0; i < 10; i++) ten += (i ? "." : "") + q8;
  // An empty qualifier still gets its dot, hence A..B. The short name X after a longer one shows
  // that nothing of the old name remains behind it, and the numeric units on both sides of A.B
  // show that the walk enters and leaves the name at the right offsets.
  const Case cases[] = {
      {"three qualifiers", {dsnam("SYS1.USER.MACLIB")}, "SYS1.USER.MACLIB"},
      {"one qualifier", {dsnam("ONE")}, "ONE"},
      {"count 0", {unit(INMDSNAM, {})}, ""},
      {"empty qualifiers", {unit(INMDSNAM, {ebc("A"), "", ebc("B")})}, "A..B"},
      {"79 characters kept", {dsnam(ten)}, ten.substr(0, 79)},
      {"a later INMDSNAM replaces the name", {dsnam("LONGER.NAME.HERE"), dsnam("X")}, "X"},
      {"units before and after it", {num(INMSIZE, 1000, 4), dsnam("A.B"), num(INMLRECL, 80, 2)},
       "A.B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes xmi = ctlfile({inmr(1, {}), inmr(2, c.units)});
    RunResult res = runxmi(xmi, {"-xmisum"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, report(xmi.size(), c.dsn));
  }
}

TEST(TextUnits, EmptyDatasetNameInTheAttributesAndTheReport) {
  Pds p;
  p.dsn = "";
  p.members = {Member{"MEM1", {ebc("HELLO")}, Ispf{}}};
  RunResult res = runxmi(transmission(p), {"-xmisum", "-dir"});
  EXPECT_EQ(res.status, 0);
  // An empty name prints as nothing, but the blanks around it stay: one at the end of the Dataset
  // line and two in a row before "data" in the report.
  const std::string head = "\nDataset \nDsorg PO recfm FB blksize 800 lrecl 80\n";
  EXPECT_EQ(res.out.substr(0, head.size()), head);
  // HELLO has five characters but is stored as a fixed record of 80 bytes, and the report counts
  // the stored bytes.
  EXPECT_NE(res.out.find("\nRead 80 bytes of  data\n"), std::string::npos) << res.out;
}

// The record number decides where the walk starts: after the name, after
// INMR02's file number, or at offset 0 when there is no name.
TEST(TextUnits, WhereTheWalkStarts) {
  struct Case {
    const char* name;
    Bytes record;
  };
  const Case cases[] = {
      {"INMR03", inmr(3, {chars(INMFUID, "WALKED")})},
      {"INMR04", inmr(4, {chars(INMFUID, "WALKED")})},
      {"INMR07", inmr(7, {chars(INMFUID, "WALKED")})},
      {"no name", textunit(chars(INMFUID, "WALKED"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record under test has to stand before INMR02, because the summary is printed there and a
    // sender taken later would not show.
    const Bytes xmi = ctlfile({inmr(1, {}), c.record, inmr(2, {})});
    RunResult res = runxmi(xmi);
    EXPECT_EQ(res.out, summary("?", "?", "WALKED", "?", "//? at ::") + report(xmi.size()));
  }
}

// A whole run on a Run of the test's own, so the fields the report does not
// show can be looked at afterwards.
struct StateRun {
  std::string out;
  long lrecl = -1;
};
// Puts the bytes in a fresh directory as OS390.XMI, makes that directory current and calls mainrun
// with the program name alone, so the input is found by its default name. The text and the record
// length are copied out before the Run is destroyed. The current directory belongs to the whole
// process, so a caller must not depend on it while this runs.
StateRun runstate(const Bytes& xmi) {
  const fs::path dir = maketempdir("porlanx-ctl");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before mainrun opens it.
  std::ofstream("OS390.XMI", std::ios::binary) << xmi;
  auto r = std::make_unique<::Run>();
  r->out = scratchfile();
  r->err = scratchfile();
  // This stream is empty: a prompt would meet the end of the input, which halt takes as enter.
  r->in = scratchfile();
  char prog[] = "porlanx";
  char* argv[] = {prog, nullptr};
  mainrun(*r, 1, argv);
  StateRun s;
  fflush(r->out);
  rewind(r->out);
  int ch;
  while ((ch = fgetc(r->out)) != EOF) s.out += static_cast<char>(ch);
  s.lrecl = r->lrecl;
  fclose(r->out);
  fclose(r->err);
  fclose(r->in);
  // The old directory is restored before the removal, since some platforms refuse to delete the
  // current one.
  fs::current_path(old);
  fs::remove_all(dir);
  return s;
}

TEST(TextUnits, RecordLengthIsOneNumberValue) {
  struct Case {
    const char* name;
    Unit u;
    long lrecl;
  };
  // The last case has a count of 7 at offset 2, a length of 2 at offset 4 and one value, X'1234',
  // at offset 6. Taking the count at its word would look for six more values.
  const Case cases[] = {
      {"2 bytes X'0050'", num(INMLRECL, 0x0050, 2), 80},
      {"1 byte", num(INMLRECL, 255, 1), 255},
      {"4 bytes", num(INMLRECL, 32760, 4), 32760},
      // One value: the count is not read, the length stands at offset 4.
      {"count not read", rawunit(be(INMLRECL, 2) + be(7, 2) + be(2, 2) + be(0x1234, 2)), 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sender unit right behind the length unit checks the step: if the walk took more or less
    // than one value, AFTER would not appear in the summary.
    const Bytes xmi = ctlfile({inmr(1, {c.u, chars(INMFUID, "AFTER")}), inmr(2, {})});
    StateRun s = runstate(xmi);
    EXPECT_EQ(s.lrecl, c.lrecl);
    EXPECT_EQ(s.out, summary("?", "?", "AFTER", "?", "//? at ::") + report(xmi.size()));
  }
}

TEST(TextUnits, RecordSplitAcrossSegments) {
  // INMR02: name(6) file number(4), INMDSNAM at 10: key count, length 14,
  // SYS1 at 16, length 20, USER at 22, length 26, MACLIB at 28; INMLRECL at 34.
  const Bytes rec = inmr(2, {dsnam("SYS1.USER.MACLIB"), num(INMLRECL, 80, 2)});
  // The size confirms the offsets above: 10 bytes of name and file number, 24 for INMDSNAM and 8
  // for INMLRECL. If the record is changed, the split points below no longer fall where they are
  // meant to.
  ASSERT_EQ(rec.size(), 42u);
  // Each size is a count of data bytes, and the cuts fall in awkward places: 11 inside the
  // INMDSNAM key, 13 inside its count, 15 inside a length, 18 and 24 inside qualifiers, 36 between
  // the INMLRECL key and its count, and 41 inside the last value. The list 10, 1, 253 puts half a
  // key in a segment of its own.
  const std::vector<std::vector<int>> splits = {
      {11}, {12}, {13}, {15}, {18}, {24}, {24, 3}, {36}, {41}, {1}, {10, 1, 253}};
  for (const auto& sizes : splits) {
    std::string name;
    for (int s : sizes) name += std::to_string(s) + " ";
    SCOPED_TRACE(name);
    Xmit x;
    x.control(inmr(1, {}));
    x.control(rec, sizes);
    x.control(inmr06());
    RunResult res = runxmi(x.bytes, {"-xmisum"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, report(x.bytes.size(), "SYS1.USER.MACLIB"));
  }
  // The trace lines still come per segment.
  Xmit x;
  x.control(inmr(1, {}));
  x.control(rec, {24});
  x.control(inmr06());
  // In the flags X'80' marks the first segment of a record, X'40' the last and X'20' a control
  // record. The 42 bytes therefore show as 24 under a0 and 18 under 60, and a record in one piece
  // shows e0.
  RunResult res = runxmi(x.bytes, {"-xmisum", "+getseg"});
  EXPECT_EQ(res.out,
            "Control segment; seglen 0006, segflag e0\n"
            "Control segment; seglen 0024, segflag a0\n"
            "Control segment; seglen 0018, segflag 60\n"
            "Control segment; seglen 0006, segflag e0\n" +
                report(x.bytes.size(), "SYS1.USER.MACLIB"));
}

TEST(TextUnits, UnknownKeyIsReportedDumpedAndSteppedOver) {
  // INMR01(6), X'8028' count 2 (at 8): "AB", "C"; INMFUID "ME". 25 bytes.
  const Bytes rec = inmr(1, {unit(0x8028, {ebc("AB"), ebc("C")}), chars(INMFUID, "ME")});
  ASSERT_EQ(rec.size(), 25u);
  // The position is the offset just past the unknown key, which stands at 6 and 7, and seglen is
  // the length of the joined record. Stepping over the two values of 2 and 1 bytes leads from 10
  // to 17, where INMFUID begins, so ME still reaches the summary.
  const std::string out =
      "unknown segment key 8028\n"
      "pos 8, seglen 25\n"
      "<snap> ADDR.25 (0x0019) line\n"
      "0000  c9d5d4d9 f0f18028 00020002 c1c20001 *INMR01      AB  *\n"
      "0010  c3101200 010002d4 c5" + std::string(16, ' ') + "*C      ME*\n" +
      summary("?", "?", "ME", "?", "//? at ::");
  // In one segment, and joined from two: the dump shows the whole record.
  for (const std::vector<int>& sizes : std::vector<std::vector<int>>{{253}, {10, 15}, {9}}) {
    SCOPED_TRACE(sizes[0]);
    Xmit x;
    x.control(rec, sizes);
    x.control(inmr(2, {}));
    x.control(inmr06());
    RunResult res = runxmi(x.bytes);
    EXPECT_EQ(res.status, 0);
    // The dump prints a memory address that can differ from run to run, so maskaddr replaces it
    // before the comparison.
    EXPECT_EQ(maskaddr(res.out), out + report(x.bytes.size()));
  }
}

TEST(TextUnits, DamagedUnitsReadZerosPastTheRecordEnd) {
  struct Case {
    const char* name;
    Bytes inmr01, inmr02;
    std::string out;  // before the report
    std::string dsn;
  };
  // Lengths and counts here promise more than the record holds. With three qualifiers counted and
  // one present, the two missing lengths read as zero and add just their dots: SYS1 and two dots.
  // A count of 65535 goes on adding dots until the name has 79 characters, the A and 78 dots. The
  // lone byte X'10' becomes key 1000, and the position 8 is then already past the length 7.
  const Case cases[] = {
      {"a value longer than the record", inmr(1, {rawunit(be(INMFNODE, 2) + be(1, 2) + be(50, 2) + ebc("NODE"))}),
       inmr(2, {}), summary("?", "?", "?", "NODE", "//? at ::"), ""},
      {"a time stamp cut short", inmr(1, {rawunit(be(INMFTIME, 2) + be(1, 2) + be(0xFFFF, 2) + ebc("20011231"))}),
       inmr(2, {}), summary("?", "?", "?", "?", "12/31/2001 at ::"), ""},
      {"more qualifiers counted than there are",
       inmr(1, {}), inmr(2, {rawunit(be(INMDSNAM, 2) + be(3, 2) + be(4, 2) + ebc("SYS1"))}),
       defaults, "SYS1.."},
      {"a qualifier longer than the record",
       inmr(1, {}), inmr(2, {rawunit(be(INMDSNAM, 2) + be(2, 2) + be(4, 2) + ebc("SYS1") + be(9, 2) + ebc("US"))}),
       defaults, "SYS1.US"},
      {"a huge count stepped over", inmr(1, {chars(INMFUID, "ME"), rawunit(be(INMUSERP, 2) + be(0xFFFF, 2))}),
       inmr(2, {}), summary("?", "?", "ME", "?", "//? at ::"), ""},
      {"a huge value length stepped over",
       inmr(1, {chars(INMFUID, "ME"), rawunit(be(INMUSERP, 2) + be(2, 2) + be(0xFFFF, 2) + "xyz")}),
       inmr(2, {}), summary("?", "?", "ME", "?", "//? at ::"), ""},
      {"a huge count of qualifiers", inmr(1, {}),
       inmr(2, {rawunit(be(INMDSNAM, 2) + be(0xFFFF, 2) + be(1, 2) + ebc("A"))}), defaults,
       "A." + std::string(77, '.')},
      // The last byte of the record begins a key: its second byte reads as zero.
      {"half a key", inmr(1, {}) + "\x10", inmr(2, {}),
       "unknown segment key 1000\npos 8, seglen 7\n<snap> ADDR.7 (0x0007) line\n"
       "0000  c9d5d4d9 f0f110" + std::string(21, ' ') + "*INMR01 *\n" + defaults,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes xmi = ctlfile({c.inmr01, c.inmr02});
    RunResult res = runxmi(xmi);
    // Damaged units and an unknown key leave the exit status at 0.
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(maskaddr(res.out), c.out + report(xmi.size(), c.dsn));
  }
}

TEST(TextUnits, RecordEndedEarlyByTheNextRecord) {
  // INMR02 cut after 24 bytes, in the middle of USER: its first segment lacks
  // X'40' and INMR03 (X'80') comes next. The walk takes what was gathered.
  const Bytes rec = inmr(2, {dsnam("SYS1.USER.MACLIB")});
  Xmit x;
  x.control(inmr(1, {chars(INMFUID, "ME")}));
  // The segment's length byte includes its own two header bytes, so 24 bytes of data are given as
  // 26 here and traced as 0024.
  x.segment(26, 0xA0, rec.substr(0, 24));
  x.control(inmr(3, {chars(INMFUID, "THREE")}));
  x.control(inmr(2, {}, 2));
  x.control(inmr06());
  RunResult res = runxmi(x.bytes, {"+getseg"});
  EXPECT_EQ(res.status, 0);
  // The summary comes before the trace of INMR03: the arrival of a new first segment makes the run
  // walk the unfinished INMR02 first, so the sender is still ME and not THREE. In the name, USER
  // has two bytes left, and the third qualifier has a zero length and adds just its dot, which
  // gives "SYS1.US.".
  EXPECT_EQ(res.out,
            "Control segment; seglen 0014, segflag e0\n"
            "Control segment; seglen 0024, segflag a0\n" +
                summary("?", "?", "ME", "?", "//? at ::") +
                "Control segment; seglen 0017, segflag e0\n"
                "Control segment; seglen 0010, segflag e0\n"
                "Control segment; seglen 0006, segflag e0\n" +
                report(x.bytes.size(), "SYS1.US."));
}

TEST(Message, PrintedWholeUpToTheNextControlRecordOrTheEnd) {
  struct Case {
    const char* name;
    bool end;
  };
  for (const Case& c : {Case{"ending at INMR06", true}, Case{"ending at the end of input", false}}) {
    SCOPED_TRACE(c.name);
    Xmit x;
    // Two files are counted because the message is a file of its own, ahead of the dataset.
    x.control(inmr(1, {chars(INMFUID, "ME"), num(INMNUMF, 2, 1)}));
    x.control(inmr02copy(1, 80, 80, 3120, 0x9000, true));
    x.control(inmr03(80));
    x.data(ebc("HELLO WORLD"));
    x.data(ebc("AB") + '\0' + ebc("CD"));  // X'00' is a blank
    x.data("");
    // Trailing blanks of a message record are kept: 9 characters padded to 20 print with 11
    // blanks. The empty record before it prints as an empty line.
    x.data(ebcpad("LAST LINE", 20));
    if (c.end) x.control(inmr06());
    RunResult res = runxmi(x.bytes);
    // Without INMR06 the transmission is incomplete: the report says so.
    EXPECT_EQ(res.status, c.end ? 0 : 1);
    // Message records are not counted as dataset data, so the report still shows 0 bytes and 0
    // records.
    std::string totals = report(x.bytes.size());
    // "Done" and its line end are five characters, so the warning is inserted just before that
    // last line. A change to the end of report has to be followed here.
    if (!c.end)
      totals.insert(totals.size() - 5,
                    "Warning - the input ends before the end of the transmission; it is incomplete\n");
    EXPECT_EQ(res.out, summary("?", "?", "ME", "?", "//? at ::",
                               "contains 2 files, the first of which is this message:\n") +
                           "\nHELLO WORLD\nAB CD\n\nLAST LINE           \n" + totals);
  }
}

TEST(Message, ThenTheDatasetOfTheSameTransmission) {
  Pds p;
  p.members = {Member{"MEM1", {ebc("HELLO")}, Ispf{}}};
  Opts o;
  o.message = {"PLEASE READ ME", "SECOND LINE"};
  o.msglrecl = 0;
  RunResult res = runxmi(transmission(p, o), {"-dir"});
  EXPECT_EQ(res.status, 0);
  const std::string head =
      summary("RECEIVER", "NODEB", "SENDER", "NODEA", "02/14/2023 at 14:30:00",
              "contains 2 files, the first of which is this message:\n") +
      "\nPLEASE READ ME\nSECOND LINE\n"
      "\nDataset USER.TEST.PDS\nDsorg PO recfm FB blksize 800 lrecl 80\n";
  EXPECT_EQ(res.out.substr(0, head.size()), head);
  // The map is compared whole, so the message must not come out as a file beside the member.
  EXPECT_EQ(res.files, (std::map<std::string, std::string>{{"mem1.txt", "HELLO\r\n"}}));
}

}  // namespace
