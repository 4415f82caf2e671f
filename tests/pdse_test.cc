// Libraries unloaded from a PDSE: the directory from its X'08' records, the
// member data tied to the members by TTR, program objects as their pages,
// and what the report says of records that fit no member.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "porlanx/porlanx.h"
#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using xb::Bytes;
using xb::ebcs;

namespace {

// The transmission of p with the unload records given in place of its own.
Bytes xmitof(const xb::Pds& p, const std::vector<Bytes>& unload) {
  xb::Xmit x = xb::head(p, unload);
  for (const Bytes& r : unload) x.data(r);
  x.control(xb::inmr06());
  return x.bytes;
}

// The unload of p as a PDSE: COPYR1, COPYR2 and the records given.
std::vector<Bytes> pdseunload(const xb::Pds& p, const std::vector<Bytes>& records) {
  std::vector<Bytes> u = xb::unloadrecords(p);
  u.resize(2);
  u.insert(u.end(), records.begin(), records.end());
  return u;
}

// Text with the line "Read N bytes of OS390.XMI" cut out and the PDSE lines
// dropped: what a PDS and a PDSE unload of one library share.
std::string shared(std::string text) {
  for (const char* line : {"Unloaded from a PDSE\n", "Unloaded from a PDSE of program objects\n"}) {
    size_t at = text.find(line);
    if (at != std::string::npos) text.erase(at, std::string(line).size());
  }
  size_t at = text.find("\nRead ");
  size_t end = text.find('\n', at + 1);
  if (at != std::string::npos) text.erase(at, end - at);
  return text;
}

// A PDSE and a PDS of the same members give the same listing, table, files
// and report, but for the line that says it is a PDSE, in every record
// format and with aliases, members without statistics, members of several
// blocks and empty members.
TEST(Pdse, DataMembersComeOutAsAPdsOfTheSameMembers) {
  std::vector<Bytes> many;
  for (int i = 0; i < 25; ++i) many.push_back(xb::ebc("RECORD " + std::to_string(i) + " 0000000" + std::to_string(i % 10)));
  struct Case {
    const char* what;
    int recfm, lrecl, blksize;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"FB", 0x90, 80, 800, {}},
      {"FB -seq -trim +rdw", 0x90, 80, 800, {"+seq", "-trim", "+rdw"}},
      {"FB -tran +list", 0x90, 80, 400, {"-tran", "+list"}},
      {"VB", 0x50, 84, 300, {}},
      {"VB +rdw", 0x50, 84, 300, {"+rdw", "+seq"}},
      {"U", 0xC0, 0, 6144, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xb::Pds p{.recfm = c.recfm, .lrecl = c.lrecl, .blksize = c.blksize};
    p.members = {{.name = "ALPHA", .records = ebcs({"FIRST LINE", "SECOND  LINE  "}),
                  .ispf = xb::Ispf{}, .aliases = {"ALIAS1"}},
                 {.name = "BIG", .records = many, .ispf = xb::Ispf{.ver = 2, .mod = 7}},
                 {.name = "EMPTY", .records = {}, .ispf = xb::Ispf{}},
                 {.name = "NOSTATS", .records = ebcs({"NO STATISTICS"})}};
    if (c.recfm == 0xC0) p.members[2].records = {xb::ebc("ONE BLOCK")};
    RunResult pds = runxmi(xb::transmission(p), c.args);
    p.pdse = 1;
    RunResult pdse = runxmi(xb::transmission(p), c.args);
    EXPECT_EQ(pdse.status, 0);
    EXPECT_EQ(pds.status, 0);
    EXPECT_NE(pdse.out.find("Dsorg PO recfm " + std::string(c.what).substr(0, c.recfm == 0xC0 ? 1 : 2)),
              std::string::npos);
    EXPECT_NE(pdse.out.find("\nUnloaded from a PDSE\n\n"), std::string::npos) << pdse.out;
    EXPECT_EQ(shared(pdse.out), shared(pds.out));
    EXPECT_EQ(pdse.files, pds.files);
    EXPECT_EQ(pdse.files.size(), 5u);
  }
}

// The whole console of a small PDSE library, byte for byte: the PDSE line
// after the attributes, the directory of two X'08' records (the end marker's
// used length counting its name alone), rows in the order the data comes.
TEST(Pdse, ASmallLibraryByteForByte) {
  xb::Pds p{.dsn = "USER.PDSE.LIB", .pdse = 1};
  p.members = {{.name = "ONE", .records = ebcs({"1ST"}), .ispf = xb::Ispf{}},
               {.name = "TWO", .records = ebcs({"2ND", "3RD"}), .ispf = xb::Ispf{.cur = 2}}};
  p.entriesperblock = 2;  // the end marker in a block of its own
  Bytes xmi = xb::transmission(p);
  RunResult r = runxmi(xmi);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\nTSO TRANSMIT dataset sent to user RECEIVER at node NODEB\n"
            "from user SENDER at node NODEA on 02/14/2023 at 14:30:00\n"
            "contains one file.\n"
            "\nDataset USER.PDSE.LIB\n"
            "Dsorg PO recfm FB blksize 800 lrecl 80\n"
            "Unloaded from a PDSE\n" +
                kHeader +
                "ONE      000101 0F 01.00 2023/02/14 2023/02/14 14:30     1     1     0 USER    \n"
                "TWO      000103 0F 01.00 2023/02/14 2023/02/14 14:30     2     2     0 USER    \n"
                "\nThere are 2 member(s) in the PDS directory.\n" +
                kTable + row("one.txt", 5, 1, " OK") + row("two.txt", 10, 2, " OK") + "\nRead " +
                std::to_string(xmi.size()) +
                " bytes of OS390.XMI\n"
                "Read 240 bytes of USER.PDSE.LIB data\n"
                "Wrote 2 files, 15 bytes, 3 records\n"
                "Done\n");
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"one.txt", "1ST\r\n"}, {"two.txt", "2ND\r\n3RD\r\n"}}));
}

