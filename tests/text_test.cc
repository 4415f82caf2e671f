// Text as Linux and macOS users want it: LF line ends, UTF-8, the built-in
// code pages, names in the members' own case, file times from the ISPF
// statistics, and PORLANX_OPTIONS.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "support/runner.h"
#include "support/xmitbuild.h"

namespace {

namespace fs = std::filesystem;
using xb::Bytes;
using xb::ebcs;
using Files = std::map<std::string, std::string>;

const std::vector<std::string> quiet = {"-halt", "-xmisum", "-dsattr", "-dir"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A library of a plain member and one whose records hold X'4A', X'5F' and
// X'B0', which the map gives ISO 8859-1's cent, not and degree signs.
xb::Pds national() {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HELLO WORLD", "  SECOND LINE"}), .ispf = xb::Ispf{.cur = 2}},
               {.name = "NATL",
                .records = {xb::ebc("PRICE ") + Bytes("\x4A") + xb::ebc("5"),
                            Bytes("\x5F\xB0") + xb::ebc(" END")},
                .ispf = xb::Ispf{.cur = 2}}};
  return p;
}
const std::string natmap = "4A A2\n5F AC\nB0 B0\n";

// The written-files row of a file.
std::string row(const std::string& name, long long bytes, long long recs) {
  char line[200];
  snprintf(line, sizeof line, "%-12s %10lld %10lld", name.c_str(), bytes, recs);
  return line;
}

TEST(TextOptions, LineEndsAndUtf8ByteForByte) {
  const Bytes xmi = xb::transmission(national());
  struct Case {
    std::vector<std::string> args;
    std::string hello, natl;
  };
  const std::string cent = "\xC2\xA2", no = "\xC2\xAC", degree = "\xC2\xB0";
  const Case cases[] = {
      {{}, "HELLO WORLD\r\n  SECOND LINE\r\n", "PRICE \xA2" "5\r\n\xAC\xB0 END\r\n"},
      {{"--lf"}, "HELLO WORLD\n  SECOND LINE\n", "PRICE \xA2" "5\n\xAC\xB0 END\n"},
      {{"--utf8"}, "HELLO WORLD\r\n  SECOND LINE\r\n", "PRICE " + cent + "5\r\n" + no + degree + " END\r\n"},
      {{"--lf", "--utf8"}, "HELLO WORLD\n  SECOND LINE\n", "PRICE " + cent + "5\n" + no + degree + " END\n"},
      // The RDW gives the record's length as written.
      {{"--utf8", "+rdw"}, std::string("\x00\x0F\x00\x00", 4) + "HELLO WORLD\r\n" +
                               std::string("\x00\x11\x00\x00", 4) + "  SECOND LINE\r\n",
       std::string("\x00\x0D\x00\x00", 4) + "PRICE " + cent + "5\r\n" + std::string("\x00\x0C\x00\x00", 4) + no +
           degree + " END\r\n"},
      // Untranslated records keep their bytes (the EBCDIC blanks too); only
      // the line end follows --lf.
      {{"-tran", "--lf", "--utf8"},
       xb::ebcpad("HELLO WORLD", 80) + "\n" + xb::ebcpad("  SECOND LINE", 80) + "\n",
       (xb::ebc("PRICE ") + "\x4A" + xb::ebcpad("5", 73)) + "\n" + "\x5F\xB0" + xb::ebcpad(" END", 78) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = runporlanx(runspec(with(quiet, c.args), {{"OS390.XMI", xmi}, {"PORLANX.MAP", natmap}}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.files, (Files{{"hello.txt", c.hello}, {"natl.txt", c.natl}}));
    // The rows count the bytes written, the RDWs left out.
    const long long rdws = c.args.size() > 1 && c.args[1] == "+rdw" ? 8 : 0;
    const long long hello = static_cast<long long>(c.hello.size()) - rdws;
    const long long natl = static_cast<long long>(c.natl.size()) - rdws;
    EXPECT_NE(r.out.find(row("hello.txt", hello, 2) + " OK\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(row("natl.txt", natl, 2) + " OK\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Wrote 2 files, " + std::to_string(hello + natl) + " bytes"), std::string::npos);
  }
  // --raw and the console report do not change with --utf8.
  RunResult raw = runporlanx(runspec(with(quiet, {"--raw"}), {{"OS390.XMI", xmi}, {"PORLANX.MAP", natmap}}));
  RunResult rawutf = runporlanx(
      runspec(with(quiet, {"--raw", "--utf8", "--lf"}), {{"OS390.XMI", xmi}, {"PORLANX.MAP", natmap}}));
  EXPECT_EQ(raw.files, rawutf.files);
  EXPECT_EQ(raw.out, rawutf.out);
}

// The members of the example library with --lf: the default files with LF
// for CR LF, each row one byte less a record; with --utf8 as well nothing
// else changes, since the default table gives no byte above X'7F'.
TEST(TextOptions, ExampleLibraryWithLf) {
  const std::string example = readfile(PORLANX_SOURCE_DIR "/examples/EXAMPLE.XMI");
  ASSERT_FALSE(example.empty());
  RunResult crlf = runxmi(example, {"-halt"});
  ASSERT_EQ(crlf.status, 0);
  Files want;
  for (auto& [name, data] : crlf.files) {
    std::string d;
    for (size_t i = 0; i < data.size(); i++)
      if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) d += data[i];
    want[name] = d;
  }
  for (auto args : {std::vector<std::string>{"-halt", "--lf"}, {"-halt", "--lf", "--utf8"}}) {
    RunResult lf = runxmi(example, args);
    EXPECT_EQ(lf.status, 0);
    EXPECT_EQ(lf.files, want);
    EXPECT_NE(lf.out.find(row("asmjob.txt", 549 - 13, 13) + " OK\n"), std::string::npos) << lf.out;
    EXPECT_NE(lf.out.find("Wrote 4 files, " + std::to_string(1980 - 54) + " bytes, 54 records"), std::string::npos);
  }
  // The JSON report follows the options: the names and the bytes written.
  RunResult doc = runxmi(example, {"--json", "--lf", "--upper"});
  EXPECT_NE(doc.out.find("\"file\": \"ASMJOB.TXT\", \"bytes\": 536, \"records\": 13"), std::string::npos) << doc.out;
}

// An LF the map gives inside a record stays one under --lf; a zero byte
// still ends the record's text.
TEST(TextOptions, LfInsideARecord) {
  xb::Pds p;
  p.members = {{.name = "M", .records = {xb::ebc("A") + Bytes("\x25") + xb::ebc("B"), xb::ebc("C") + Bytes(1, '\0') + xb::ebc("D")}}};
  const Bytes xmi = xb::transmission(p);
  const Files files = {{"OS390.XMI", xmi}, {"PORLANX.MAP", "25 0A\n00 00\n"}};
  RunResult crlf = runporlanx(runspec(quiet, files));
  EXPECT_EQ(crlf.files.at("m.txt"), "A\r\nB\r\nC\r\n");
  RunResult lf = runporlanx(runspec(with(quiet, {"--lf"}), files));
  EXPECT_EQ(lf.files.at("m.txt"), "A\nB\nC\n");
  EXPECT_NE(lf.out.find(row("m.txt", 6, 2)), std::string::npos) << lf.out;
}

// Sequential datasets and V records follow --lf and --utf8 too.
TEST(TextOptions, SequentialAndVariable) {
  xb::Seq s;
  s.records = {xb::ebc("ONE ") + Bytes("\x4A"), xb::ebc("TWO")};
  RunResult seq = runporlanx(runspec(with(quiet, {"--lf", "--utf8"}),
                                     {{"OS390.XMI", xb::transmission({xb::File{.seq = s}})}, {"PORLANX.MAP", natmap}}));
  EXPECT_EQ(seq.files, (Files{{"user.test.data.txt", "ONE \xC2\xA2\nTWO\n"}}));
  xb::Pds v = national();
  v.recfm = 0x50;
  v.lrecl = 84;
  v.blksize = 800;
  RunResult vb = runporlanx(runspec(with(quiet, {"--lf", "--utf8"}), {{"OS390.XMI", xb::transmission(v)}, {"PORLANX.MAP", natmap}}));
  EXPECT_EQ(vb.files.at("natl.txt"), "PRICE \xC2\xA2" "5\n\xC2\xAC\xC2\xB0 END\n");
}

// +rdw with --utf8: a record whose UTF-8 form is longer than an RDW can
// count (65,531 bytes) is written whole behind X'FFFF0000', and its row
// says so, as an error (status 1, check "record too long"); one of exactly
// 65,531 bytes still fits. Records of a block go in one buffer; records too
// long for one are written one at a time: both ways.
TEST(TextOptions, ARecordTooLongForAnRdw) {
  const Bytes euro = Bytes(21843, '\x9F');  // 65,529 bytes as UTF-8 in code page 1140
  const std::string eu8 = [] {
    std::string t;
    for (int i = 0; i < 21843; i++) t += "\xE2\x82\xAC";
    return t;
  }();
  struct Case {
    const char* what;
    int recfm;
    long lrecl;
    Bytes record;
    std::string text;  // the record as UTF-8
    bool fits;
  } cases[] = {
      {"exactly 65,531 bytes", 0x50, 32756, euro + xb::ebc("AB"), eu8 + "AB", true},
      {"one more", 0x50, 32756, euro + xb::ebc("ABC"), eu8 + "ABC", false},
      {"one at a time", 0x80, 44000, euro + xb::ebc(std::string(44000 - 21843, 'A')),
       eu8 + std::string(44000 - 21843, 'A'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xb::Seq s{.dsn = "USER.WIDE", .recfm = c.recfm, .lrecl = static_cast<int>(c.lrecl), .blksize = 32760};
    s.records = {c.record, xb::ebc("NEXT")};
    const Bytes xmi = xb::transmission({xb::File{.seq = s}});
    RunResult r = runxmi(xmi, with(quiet, {"+rdw", "--utf8", "--codepage=1140"}));
    const long n = static_cast<long>(c.text.size());
    const std::string rdw = c.fits ? std::string{static_cast<char>((n + 4) >> 8), static_cast<char>((n + 4) & 0xFF),
                                                 0, 0}
                                   : std::string("\xFF\xFF\x00\x00", 4);
    const std::string next = std::string("\x00\x08\x00\x00", 4) + "NEXT\r\n";
    EXPECT_EQ(r.files, (Files{{"user.wide.txt", rdw + c.text + "\r\n" + next}}));
    const std::string line = row("user.wide.txt", n + 2 + 6, 2);
    EXPECT_NE(r.out.find(line + (c.fits ? " ? no ISPF statistics\n" : " error; record too long for an RDW\n")),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, c.fits ? 0 : 1);
    RunResult json = runxmi(xmi, {"--json", "+rdw", "--utf8", "--codepage=1140"});
    EXPECT_NE(json.out.find(std::string("\"check\": \"") + (c.fits ? "no statistics" : "record too long") + "\""),
              std::string::npos)
        << json.out;
  }
}

// Every code as a record's byte, through --codepage and through the
// code page's map file: the same files, with and without --utf8 (but for
// the euro sign).
TEST(TextOptions, CodepagesEqualTheirMapFiles) {
  Bytes all;
  for (int c = 0x41; c < 0x100; c++) all += static_cast<char>(c);  // the controls give blanks anyway
  xb::Pds p;
  p.lrecl = 256;
  p.blksize = 2560;
  p.members = {{.name = "ALL", .records = {Bytes("\xC1") + all + xb::ebc("Z")}}};
  const Bytes xmi = xb::transmission(p);
  for (const char* cp : {"037", "273", "285", "297", "500", "1047", "1140", "1141", "1142", "1143", "1144", "1145",
                         "1146", "1147", "1148"}) {
    SCOPED_TRACE(cp);
    const std::string map = readfile(std::string(PORLANX_SOURCE_DIR "/maps/latin1/cp") + cp + ".map");
    ASSERT_FALSE(map.empty());
    RunResult bymap = runporlanx(runspec({"-halt", "+seq", "--lf"}, {{"OS390.XMI", xmi}, {"PORLANX.MAP", map}}));
    RunResult built = runporlanx(runspec({"-halt", "+seq", "--lf", std::string("--codepage=") + cp}, {{"OS390.XMI", xmi}}));
    ASSERT_EQ(bymap.status, 0);
    EXPECT_EQ(built.status, 0);
    EXPECT_EQ(built.files, bymap.files);
    RunResult utfmap = runporlanx(runspec({"-halt", "+seq", "--utf8"}, {{"OS390.XMI", xmi}, {"PORLANX.MAP", map}}));
    RunResult utfbuilt = runporlanx(runspec({"-halt", "+seq", "--utf8", "--codepage", cp}, {{"OS390.XMI", xmi}}));
    const std::string& a = utfmap.files.at("all.txt");
    std::string b = utfbuilt.files.at("all.txt");
    const int n = atoi(cp);
    if (n >= 1140) {
      // The euro's code gives the blank by the map file, U+20AC built in.
      const size_t at = b.find("\xE2\x82\xAC");
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(b.find("\xE2\x82\xAC", at + 1), std::string::npos);
      b.replace(at, 3, " ");  // where the map's run has the blank
    }
    EXPECT_EQ(b, a);
  }
}

TEST(TextOptions, CodepageWithMapFileAndErrors) {
  xb::Pds p;
  p.members = {{.name = "M", .records = {xb::ebc("X") + Bytes("\x4A\x9F\xC1")}}};
  const Bytes xmi = xb::transmission(p);
  // The map changes single entries of the code page's table.
  RunResult r = runporlanx(runspec(with(quiet, {"--codepage=1140"}), {{"OS390.XMI", xmi}, {"PORLANX.MAP", "C1 61\n"}}));
  EXPECT_EQ(r.files.at("m.txt"), "X\xA2 a\r\n");
  RunResult u = runporlanx(runspec(with(quiet, {"--codepage=1140", "--utf8"}), {{"OS390.XMI", xmi}}));
  EXPECT_EQ(u.files.at("m.txt"), "X\xC2\xA2\xE2\x82\xAC" "A\r\n");
  // The euro sign at a record's end is no blank to trim; in names and the
  // listing it is the blank the table gives.
  xb::Pds q;
  q.members = {{.name = "E", .records = {xb::ebc("5") + Bytes("\x9F")}}};
  RunResult e = runporlanx(runspec({"-halt", "+list", "--codepage=1140", "--utf8", "--lf"}, {{"OS390.XMI", xb::transmission(q)}}));
  EXPECT_EQ(e.files.at("e.txt"), "5\xE2\x82\xAC\n");
  EXPECT_NE(e.out.find("\n5 \n"), std::string::npos) << e.out;
  for (const char* bad : {"--codepage=999", "--codepage=", "--codepage=1047x", "--codepage=819"}) {
    RunResult o = runxmi(xmi, {"-halt", bad});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out.rfind(std::string("Option error: ") + bad + "\n", 0), 0u) << o.out;
  }
}

// --upper: the names as the directory holds them, the extension in upper
// case, and every rule of the names applied to them.
TEST(TextOptions, UpperNames) {
  xb::Pds p;
  p.members = {{.name = "ASMJOB", .records = ebcs({"A"})},
               {.name = "Mixed", .records = ebcs({"B"})},
               {.name = "A/B", .records = ebcs({"C"}), .aliases = {"A:C"}}};
  RunResult r = runporlanx(runspec(with(quiet, {"--upper"}), {{"OS390.XMI", xb::transmission(p)}}));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.files, (Files{{"ASMJOB.TXT", "A\r\n"}, {"Mixed.TXT", "B\r\n"}, {"A_B.TXT", "C\r\n"}, {"A_C.TXT", "C\r\n"}}));
  EXPECT_NE(r.out.find(row("ASMJOB.TXT", 3, 1)), std::string::npos);
  // The listing keeps the names as they are.
  RunResult listed = runporlanx(runspec({"-halt", "--upper", "-xmisum"}, {{"OS390.XMI", xb::transmission(p)}}));
  EXPECT_NE(listed.out.find("\nMixed    0"), std::string::npos) << listed.out;
  // The extension given, a sequential dataset's name, and a device name.
  xb::Seq s;
  s.dsn = "USER.SEQ.DATA";
  s.records = ebcs({"S"});
  RunResult seq = runporlanx(runspec(with(quiet, {"--upper", "--ext", "asm"}),
                                     {{"OS390.XMI", xb::transmission({xb::File{.seq = s}})}}));
  EXPECT_EQ(seq.files, (Files{{"USER.SEQ.DATA.ASM", "S\r\n"}}));
  xb::Pds d;
  d.members = {{.name = "CON", .records = ebcs({"D"})}};
  RunResult dev = runporlanx(runspec(with(quiet, {"--upper"}), {{"OS390.XMI", xb::transmission(d)}}));
  EXPECT_EQ(dev.files, (Files{{onwindows ? "_CON.TXT" : "CON.TXT", "D\r\n"}}));
  // Two names that differ only in case clash where the folder ignores case.
  xb::Pds c;
  c.members = {{.name = "abc", .records = ebcs({"LOW"})}, {.name = "ABC", .records = ebcs({"UP"})}};
  RunResult clash = runporlanx(runspec(with(quiet, {"--upper"}), {{"OS390.XMI", xb::transmission(c)}}));
  if (onwindows) {
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(clash.files.size(), 1u);
  } else {
    EXPECT_EQ(clash.files, (Files{{"abc.TXT", "LOW\r\n"}, {"ABC.TXT", "UP\r\n"}}));
  }
}

// The modification time of a file, in seconds since the epoch.
long long mtimeof(const fs::path& p) {
  struct stat st;
  if (stat(p.string().c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtime);
}

void settz(const char* tz) {
#ifdef _WIN32
  _putenv_s("TZ", tz ? tz : "");
  _tzset();
#else
  if (tz)
    setenv("TZ", tz, 1);
  else
    unsetenv("TZ");
  tzset();
#endif
}

// Times read as local time, here UTC.
struct Utc {
  std::string old;
  bool had = false;
  Utc() {
    if (const char* tz = getenv("TZ")) {
      old = tz;
      had = true;
    }
    settz("UTC0");
  }
  ~Utc() { settz(had ? old.c_str() : nullptr); }
};

TEST(FileTimes, FromTheStatistics) {
  Utc utc;
  xb::Pds p;
  auto stats = [](int year, int day, int hh, int mm, int ss, bool extended = false) {
    return xb::Ispf{.unused = ss, .myear = year, .mday = day, .hh = hh, .mm = mm, .cur = 1, .extended = extended};
  };
  p.members = {
      {.name = "SHORT", .records = ebcs({"A"}), .ispf = stats(2024, 74, 0x10, 0x15, 0x45), .aliases = {"SHORTAL"}},
      {.name = "LONG", .records = ebcs({"B"}), .ispf = stats(1999, 365, 0x23, 0x59, 0x59, true)},
      {.name = "NONE", .records = ebcs({"C"})},
      {.name = "DAY0", .records = ebcs({"D"}), .ispf = stats(2024, 0, 0x10, 0x00, 0x00)},
      {.name = "DAY366", .records = ebcs({"E"}), .ispf = stats(2023, 366, 0x10, 0x00, 0x00)},
      {.name = "HOUR24", .records = ebcs({"F"}), .ispf = stats(2023, 1, 0x24, 0x00, 0x00)},
      {.name = "MIN60", .records = ebcs({"G"}), .ispf = stats(2023, 1, 0x10, 0x60, 0x00)},
      {.name = "SEC1A", .records = ebcs({"H"}), .ispf = stats(2023, 1, 0x10, 0x00, 0x1A)},
  };
  const Bytes xmi = xb::transmission(p);
  const long long before = static_cast<long long>(time(nullptr));
  std::map<std::string, long long> times;
  RunSpec s = runspec(quiet, {{"OS390.XMI", xmi}});
  s.atend = [&] {
    for (auto& e : fs::directory_iterator(fs::current_path())) times[e.path().filename().string()] = mtimeof(e.path());
  };
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(times["short.txt"], 1710411345);  // 2024-03-14 10:15:45
  EXPECT_EQ(times["shortal.txt"], 1710411345);
  EXPECT_EQ(times["long.txt"], 946684799);    // 1999-12-31 23:59:59
  for (const char* kept : {"none.txt", "day0.txt", "day366.txt", "hour24.txt", "min60.txt", "sec1a.txt"}) {
    SCOPED_TRACE(kept);
    EXPECT_GE(times[kept], before - 2);
  }
  // -m, --touch: every file the time it was written; a sequential dataset's
  // always.
  for (const char* touch : {"-m", "--touch"}) {
    times.clear();
    RunSpec t = runspec(with(quiet, {touch}), {{"OS390.XMI", xmi}});
    t.atend = s.atend;
    runporlanx(t);
    EXPECT_GE(times["short.txt"], before - 2);
    EXPECT_GE(times["long.txt"], before - 2);
  }
  // A sequential dataset's file keeps the time it was written.
  xb::Seq q;
  q.records = ebcs({"S"});
  times.clear();
  RunSpec t = runspec(quiet, {{"OS390.XMI", xb::transmission({xb::File{.seq = q}})}});
  t.atend = s.atend;
  runporlanx(t);
  EXPECT_GE(times["user.test.data.txt"], before - 2);
}

// Every time of 1901-12-14 to 2099-12-31 is set, past 2038 and the second
// before 1970 too (where the folder holds times before 1970); an earlier one
// leaves the time the file was written.
TEST(FileTimes, EveryYearTheStatisticsHold) {
  Utc utc;
  auto stats = [](int year, int day, int hh, int mm, int ss) {
    return xb::Ispf{.unused = ss, .myear = year, .mday = day, .hh = hh, .mm = mm, .cur = 1};
  };
  struct Case {
    const char* name;
    xb::Ispf ispf;
    long long want;
    bool kept = false;  // the time it was written
  };
  const Case cases[] = {
      {"y2038", stats(2038, 19, 0x03, 0x14, 0x08), 2147483648LL},  // 2038-01-19 03:14:08
      {"y2050", stats(2050, 100, 0x12, 0x30, 0x00), 2533206600LL},
      {"y2099", stats(2099, 365, 0x23, 0x59, 0x59), 4102444799LL},
      {"y1970", stats(1970, 1, 0x00, 0x00, 0x00), 0},
      {"y1969", stats(1969, 365, 0x23, 0x59, 0x59), -1},
      {"y1901", stats(1901, 348, 0x00, 0x00, 0x00), -2147472000LL},  // 1901-12-14 00:00:00
      {"y1900", stats(1901, 347, 0x23, 0x59, 0x59), 0, true},
  };
  xb::Pds p;
  for (const Case& c : cases) p.members.push_back({.name = c.name, .records = ebcs({"A"}), .ispf = c.ispf});
  const long long before = static_cast<long long>(time(nullptr));
  std::map<std::string, long long> times;
  bool early = false;  // the folder and stat hold times before 1970
  RunSpec s = runspec(quiet, {{"OS390.XMI", xb::transmission(p)}});
  s.atend = [&] {
    for (auto& e : fs::directory_iterator(fs::current_path())) times[e.path().filename().string()] = mtimeof(e.path());
#ifndef _WIN32
    struct timespec ts[2] = {{-2147472000LL, 0}, {-2147472000LL, 0}};
    early = utimensat(AT_FDCWD, "y1900.txt", ts, 0) == 0 && mtimeof("y1900.txt") == -2147472000LL;
#endif
  };
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long long got = times[std::string(c.name) + ".txt"];
    if (c.kept) {
      EXPECT_GE(got, before - 2);
    } else if (c.want >= 0 || early) {
      EXPECT_EQ(got, c.want);
    }
  }
}

// An alias whose own statistics differ, listed before its member: both
// files take the member's time.
TEST(FileTimes, AnAliasTakesItsMembersTime) {
  Utc utc;
  xb::Pds p;
  const xb::Ispf member{.unused = 0x45, .myear = 2024, .mday = 74, .hh = 0x10, .mm = 0x15, .cur = 1};
  const xb::Ispf alias{.myear = 2001, .mday = 100, .hh = 0x08, .mm = 0x00, .cur = 1};
  p.members = {{.name = "ZZZ", .records = ebcs({"Z"}), .ispf = member}};
  std::vector<Bytes> u = xb::unloadrecords(p);
  const uint32_t ttr = xb::memberttrs(p).at(0);
  u.at(2) = xb::dirrecord({xb::dirblock({xb::direntry({"AAA", ttr, xb::ispfdata(alias), true}),
                                        xb::direntry({"ZZZ", ttr, xb::ispfdata(member)}), xb::endentry()})});
  xb::Xmit x = xb::head(p, u);
  for (const Bytes& r : u) x.data(r);
  x.control(xb::inmr06());
  std::map<std::string, long long> times;
  RunSpec s = runspec(quiet, {{"OS390.XMI", x.bytes}});
  s.atend = [&] {
    for (auto& e : fs::directory_iterator(fs::current_path())) times[e.path().filename().string()] = mtimeof(e.path());
  };
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(times["aaa.txt"], 1710411345);  // 2024-03-14 10:15:45
  EXPECT_EQ(times["zzz.txt"], 1710411345);
}

TEST(EnvOptions, WordsBeforeTheArguments) {
  const Bytes xmi = xb::transmission(national());
  auto run = [&](const std::string& env, std::vector<std::string> args) {
    RunSpec s = runspec(args, {{"OS390.XMI", xmi}, {"PORLANX.MAP", natmap}});
    s.atstart = [env](::Run& r) { r.envoptions = env; };
    return runporlanx(s);
  };
  RunResult good = run("  --lf\t--utf8  --codepage=1047 ", quiet);
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_EQ(good.files.at("hello.txt"), "HELLO WORLD\n  SECOND LINE\n");
  EXPECT_EQ(good.files.at("natl.txt"), "PRICE \xC2\xA2" "5\n\xC2\xAC\xC2\xB0 END\n");
  // The command line comes after, and its options win.
  RunResult later = run("+seq -tran", with(quiet, {"+tran"}));
  EXPECT_EQ(later.files.at("hello.txt"), "HELLO WORLD\r\n  SECOND LINE\r\n");
  struct Bad {
    std::string env, word;
  };
  for (const Bad& b : {Bad{"--lf --bogus", "--bogus"}, Bad{"-C", "-C"}, Bad{"OS390.XMI", "OS390.XMI"},
                       Bad{"--codepage=12", "--codepage=12"}}) {
    SCOPED_TRACE(b.env);
    RunResult bad = run(b.env, {"-halt"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out.rfind("Option error: " + b.word + " (in PORLANX_OPTIONS)\n", 0), 0u) << bad.out;
    EXPECT_TRUE(bad.files.empty());
  }
  // A bad word of the command line says nothing of the variable.
  RunResult cmd = run("--lf", {"-halt", "--bogus"});
  EXPECT_EQ(cmd.out.rfind("Option error: --bogus\n", 0), 0u) << cmd.out;
}

}  // namespace
