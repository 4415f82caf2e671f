// The map file PORLANX.MAP: its line format, conditional lines, errors and
// the text-stream rules, read by tranmap directly and in whole runs; and the
// ready code-page maps shipped in maps/, checked against iconv.
#include <gtest/gtest.h>
#if __has_include(<iconv.h>)
#include <iconv.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/common.h"
#include "support/runner.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A fresh temporary directory that is the current directory while it lives.
struct TempDir {
  // Taken before the constructor's body runs, so it holds the directory the test started in; the
  // destructor needs it to get back.
  fs::path old = fs::current_path();
  fs::path dir;
  TempDir() {
    dir = maketempdir("porlanx-map");
    fs::current_path(dir);
  }
  // The directory is left before it is deleted: Windows does not remove a directory that is still
  // a process's current one.
  ~TempDir() {
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

// Binary mode and an explicit size keep the bytes as given: CR LF stays two bytes, and a NUL at
// the front of a map does not cut it short.
void writefile(const std::string& name, const std::string& data) {
  std::ofstream f(name, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A line that sets a code to the value it already has, as C1 41 does, leaves no entry in changed;
// only out and table show it.
struct MapResult {
  std::string out;
  int fatal = 0;
  std::map<int, int> changed;  // EBCDIC code -> ASCII code, where not the default
  std::array<unsigned char, 256> table{};
};

// tranmap on r, its output captured; with the map file already in place.
MapResult applymap(Run& r) {
  // The output is read back before the stream is closed. Afterwards r.out still points to the
  // closed stream, so r must not print again.
  FILE* out = scratchfile();
  r.out = out;
  tranmap(r);
  MapResult res;
  res.out = readstream(out);
  fclose(out);
  res.fatal = r.fatal;
  res.table = r.trantab;
  const auto def = deftrantab();
  for (int e = 0; e < 256; e++)
    if (r.trantab[e] != def[e]) res.changed[e] = r.trantab[e];
  return res;
}

// tranmap with contents as PORLANX.MAP and outext as the output extension.
MapResult runmap(const std::string& contents, const char* outext = "TXT") {
  // tranmap looks for PORLANX.MAP in the current directory, so the temporary one must exist and be
  // current before the file is written, and must last until applymap returns.
  TempDir t;
  writefile("PORLANX.MAP", contents);
  auto r = std::make_unique<::Run>();
  // The size limit cuts an extension that is too long for the array and still ends it with a NUL.
  snprintf(r->outext, sizeof r->outext, "%s", outext);
  return applymap(*r);
}

// aschex prints this line itself, right after its own message; the line number that errline
// expects comes only when a map file is being read.
const std::string remainder = "Remainder of translation changes ignored\n";

// The line that ends the messages of a map line in error.
std::string errline(int n) {
  return "The error is in line " + std::to_string(n) + " of PORLANX.MAP\n";
}
const std::string toolong = "Map line longer than 272 characters\n";

TEST(TranMap, Lines) {
  struct Case {
    const char* name;
    std::string map;
    const char* outext;
    std::string out;
    int fatal;
    std::map<int, int> changed;
  };
  // A condition selects its line when the extension begins with it, case counting. Under ASM,
  // "ASM" and "A" match, while "asm" and "ASMX" do not; a blank condition matches any extension.
  // The message shows the extension in use, not the condition, so the C3 line ends in ASM.
  const std::string cond = "C1 61 ASM\nC2 62 asm\nC3 63 A\nC4 64 ASMX\nC5 65 \n";
  const Case cases[] = {
      {"plain", "C1 41\n", "TXT", "EBCDIC c1 = ASCII 41 \n", 0, {}},
      {"two lines, lower case", "5F AC\nad 5b\n", "TXT",
       "EBCDIC 5f = ASCII ac \nEBCDIC ad = ASCII 5b \n", 0, {{0x5F, 0xAC}, {0xAD, 0x5B}}},
      {"separator not looked at", "C1=61\n", "TXT", "EBCDIC c1 = ASCII 61 \n", 0, {{0xC1, 0x61}}},
      {"later line wins", "C1 61\nC1 62\n", "TXT",
       "EBCDIC c1 = ASCII 61 \nEBCDIC c1 = ASCII 62 \n", 0, {{0xC1, 0x62}}},
      {"conditions, ASM", cond, "ASM",
       "EBCDIC c1 = ASCII 61 ASM\nEBCDIC c3 = ASCII 63 ASM\nEBCDIC c5 = ASCII 65 ASM\n", 0,
       {{0xC1, 0x61}, {0xC3, 0x63}, {0xC5, 0x65}}},
      {"conditions, TXT", cond, "TXT", "EBCDIC c5 = ASCII 65 TXT\n", 0, {{0xC5, 0x65}}},
      {"other character after the second field", "C1 61X\nC2 62\n", "TXT",
       "EBCDIC c1 = ASCII 61 \nInvalid hex digit \n\n" + remainder + errline(1), 1, {{0xC1, 0x61}}},
      {"empty line in the middle", "C1 61\n\nC2 62\n", "TXT",
       "EBCDIC c1 = ASCII 61 \nInvalid hex digit \n\n" + remainder + errline(2), 1, {{0xC1, 0x61}}},
      {"empty line at the end", "C1 61\n\n", "TXT",
       "EBCDIC c1 = ASCII 61 \nInvalid hex digit \n\n" + remainder + errline(2), 1, {{0xC1, 0x61}}},
      {"one digit at the end of the file", "C1 4", "TXT", "EBCDIC c1 = ASCII 04 \n", 0,
       {{0xC1, 0x04}}},
      {"one digit before a blank", "1 41\n", "TXT", "Invalid hex digit  \n" + remainder + errline(1), 1, {}},
      {"NUL first", "\0"s "1 41\n", "TXT", "Invalid hex value \n" + remainder + errline(1), 1, {}},
      {"bad second field", "C1 4G\n", "TXT", "Invalid hex digit G\n" + remainder + errline(1), 1, {}},
      // The line of the field in error: 1 + the line ends before its first
      // byte, a CR LF counting once.
      {"error in the third line", "C1 61\nC2 62\nC3 6Z\nC4 64\n", "TXT",
       "EBCDIC c1 = ASCII 61 \nEBCDIC c2 = ASCII 62 \nInvalid hex digit Z\n" + remainder + errline(3), 1,
       {{0xC1, 0x61}, {0xC2, 0x62}}},
      {"error in the third line, CR LF", "C1 61\r\nC2 62\r\nC3 6Z\r\nC4 64\r\n", "TXT",
       "EBCDIC c1 = ASCII 61 \nEBCDIC c2 = ASCII 62 \nInvalid hex digit Z\n" + remainder + errline(3), 1,
       {{0xC1, 0x61}, {0xC2, 0x62}}},
      {"second field after a line-end separator", "C1 61\nBA\n5Z\n", "TXT",
       "EBCDIC c1 = ASCII 61 \nInvalid hex digit Z\n" + remainder + errline(3), 1, {{0xC1, 0x61}}},
      {"cut short before the second field", "C2 62\nC1", "TXT", "EBCDIC c2 = ASCII 62 \n", 0,
       {{0xC2, 0x62}}},
      {"empty file", "", "TXT", "", 0, {}},
      {"CR LF line ends", "C1 61\r\nC2 62 TXT\r\n", "TXT",
       "EBCDIC c1 = ASCII 61 \nEBCDIC c2 = ASCII 62 TXT\n", 0, {{0xC1, 0x61}, {0xC2, 0x62}}},
      {"final Ctrl-Z", "C1 61\r\n\x1A", "TXT", "EBCDIC c1 = ASCII 61 \n", 0, {{0xC1, 0x61}}},
      {"Ctrl-Z not last", "C1 61\n\x1A\n", "TXT",
       "EBCDIC c1 = ASCII 61 \nInvalid hex digit \x1A\n" + remainder + errline(2), 1, {{0xC1, 0x61}}},
      // A line holds 272 characters, its line end counted as one: a condition
      // of 265 and the line end, or of 266 at the end of the file. A longer
      // line stops the reading, its tail never read as a line of its own.
      {"line of 272 characters", "C1 61 " + std::string(265, 'T') + "\nC2 62\n", "TXT",
       "EBCDIC c2 = ASCII 62 \n", 0, {{0xC2, 0x62}}},
      {"line of 272 characters, CR LF", "C1 61 " + std::string(265, 'T') + "\r\nC2 62\r\n", "TXT",
       "EBCDIC c2 = ASCII 62 \n", 0, {{0xC2, 0x62}}},
      {"line of 272 characters ending the file", "C2 62\nC1 61 " + std::string(266, 'T'), "TXT",
       "EBCDIC c2 = ASCII 62 \n", 0, {{0xC2, 0x62}}},
      {"line of 273 characters", "C2 62\nC1 61 " + std::string(266, 'T') + "\nC3 63\n", "TXT",
       "EBCDIC c2 = ASCII 62 \n" + toolong + remainder + errline(2), 1, {{0xC2, 0x62}}},
      {"line of 273 characters, CR LF", "C2 62\r\nC1 61 " + std::string(266, 'T') + "\r\nC3 63\r\n", "TXT",
       "EBCDIC c2 = ASCII 62 \n" + toolong + remainder + errline(2), 1, {{0xC2, 0x62}}},
      {"line of 273 characters ending the file", "C1 61 " + std::string(267, 'T'), "TXT",
       toolong + remainder + errline(1), 1, {}},
      {"long line whose tail is a change", "C1 61 " + std::string(266, 'T') + "C2 62\n", "TXT",
       toolong + remainder + errline(1), 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapResult res = runmap(c.map, c.outext);
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(res.fatal, c.fatal);
    // A case may list a change to the value the default table already has, which MapResult leaves
    // out. Such entries are dropped from a copy, since the loop walks the original while it
    // erases.
    std::map<int, int> changed = c.changed;
    for (auto [e, a] : c.changed)
      if (deftrantab()[e] == a) changed.erase(e);
    EXPECT_EQ(res.changed, changed);
  }
}

// A missing map file is no error: the run goes on with the default table and prints nothing.
TEST(TranMap, NoFileChangesNothing) {
  TempDir t;
  // The :: is needed inside a test body, where plain Run would find the member function of
  // testing::Test.
  auto r = std::make_unique<::Run>();
  MapResult res = applymap(*r);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.fatal, 0);
  EXPECT_TRUE(res.changed.empty());
}

// 256 lies outside the range of a byte, so it can mark an error without hiding a real value. "123"
// is refused for its length before any digit is looked at, and "%s" checks that the text is
// printed as data and not used as a format.
TEST(TranMap, AsChex) {
  struct Case {
    const char* text;
    int value;
    const char* out;
  };
  const Case cases[] = {
      {"41", 0x41, ""},
      {"fF", 0xFF, ""},
      {"7", 7, ""},
      {"", 256, "Invalid hex value \nRemainder of translation changes ignored\n"},
      {"123", 256, "Invalid hex value 123\nRemainder of translation changes ignored\n"},
      {"%s", 256, "Invalid hex digit %\nRemainder of translation changes ignored\n"},
      {"4g", 256, "Invalid hex digit g\nRemainder of translation changes ignored\n"},
      {"x", 256, "Invalid hex digit x\nRemainder of translation changes ignored\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new Run for each case, because an error sets fatal and it would still be set in the next
    // one.
    auto r = std::make_unique<::Run>();
    FILE* out = scratchfile();
    r->out = out;
    EXPECT_EQ(aschex(*r, c.text), c.value);
    EXPECT_EQ(readstream(out), c.out);
    EXPECT_EQ(r->fatal, c.value == 256 ? 1 : 0);
    fclose(out);
  }
}

// The smallest transmission: an INMR01 and an INMR06 control segment
// (length byte, flag X'E0', the record name in EBCDIC), no text units.
const std::string xmi = "\x08\xE0\xC9\xD5\xD4\xD9\xF0\xF1"
                        "\x08\xE0\xC9\xD5\xD4\xD9\xF0\xF6"s;
// 16 bytes are the two segments of 8: the length byte, which counts itself, the flag and six
// characters of name.
const std::string report =
    "\nRead 16 bytes of OS390.XMI\nRead 0 bytes of  data\nWrote 0 files, 0 bytes, 0 records\nDone\n";

TEST(TranMap, WholeRuns) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string map;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"changes, then the run", {}, "C1 61\n", 0, "EBCDIC c1 = ASCII 61 \n" + report},
      {"extension from the command line", {"OS390", "ASM"}, "C1 61 ASM\nC2 62 TXT\n", 0,
       "EBCDIC c1 = ASCII 61 ASM\n" + report},
      {"bad line: nothing read", {}, "C1 61\nC2 6\n", 1,
       "EBCDIC c1 = ASCII 61 \nInvalid hex digit \n\n" + remainder + errline(2) + "Execution terminated\n"},
      {"long line: nothing read", {}, "C1 61\r\nC2 62 " + std::string(300, 'T') + "\r\n", 1,
       "EBCDIC c1 = ASCII 61 \n" + toolong + remainder + errline(2) + "Execution terminated\n"},
      // The table is changed before the first segment is read.
      {"INMR01 no longer recognised", {}, "C9 69\n", 4,
       "EBCDIC c9 = ASCII 69 \nInput file not a TSO TRANSMIT dataset\n"
       "\nRead 8 bytes of OS390.XMI\nRead 0 bytes of  data\nWrote 0 files, 0 bytes, 0 records\n"
       "Done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSpec s;
    // The second argument is the output extension, which is what makes the ASM line apply and the
    // TXT line not.
    s.args = c.args;
    s.files = {{"PORLANX.MAP", c.map}, {"OS390.XMI", xmi}};
    RunResult res = runporlanx(s);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(res.err, "");
    // The map and the input were put there for the run and are not expected among its files; with
    // no member in the transmission, nothing else is written.
    EXPECT_TRUE(res.files.empty());
  }
}

// With +map the table is still printed after an error in the map, between the error's messages and
// the closing line, and includes the changes made up to then.
TEST(TranMap, ErrorWithMapShowsTableSoFar) {
  RunSpec s;
  s.args = {"+map"};
  s.files = {{"PORLANX.MAP", "C1 61\nC2 6\n"}, {"OS390.XMI", xmi}};
  RunResult res = runporlanx(s);
  EXPECT_EQ(res.status, 1);
  const std::string head = "EBCDIC c1 = ASCII 61 \nInvalid hex digit \n\n" + remainder + errline(2) +
                           "EBCDIC to ASCII translation\n";
  // Only the start, one row and the end are compared. In that row the byte after 7b is C1's, 61
  // instead of the default 41.
  ASSERT_EQ(res.out.substr(0, head.size()), head);
  // 16 lines of the table, the one at 00c0 with the change of the first line.
  EXPECT_NE(res.out.find("\n00c0  7b614243 44454647 48492020 20202020 *{aBCDEFGHI      *\n"),
            std::string::npos);
  const std::string tail = "00f0  30313233 34353637 38392020 20202020 *0123456789      *\n"
                           "Execution terminated\n";
  // Without this check a shorter output would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GE(res.out.size(), tail.size());
  EXPECT_EQ(res.out.substr(res.out.size() - tail.size()), tail);
}

// The code-page character of each EBCDIC code, from iconv; empty when
// iconv has no converter for the code page, or the system no iconv.
std::map<int, uint32_t> codepage(const std::string& cp) {
  std::map<int, uint32_t> chars;
#if __has_include(<iconv.h>)
  // UTF-32LE gives four bytes for a character and no byte order mark, so the output buffer holds
  // exactly one character.
  iconv_t cd = iconv_open("UTF-32LE", ("IBM" + cp).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return chars;
  for (int e = 0; e < 256; e++) {
    char in = static_cast<char>(e);
    unsigned char out[4] = {};
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = sizeof out;
    // A call without input puts the converter back in its initial state, so that a code that
    // failed does not affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A code counts only if it converts without error and fills all four bytes; otherwise it is
    // left out of the map. The bytes are joined lowest first, the last one cast so that the shift
    // by 24 is done unsigned.
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 0)
      chars[e] = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
  }
  iconv_close(cd);
#else
  (void)cp;
#endif
  return chars;
}

TEST(ShippedMaps, TranslateAsIconv) {
  if (onwindows) GTEST_SKIP() << "no iconv library, which gives the code pages here, on Windows";
  const char* codepages[] = {"037",  "1047", "500",  "273",  "285",  "297",  "1140", "1141",
                             "1142", "1143", "1144", "1145", "1146", "1147", "1148"};
  const auto def = deftrantab();
  // Counts the map files compared, so that a system without any of the converters reports a skip
  // and not a pass that checked nothing.
  int checked = 0;
  for (const char* cp : codepages) {
    std::map<int, uint32_t> chars = codepage(cp);
    if (chars.empty()) continue;  // no converter on this system
    for (bool latin1 : {false, true}) {
      std::string path = std::string(PORLANX_SOURCE_DIR) + "/maps/" + (latin1 ? "latin1/" : "") +
                         "cp" + cp + ".map";
      SCOPED_TRACE(path);
      std::string map = readfile(path);
      ASSERT_FALSE(map.empty());
      // Lives for one map file only; a failed ASSERT that leaves the test early still runs its
      // destructor and restores the directory.
      TempDir t;
      writefile("PORLANX.MAP", map);
      auto r = std::make_unique<::Run>();
      MapResult res = applymap(*r);
      EXPECT_EQ(res.fatal, 0);
      // One confirmation line per line of the file.
      EXPECT_EQ(std::count(res.out.begin(), res.out.end(), '\n'),
                std::count(map.begin(), map.end(), '\n'));
      for (int e = 0; e < 256; e++) {
        SCOPED_TRACE(e);
        if (e < 0x40) {  // the controls stay as they are
          EXPECT_EQ(res.table[e], def[e]);
          continue;
        }
        // A code that iconv could not convert ends the test here; otherwise the lookup below would
        // insert a 0 for it.
        ASSERT_TRUE(chars.count(e));
        uint32_t u = chars[e];
        // What the target set lacks becomes a blank. The cent sign, U+00A2, is a blank in the
        // plain maps and A2 in the latin1 ones; the euro sign, U+20AC, is a blank in both.
        unsigned want = 0x20;
        if (u >= 0x21 && u <= 0x7E) want = u;
        if (latin1 && u >= 0xA0 && u <= 0xFF) want = u;
        EXPECT_EQ(res.table[e], want);
      }
      checked++;
    }
  }
  if (checked == 0) GTEST_SKIP() << "iconv knows none of the code pages";
}

// These values do not depend on iconv, so the maps are also checked where the test above is
// skipped. The cases include places where code pages differ: [ is at BA in 037 but at AD in 1047.
TEST(ShippedMaps, KnownCharacters) {
  // A few characters of the code pages as IBM publishes them.
  struct Case {
    const char* file;
    int ebcdic;
    int ascii;
  };
  const Case cases[] = {
      {"cp037.map", 0xBA, '['},         {"cp037.map", 0xBB, ']'},
      {"cp037.map", 0x4A, ' '},         {"cp037.map", 0x5F, ' '},
      {"cp037.map", 0xB0, '^'},         {"cp1047.map", 0xAD, '['},
      {"cp1047.map", 0x5F, '^'},        {"cp500.map", 0x4F, '!'},
      {"cp500.map", 0x5A, ']'},         {"cp273.map", 0xEC, '\\'},
      {"cp273.map", 0x43, '{'},         {"cp1141.map", 0x9F, ' '},
      {"latin1/cp037.map", 0x4A, 0xA2}, {"latin1/cp273.map", 0xC0, 0xE4},
      {"latin1/cp1141.map", 0x9F, ' '},  // the euro sign has no ISO-8859-1 byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.ebcdic));
    // The map is read before runmap changes the directory, as arguments are evaluated first.
    MapResult res = runmap(readfile(std::string(PORLANX_SOURCE_DIR) + "/maps/" + c.file));
    EXPECT_EQ(res.fatal, 0);
    EXPECT_EQ(res.table[c.ebcdic], c.ascii);
    // Capital A is at C1 in all the maps listed, a quick sign that the rest of the table is in
    // place too.
    EXPECT_EQ(res.table[0xC1], 'A');
  }
}

}  // namespace
