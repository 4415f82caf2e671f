// Native mode, the default off Windows: LF line ends, UTF-8 text, names and
// report, no prompt, bare names for an empty extension, a folder given as
// the extension refused; the mode sets the defaults and the options change
// them, in whatever order they come.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// A run with no mode put first: the options alone choose it.
RunSpec bare(std::vector<std::string> args, Files files, std::string input = "") {
  RunSpec s = runspec(std::move(args), std::move(files), std::move(input));
  s.mode = "";
  return s;
}

// A member whose record holds X'4A', which the map gives the cent sign.
const Bytes cents = [] {
  xb::Pds p;
  p.members = {{.name = "CENT", .records = {xb::ebc("A") + Bytes("\x4A")}, .ispf = xb::Ispf{}}};
  return xb::transmission(p);
}();
const std::string centmap = "4A A2\n";
const std::string latin = "A\xA2", utf8 = "A\xC2\xA2";

// Where neither --lf nor --crlf is given, native mode's line end is the
// platform's: LF off Windows, CR LF under --native on Windows.
const std::string nl = onwindows ? "\r\n" : "\n";

// The mode gives the defaults; --lf, --crlf, --utf8 and --latin1 change
// them wherever they stand, the last of each pair winning; PORLANX_OPTIONS
// comes before the command line.
TEST(Native, TheModeSetsDefaultsTheOptionsChangeThem) {
  struct Case {
    std::string env;
    std::vector<std::string> args;
    std::string file;
  };
  const std::string classicdefault = onwindows ? latin + "\r\n" : utf8 + "\n";
  const Case cases[] = {
      {"", {}, classicdefault},
      {"", {"--native"}, utf8 + nl},
      {"", {"--classic"}, latin + "\r\n"},
      {"", {"--lf", "--classic"}, latin + "\n"},
      {"", {"--classic", "--utf8"}, utf8 + "\r\n"},
      {"", {"--utf8", "--classic"}, utf8 + "\r\n"},
      {"", {"--crlf", "--native"}, utf8 + "\r\n"},
      {"", {"--native", "--crlf", "--lf"}, utf8 + "\n"},
      {"", {"--latin1", "--native"}, latin + nl},
      {"", {"--native", "--latin1", "--utf8"}, utf8 + nl},
      {"", {"--classic", "--latin1"}, latin + "\r\n"},
      {"--native", {"--classic"}, latin + "\r\n"},
      {"--classic --lf", {"--native"}, utf8 + "\n"},
      {"--lf", {"--classic", "--crlf"}, latin + "\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("OS390.XMI");
    SCOPED_TRACE(c.env + " | " + testing::PrintToString(args));
    RunSpec s = bare(args, {{"OS390.XMI", cents}, {"PORLANX.MAP", centmap}});
    s.atstart = [env = c.env](::Run& r) { r.envoptions = env; };
    RunResult r = runporlanx(s);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.files, (Files{{"cent.txt", c.file}})) << r.out;
  }
  // Each input of a several-input command takes the resolved options.
  RunSpec s = bare({"A.XMI", "--classic", "B.XMI", "--lf"},
                   {{"A.XMI", cents}, {"B.XMI", cents}, {"PORLANX.MAP", centmap}});
  Files made;
  s.atend = [&made] {
    for (const char* f : {"A/cent.txt", "B/cent.txt"}) {
      std::ifstream in(f, std::ios::binary);
      made[f] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  };
  RunResult two = runporlanx(s);
  EXPECT_EQ(two.status, 0) << two.out;
  EXPECT_EQ(made, (Files{{"A/cent.txt", latin + "\n"}, {"B/cent.txt", latin + "\n"}}));
}

// A national code page's member names and text in UTF-8: the names on disk,
// the report's listing and rows (padded by characters) and the JSON
// document's file agree; --member takes the name as typed in a UTF-8 shell;
// --latin1 gives the single bytes of today.
TEST(Native, NationalNamesAndTextInUtf8) {
  if (onwindows) GTEST_SKIP() << "Windows reads names in its ANSI code page: they stay single bytes";
  // In code page 273, X'7C' (the fixture's @) is the section sign and
  // X'E0' the capital O with diaeresis.
  xb::Pds p;
  p.members = {{.name = "@FILE574", .records = ebcs({"@ PARA"}), .ispf = xb::Ispf{}},
               {.name = "ABC", .records = {Bytes("\xE0") + xb::ebc("L")}, .ispf = xb::Ispf{}}};
  p.dsn = "USER.@LIB";
  const Bytes xmi = xb::transmission(p);
  const std::string sect = "\xC2\xA7", oe = "\xC3\x96";
  RunResult r = runporlanx(bare({"--codepage=273", "-xmisum", "+list", "OS390.XMI"}, {{"OS390.XMI", xmi}}));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.files, (Files{{sect + "file574.txt", sect + " PARA\n"}, {"abc.txt", oe + "L\n"}}));
  EXPECT_EQ(r.err, "");  // no prompt
  // The transmission's text in the report: the dataset name, the listing,
  // the records +list shows.
  for (const std::string& text : {"\nDataset USER." + sect + "LIB\n", "\n" + sect + "FILE574 ", "\n" + sect + " PARA\n",
                                  "\n" + oe + "L\n", " bytes of USER." + sect + "LIB data\n"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  // The rows' columns stay aligned: 12 characters of name, then the counts.
  EXPECT_NE(r.out.find("\n" + sect + "file574.txt          8          1 OK\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nabc.txt               4          1 OK\n"), std::string::npos) << r.out;

  RunResult doc = runporlanx(bare({"--codepage=273", "--json", "-t", "OS390.XMI"}, {{"OS390.XMI", xmi}}));
  EXPECT_NE(doc.out.find("\"name\": \"" + sect + "FILE574\""), std::string::npos) << doc.out;
  EXPECT_NE(doc.out.find("\"file\": \"" + sect + "file574.txt\""), std::string::npos) << doc.out;

  RunResult one = runporlanx(bare({"--codepage=273", "--member", sect + "FILE574", "OS390.XMI"}, {{"OS390.XMI", xmi}}));
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(one.files, (Files{{sect + "file574.txt", sect + " PARA\n"}})) << one.out;

  RunResult latin1 = runporlanx(bare({"--latin1", "--codepage=273", "OS390.XMI"}, {{"OS390.XMI", xmi}}));
  EXPECT_EQ(latin1.files, (Files{{"\xA7" "file574.txt", "\xA7 PARA\n"}, {"abc.txt", "\xD6L\n"}}));
  EXPECT_NE(latin1.out.find("\n\xA7" "file574.txt          7          1 OK\n"), std::string::npos);
  // Under --classic --utf8 only the text is UTF-8, as before.
  RunResult classic = runporlanx(bare({"--classic", "--utf8", "-halt", "--codepage=273", "OS390.XMI"}, {{"OS390.XMI", xmi}}));
  EXPECT_EQ(classic.files, (Files{{"\xA7" "file574.txt", sect + " PARA\r\n"}, {"abc.txt", oe + "L\r\n"}}));
}

// Stale statistics: no prompt in native mode, unless +halt asks for it.
TEST(Native, NoPromptUnlessHalt) {
  xb::Pds p;
  p.members = {{.name = "ONE", .records = ebcs({"FIRST"}), .ispf = xb::Ispf{.cur = 9}}};
  const Files in = {{"OS390.XMI", xb::transmission(p)}};
  const std::string prompt = "Press enter to continue, or type 'x' to exit\n";
  RunResult quiet = runporlanx(bare({"--native", "OS390.XMI"}, in, "\n"));
  EXPECT_EQ(quiet.status, 0) << quiet.out;
  // No prompt: standard error has the report's warning alone.
  EXPECT_EQ(quiet.err, "porlanx: OS390.XMI: Warning - 1 PDS member(s) appear to have wrong number of records\n");
  EXPECT_NE(quiet.out.find(" error; ISPF statistics records: 9\n"), std::string::npos) << quiet.out;
  RunResult asked = runporlanx(bare({"+halt", "--native", "OS390.XMI"}, in, "x\n"));
  EXPECT_EQ(asked.err, prompt);
  EXPECT_EQ(asked.status, 1);  // x keeps its meaning
  RunResult classic = runporlanx(bare({"--classic", "OS390.XMI"}, in, "\n"));
  EXPECT_EQ(classic.err, prompt);
}

// An empty extension gives bare names in native mode (a dot behind them in
// classic), with the table's width kept.
TEST(Native, EmptyExtensionGivesBareNames) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HI"}), .ispf = xb::Ispf{}}};
  const Files in = {{"OS390.XMI", xb::transmission(p)}};
  for (auto args : {std::vector<std::string>{"--native", "--ext=", "OS390.XMI"}, {"--native", "OS390.XMI", ""}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = runporlanx(bare(args, in));
    EXPECT_EQ(r.files, (Files{{"hello", "HI" + nl}})) << r.out;
    EXPECT_NE(r.out.find("\nhello              " + std::to_string(2 + nl.size()) + "          1 OK\n"),
              std::string::npos) << r.out;
  }
  if (onwindows) return;  // Windows takes no name that ends in a dot
  RunResult classic = runporlanx(bare({"--classic", "-halt", "--ext=", "OS390.XMI"}, in));
  EXPECT_EQ(classic.files, (Files{{"hello.", "HI\r\n"}}));
}

// A folder given where the extension goes: an option error on standard
// error, status 1, nothing read or written. Under --classic it is the
// extension, as it always was.
TEST(Native, AFolderAsTheSecondOperandIsAnOptionError) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HI"}), .ispf = xb::Ispf{}}};
  RunSpec s = bare({"--native", "OS390.XMI", "out"}, {{"OS390.XMI", xb::transmission(p)}});
  s.atstart = [](::Run&) { fs::create_directory("out"); };
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Option error: out is a folder; to write the files into it: -C out\n");
  EXPECT_EQ(r.files, (Files{{"out", "<dir>"}}));
  s.args = {"--classic", "-halt", "OS390.XMI", "out"};
  RunResult classic = runporlanx(s);
  EXPECT_EQ(classic.status, 0) << classic.out;
  EXPECT_EQ(classic.files, (Files{{"hello.out", "HI\r\n"}, {"out", "<dir>"}}));
}

}  // namespace