// --member on a PDSE, as on a PDS: the records of the members left out are
// neither written nor listed under +list, but count as data read; a member
// chosen by an alias's name is listed once.
TEST(Pdse, MembersLeftOutAreNotListed) {
  for (int pdse : {1, 0}) {
    SCOPED_TRACE(pdse);
    xb::Pds p{.pdse = pdse};
    p.members = {{.name = "ONE", .records = ebcs({"1ST"}), .ispf = xb::Ispf{}, .aliases = {"ALT"}},
                 {.name = "TWO", .records = ebcs({"2ND", "3RD"}), .ispf = xb::Ispf{.cur = 2}},
                 {.name = "THREE", .records = ebcs({"4TH"}), .ispf = xb::Ispf{}}};
    const Bytes xmi = xb::transmission(p);
    struct Case {
      std::string pattern, listed, rows;
      std::map<std::string, std::string> files;
    } cases[] = {
        {"two", "2ND\n3RD\n", row("two.txt", 10, 2, " OK"), {{"two.txt", "2ND\r\n3RD\r\n"}}},
        {"ALT", "1ST\n", row("alt.txt", 5, 1, " OK"), {{"alt.txt", "1ST\r\n"}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.pattern);
      std::vector<std::string> args = {"--member", c.pattern, "+list"};
      args.insert(args.end(), kTableOnly.begin(), kTableOnly.end());
      RunResult r = runxmi(xmi, args);
      EXPECT_EQ(r.status, 0);
      const long bytes = static_cast<long>(c.files.begin()->second.size());
      EXPECT_EQ(r.out, kTable + c.listed + c.rows + report(xmi.size(), 4 * 80, 1, bytes, bytes == 5 ? 1 : 2));
      EXPECT_EQ(r.files, c.files);
    }
  }
}

// Data is tied to members by TTR, not by position: members whose data comes
// in another order than their TTRs, an alias, data of a TTR in no entry
// (once reported, counted as read, not written), a member whose data never
// comes (no file; the members-vs-files warning), data of a member that has
// ended, an unknown record type (once), an X'80' alone (an empty file),
// records shorter than a count field and records after X'C2' stepped over.
TEST(Pdse, DataFindsItsMemberByTtr) {
  xb::Pds p{.pdse = 1};
  p.members = {{.name = "AAA", .records = {}, .ispf = xb::Ispf{.cur = 1}, .aliases = {"AAB"}},
               {.name = "BBB", .records = {}, .ispf = xb::Ispf{.cur = 2}},
               {.name = "CCC", .records = {}},
               {.name = "GONE", .records = {}, .ispf = xb::Ispf{.cur = 1}},
               {.name = "NULL", .records = {}}};
  std::vector<uint32_t> t = xb::memberttrs(p);
  std::vector<Bytes> recs = xb::pdserecords(p);
  std::vector<Bytes> dir(recs.begin(), recs.begin() + 2);  // the X'08' record and X'88'
  ASSERT_EQ(static_cast<unsigned char>(dir[1][0]), 0x88);
  auto data = [&](uint32_t ttr, const std::string& text) {
    return xb::pdsecount(0x00, ttr, 0, 80) + xb::ebcpad(text, 80);
  };
  auto end = [](uint32_t ttr) { return xb::pdsecount(0x80, ttr, 0, 0); };
  std::vector<Bytes> body = dir;
  for (const Bytes& b :
       {data(t[1], "B ONE"), data(t[1], "B TWO"), end(t[1]), xb::pdsecount(0x04, t[1], 0, 4) + Bytes(4, 'x'),
        xb::pdsecount(0x84, t[1], 0, 0), data(0x7777, "STRAY"), end(0x7777), data(0x7777, "AGAIN"),
        xb::pdsecount(0x66, t[0], 0, 0), Bytes("\x00\x01", 2), data(t[0], "A ONE"), end(t[0]),
        data(t[1], "B AFTER ITS END"), xb::pdsecount(0x66, 0, 0, 0), xb::pdsecount(0x77, 0, 0, 0),
        end(t[4]), data(t[2], "C ONE"), xb::pdsecount(0x02, t[2], 0, 3) + Bytes(3, 'x'),
        xb::pdsecount(0xC2, t[2], 0, 0), data(t[3], "AFTER THE END")})
    body.push_back(b);
  Bytes xmi = xmitof(p, pdseunload(p, body));
  RunResult r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + row("bbb.txt", 14, 2, " OK") + row("aaa.txt", 7, 1, " OK") +
                       row("aab.txt", 7, 1, " OK") + row("null.txt", 0, 0, " OK") +
                       row("ccc.txt", 7, 1, " ? no ISPF statistics") +
                       report(xmi.size(), 7 * 80, 5, 35, 5,
                              "Warning - data of TTR 007777 belongs to no member; not written\n"
                              "Warning - unknown PDSE record type X'66' stepped over\n"
                              "Warning - data of TTR " + [&] {
                                char b[8];
                                snprintf(b, sizeof b, "%06X", t[1]);
                                return std::string(b);
                              }() + " belongs to no member; not written\n"
                              "Warning - unknown PDSE record type X'77' stepped over\n" + kMismatch));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"bbb.txt", "B ONE\r\nB TWO\r\n"},
                                                         {"aaa.txt", "A ONE\r\n"},
                                                         {"aab.txt", "A ONE\r\n"},
                                                         {"null.txt", ""},
                                                         {"ccc.txt", "C ONE\r\n"}}));
}

// Program objects are written as their pages one after the other, whatever
// the options that edit text records say; each page counts as a record.
TEST(Pdse, ProgramObjectsAreTheirPages) {
  auto page = [](int n, char fill) {
    Bytes b(4096, fill);
    if (n == 0) b.replace(0, 8, xb::ebc("IEWPLMH "));
    return b;
  };
  xb::Pds p{.recfm = 0xC0, .lrecl = 0, .blksize = 6400, .pdse = 2};
  p.members = {{.name = "PROG", .records = {page(0, '\x40'), page(1, '\x0A'), page(2, '\xF1')},
                .aliases = {"PROGALT"}},
               {.name = "TINY", .records = {page(0, '\x00')}}};
  const std::string prog = page(0, '\x40') + page(1, '\x0A') + page(2, '\xF1');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-tran", "+rdw", "-seq", "-trim"}}) {
    Bytes xmi = xb::transmission(p);
    RunResult r = runxmi(xmi, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Dsorg PO recfm U blksize 6400 lrecl 0\nUnloaded from a PDSE of program objects\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(kTable + row("prog.txt", 3 * 4096, 3, " ? no ISPF statistics") +
                         row("progalt.txt", 3 * 4096, 3, " ? no ISPF statistics") +
                         row("tiny.txt", 4096, 1, " ? no ISPF statistics")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Wrote 3 files, 28672 bytes, 7 records\nDone\n"), std::string::npos);
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{
                           {"prog.txt", prog}, {"progalt.txt", prog}, {"tiny.txt", page(0, '\x00')}}));
  }
}

// Other first bytes of the eyecatcher are still refused.
TEST(Pdse, OnlyThePdseFlagBytesPassTheEyecatcher) {
  for (const char* eye : {"\x02\xCA\x6D\x0F", "\x10\xCA\x6D\x0F", "\x21\xCA\x6D\x0F", "\x01\xCA\x6D\x0E"}) {
    xb::Pds p{.eyecatcher = Bytes(eye, 4), .pdse = 1};
    p.members = {{.name = "ONE", .records = ebcs({"1ST"})}};
    RunResult r = runxmi(xb::transmission(p), {"-xmisum", "-dsattr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Fatal error; procdata could not verify IEBCOPY PDS eyecatcher\n", 0), 0u) << r.out;
    EXPECT_TRUE(r.files.empty());
  }
}

// A PDSE cut in the middle of a member's data: the members before it are
// whole, the member being cut keeps what came, its row says it is cut
// short, and the report says the input is incomplete.
TEST(Pdse, ACutUnloadKeepsTheMembersBeforeTheCut) {
  xb::Pds p{.pdse = 1};
  p.members = {{.name = "ONE", .records = ebcs({"1ST"}), .ispf = xb::Ispf{}},
               {.name = "TWO", .records = ebcs({"2ND", "3RD", "4TH"}), .ispf = xb::Ispf{}}};
  p.recsperblock = 2;
  Bytes whole = xb::transmission(p);
  // Cut inside the count field of TWO's second block.
  size_t at = whole.find(xb::ebcpad("4TH", 80));
  ASSERT_NE(at, std::string::npos);
  RunResult r = runxmi(xb::cut(whole, at - 5), kTableOnly);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, kTable.size()), kTable);
  EXPECT_NE(r.out.find(row("one.txt", 5, 1, " OK") + row("two.txt", 10, 2, " cut short")),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Warning - the input ends inside a record; the transmission is incomplete\n"),
            std::string::npos);
  EXPECT_EQ(r.files.at("one.txt"), "1ST\r\n");
}

}  // namespace

namespace {

std::string ttrtext(uint32_t ttr) {
  char b[8];
  snprintf(b, sizeof b, "%06X", ttr);
  return b;
}

std::string damagedline(uint32_t ttr) {
  return "Warning - a record of TTR " + ttrtext(ttr) +
         " does not match its count field; the member may be damaged\n";
}

}  // namespace

// A record that is not 12 + KL + DL bytes long is damage: the bytes present
// are used as ever, and the report says so once for each TTR, after the
// other PDSE warnings, in the order met (status 1): a DL that says more than
// the record holds, one that says less, a record ended early by a control
// segment, and data of a TTR no member has (then both warnings). A program
// object's page that is not whole is damage too.
TEST(Pdse, RecordsUnlikeTheirCountFields) {
  xb::Pds p{.pdse = 1};
  p.members = {{.name = "AAA", .records = {}, .ispf = xb::Ispf{.cur = 1}},
               {.name = "BBB", .records = {}, .ispf = xb::Ispf{.cur = 2}},
               {.name = "CCC", .records = {}, .ispf = xb::Ispf{.cur = 1}}};
  const std::vector<uint32_t> t = xb::memberttrs(p);
  std::vector<Bytes> recs = xb::pdserecords(p);
  std::vector<Bytes> body(recs.begin(), recs.begin() + 2);  // the X'08' record and X'88'
  auto data = [&](uint32_t ttr, int dl, const std::string& text, size_t len) {
    return xb::pdsecount(0x00, ttr, 0, dl) + xb::ebcpad(text, len);
  };
  auto end = [](uint32_t ttr) { return xb::pdsecount(0x80, ttr, 0, 0); };
  for (const Bytes& b : {data(t[0], 80, "A SHORT", 70), data(t[0], 80, "A AGAIN", 70), end(t[0]),
                         data(t[1], 80, "B LONG", 90), data(t[1], 80, "B WHOLE", 80), end(t[1]),
                         data(0x7777, 80, "STRAY", 60), xb::pdsecount(0x66, 0, 0, 0),
                         xb::pdsecount(0x84, t[1], 0, 0) + "x"})
    body.push_back(b);
  std::vector<Bytes> u = pdseunload(p, body);
  xb::Xmit x = xb::head(p, u);
  for (const Bytes& r : u) x.data(r);
  // CCC's one record, cut short by the control record that follows.
  const Bytes c = data(t[2], 80, "C CUT", 80);
  x.segment(2 + 40, xb::SEGFIRST, c.substr(0, 40));
  x.control(xb::inmr06());
  RunResult r = runxmi(x.bytes, kTableOnly);
  EXPECT_EQ(r.status, 1);
  const std::string blanks(10, ' ');
  EXPECT_EQ(r.out, kTable + row("aaa.txt", 18, 2, " error; ISPF statistics records: 1") +
                       row("bbb.txt", 17, 2, " OK") + row("ccc.txt", 7, 1, " OK") +
                       report(x.bytes.size(), 70 + 70 + 80 + 80 + 60 + 28, 3, 42, 5,
                              "Warning - data of TTR 007777 belongs to no member; not written\n"
                              "Warning - unknown PDSE record type X'66' stepped over\n" +
                                  damagedline(t[0]) + damagedline(t[1]) + damagedline(0x7777) +
                                  damagedline(t[2]) +
                                  "Warning - 1 PDS member(s) appear to have wrong number of records\n"));
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"aaa.txt", "A SHORT\r\nA AGAIN\r\n"},
                                                         {"bbb.txt", "B LONG\r\nB WHOLE\r\n"},
                                                         {"ccc.txt", "C CUT\r\n"}}));

  // Program objects: a page of 4000 bytes.
  xb::Pds po{.recfm = 0xC0, .lrecl = 0, .blksize = 6400, .pdse = 2};
  po.members = {{.name = "PROG", .records = {Bytes(4096, '\x01'), Bytes(4000, '\x02')}}};
  RunResult pr = runxmi(xb::transmission(po), kTableOnly);
  EXPECT_EQ(pr.status, 1);
  EXPECT_NE(pr.out.find(row("prog.txt", 8096, 2, " ? no ISPF statistics")), std::string::npos) << pr.out;
  EXPECT_NE(pr.out.find(damagedline(xb::memberttrs(po)[0]) + "Done\n"), std::string::npos) << pr.out;
}

// A program object is written as its bytes whatever came before it: after a
// library of load modules whose data ran on beyond its directory (a member
// of no entry, read as text and not written), PROGA's page is its file
// byte for byte, in the command as in the library.
TEST(Pdse, AProgramObjectAfterALibraryIsItsBytes) {
  xb::Pds load{.dsn = "USER.LOAD", .recfm = 0xC0, .lrecl = 0, .blksize = 6144};
  xb::Pds stray = load;
  stray.members = {{.name = "GONE", .records = {xb::ebc("LOAD TEXT")}}};
  std::vector<Bytes> first = xb::unloadrecords(load);
  for (const Bytes& r : xb::datarecords(stray)) first.push_back(r);
  xb::Pds po{.dsn = "USER.PROGS", .recfm = 0xC0, .lrecl = 0, .blksize = 6400, .pdse = 2};
  const Bytes page(200, '\xC1');
  po.members = {{.name = "PROGA", .records = {page}}};
  xb::Xmit x;
  x.control(xb::inmr01(xb::Opts{.numfiles = 2}));
  x.control(xb::inmr02(load, 1));
  x.control(xb::inmr02copy(1, 1000, 32756, 3120, 0x4802));
  x.control(xb::inmr02(po, 2));
  x.control(xb::inmr02copy(2, 1000, 32756, 3120, 0x4802));
  x.control(xb::inmr03(1000));
  for (const Bytes& r : first) x.data(r);
  x.control(xb::inmr03(1000));
  for (const Bytes& r : xb::unloadrecords(po)) x.data(r);
  x.control(xb::inmr06());
  RunResult r = runxmi(x.bytes, kTableOnly);
  EXPECT_EQ(r.status, 1);  // the member beyond the directory
  EXPECT_NE(r.out.find(kTable + kTable + row("proga.txt", 200, 1, " ? no ISPF statistics")), std::string::npos)
      << r.out;
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"proga.txt", page}}));
  auto t = porlanx::open(x.bytes.data(), x.bytes.size());
  ASSERT_TRUE(t) << t.error;
  auto m = t->member("PROGA");
  ASSERT_TRUE(m) << m.error;
  EXPECT_EQ((*m)->size, 200);
  EXPECT_EQ(*(*m)->bytes(), page);
}
