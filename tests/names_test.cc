// Member files as each platform holds them: the names Windows cannot hold as
// an ordinary file of that very name, or takes as a device, take the
// open-error path there and are ordinary names elsewhere; member files hold
// their bytes exactly; the input is known by the file it is, whatever name
// reaches it; a link of a member's name is never written through; and the
// input's name is taken as typed, in the platform's own path form.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

namespace fs = std::filesystem;
using namespace xb;

namespace {


// Each member holds the one record X and its ISPF statistics.
Bytes members(const std::vector<std::string>& names) {
  Pds p;
  for (const std::string& n : names) p.members.push_back({.name = n, .records = {ebc("X")}, .ispf = Ispf{}});
  return transmission(p);
}

// A byte no folder holds in a name becomes _ on every platform; on Windows
// a device name, in any case, with any extension (blanks before the dot
// too), gets _ in front, so that its data can still be had.
TEST(WindowsNames, NamesWindowsCannotHoldAreMadeOnesItCan) {
  struct Case {
    std::string member;
    std::string file;     // the name written elsewhere
    std::string winfile;  // ... and on Windows
  };
  const Case cases[] = {
      {"CON", "con.txt", "_con.txt"},       {"con", "con.txt", "_con.txt"},
      {"AUX", "aux.txt", "_aux.txt"},       {"NUL", "nul.txt", "_nul.txt"},
      {"PRN", "prn.txt", "_prn.txt"},       {"COM1", "com1.txt", "_com1.txt"},
      {"COM9", "com9.txt", "_com9.txt"},    {"LPT1", "lpt1.txt", "_lpt1.txt"},
      {"LPT9", "lpt9.txt", "_lpt9.txt"},    {"CON .A", "con .a.txt", "_con .a.txt"},
      {"NUL.X", "nul.x.txt", "_nul.x.txt"}, {"CONOUT$", "conout$.txt", "_conout$.txt"},
      {"A<B", "a_b.txt", "a_b.txt"},        {"A>B", "a_b.txt", "a_b.txt"},
      {"A\"B", "a_b.txt", "a_b.txt"},       {"A|B", "a_b.txt", "a_b.txt"},
      {"A?B", "a_b.txt", "a_b.txt"},        {"A*B", "a_b.txt", "a_b.txt"},
      // Ordinary on Windows too.
      {"CONX", "conx.txt", "conx.txt"},     {"COM10", "com10.txt", "com10.txt"},
      {"LPT", "lpt.txt", "lpt.txt"},        {"NULL", "null.txt", "null.txt"},
      {"XCON", "xcon.txt", "xcon.txt"},     {"$CON", "$con.txt", "$con.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const Bytes xmi = members({"FIRST", c.member});
    RunResult r = runxmi(xmi, kTableOnly);
    const std::string file = onwindows ? c.winfile : c.file;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(row("first.txt", 3, 1, " OK") + row(file, 3, 1, " OK")), std::string::npos) << r.out;
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"first.txt", "X\r\n"}, {file, "X\r\n"}}));
  }
  // A device name with another extension.
  RunResult asm_ = runxmi(members({"CON"}), {"-xmisum", "-dsattr", "-dir", "OS390.XMI", "ASM"});
  EXPECT_EQ(asm_.status, 0);
  EXPECT_EQ(asm_.files, (std::map<std::string, std::string>{{onwindows ? "_con.asm" : "con.asm", "X\r\n"}}));
  // On Windows a name that comes out as another member's after the rule is
  // refused as a name clash.
  if (onwindows) {
    RunResult r = runxmi(members({"CON", "_CON"}), kTableOnly);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error opening _con.txt for output: a file of that name was written earlier in this run\n"),
              std::string::npos)
        << r.out;
  }
}

// A name ending in a dot or a blank: Windows would drop them and write a file
// of another name, so there the last one becomes _.
TEST(WindowsNames, TrailingDotOrBlank) {
  struct Case {
    std::string ext;
    std::string file, winfile;
  } cases[] = {{"", "abc.", "abc_"}, {"TX ", "abc.tx ", "abc.tx_"}, {"T.", "abc.t.", "abc.t_"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("extension '" + c.ext + "'");
    RunResult r = runxmi(members({"ABC"}), {"-xmisum", "-dsattr", "-dir", "OS390.XMI", c.ext});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{onwindows ? c.winfile : c.file, "X\r\n"}}));
  }
}

// Untranslated records are data: a X'1A', a lone LF or CR and a zero byte
// are written as they are (the record's EBCDIC blanks, X'40', too), and each
// record's CR LF stays CR LF.
TEST(MemberFiles, HoldTheirBytesExactly) {
  Pds p;
  const Bytes data("A\x1A" "B\nC\rD\r\nE\0F\x1A", 13);
  p.members = {{.name = "BIN", .records = {data, Bytes("\x1A", 1)}, .ispf = Ispf{}}};
  RunResult r = runxmi(transmission(p), {"-xmisum", "-dsattr", "-dir", "-tran", "-trim"});
  EXPECT_EQ(r.status, 0);
  std::string want = data + std::string(80 - data.size(), '\x40') + "\r\n" + "\x1A" +
                     std::string(79, '\x40') + "\r\n";
  ASSERT_EQ(r.files.count("bin.txt"), 1u) << r.out;
  EXPECT_EQ(r.files.at("bin.txt"), want);
}

// The member file would be the input under another name: on Windows, which
// compares names without regard to case, os390.xmi is OS390.XMI, and is
// refused by the file it is; elsewhere it is a file of its own.
TEST(InputFile, KnownByTheFileItIs) {
  Pds p;
  p.members = {{.name = "OS390", .records = {ebc("X")}, .ispf = Ispf{}}};
  const Bytes xmi = transmission(p);
  RunResult r = runxmi(xmi, {"-xmisum", "-dsattr", "-dir", "OS390.XMI", "XMI"});
  EXPECT_EQ(r.status, onwindows ? 1 : 0);
  if (onwindows) {
    EXPECT_NE(r.out.find("Error opening os390.xmi for output: it is the input file\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(r.files.empty());
  } else {
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"os390.xmi", "X\r\n"}}));
  }
  EXPECT_NE(r.out.find("\nRead " + std::to_string(xmi.size()) + " bytes of OS390.XMI\n"),
            std::string::npos);
}

// A member's name is a symbolic link (to a file outside the folder, or to a
// folder): the member takes the open-error path and the link's target keeps
// its content.
TEST(MemberFiles, NeverWrittenThroughALink) {
  const fs::path outside = maketempdir("porlanx-outside");
  ASSERT_FALSE(outside.empty());
  std::ofstream(outside / "notes.txt", std::ios::binary) << "MINE\n";
  if (!makelink(outside / "notes.txt", outside / "probe")) {
    fs::remove_all(outside);
    GTEST_SKIP() << "no symbolic links made here";
  }
  Pds p;
  p.members = {{.name = "HELLO", .records = {ebc("NEW")}, .ispf = Ispf{}},
               {.name = "OTHER", .records = {ebc("O")}, .ispf = Ispf{}},
               {.name = "SUB", .records = {ebc("S")}, .ispf = Ispf{}}};
  RunSpec s;
  s.args = kTableOnly;
  s.files["OS390.XMI"] = transmission(p);
  s.links = {{"hello.txt", (outside / "notes.txt").string()}, {"sub.txt", outside.string()}};
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error opening hello.txt for output: not a regular file\n" +
                       row("hello.txt", 0, 0, " open err") + row("other.txt", 3, 1, " OK") +
                       "Error opening sub.txt for output: not a regular file\n" +
                       row("sub.txt", 0, 0, " open err")),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"other.txt", "O\r\n"}}));
  EXPECT_EQ(readfile((outside / "notes.txt").string()), "MINE\n");
  fs::remove_all(outside);
}

// A map makes Q the letter X'C4' and q the letter X'E4' (A and a with
// diaeresis in the ANSI code page 1252): on Windows, which compares names
// without regard to case, QB and qB are one file, and the second member's is
// a name clash, refused as one; the names of one alias group, QZ and qZ,
// share their file. Elsewhere each is a file of its own.
TEST(NameClash, NamesThatDifferOnlyInCase) {
  Pds p;
  p.members = {{.name = "QB", .records = {ebc("UPPER")}, .ispf = Ispf{}},
               {.name = "qB", .records = {ebc("LOWER")}, .ispf = Ispf{}},
               {.name = "QZ", .records = {ebc("SHARED")}, .ispf = Ispf{}, .aliases = {"qZ"}}};
  const Bytes xmi = transmission(p);
  RunSpec s;
  s.args = kTableOnly;
  s.files["OS390.XMI"] = xmi;
  s.files["PORLANX.MAP"] = "D8 C4\n98 E4\n";
  RunResult r = runporlanx(s);
  const std::string maps = "EBCDIC d8 = ASCII c4 \nEBCDIC 98 = ASCII e4 \n";
  const std::string upper = row("\xC4" "b.txt", 7, 1, " OK"),
                    shared = row("\xE4" "z.txt", 8, 1, " OK") + row("\xC4" "z.txt", 8, 1, " OK");
  if (onwindows) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, maps + kTable + upper +
                         "Error opening \xE4" "b.txt for output: a file of that name was written earlier in this run\n" +
                         row("\xE4" "b.txt", 0, 0, " open err") + shared +
                         report(xmi.size(), 240, 3, 23, 3,
                                "Warning - # PDS members vs. # files written mismatch\n"));
    EXPECT_EQ(r.files.size(), 2u);
  } else {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, maps + kTable + upper + row("\xE4" "b.txt", 7, 1, " OK") + shared +
                         report(xmi.size(), 240, 4, 30, 4));
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"\xC4" "b.txt", "UPPER\r\n"},
                                                           {"\xE4" "b.txt", "LOWER\r\n"},
                                                           {"\xC4" "z.txt", "SHARED\r\n"},
                                                           {"\xE4" "z.txt", "SHARED\r\n"}}));
  }
}

// A read-only file of a member's name is replaced, as a POSIX system
// replaces any file of a folder it may write to: the run writes the
// member's records, whatever the file's own attribute.
TEST(MemberFiles, ReadOnlyFileIsReplaced) {
  RunSpec s;
  s.args = kTableOnly;
  s.files["OS390.XMI"] = members({"HELLO"});
  s.atstart = [](::Run&) {
    std::ofstream("hello.txt", std::ios::binary) << "OLD\n";
    fs::permissions("hello.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  };
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"hello.txt", "X\r\n"}}));
}

// The input's name as typed, in the platform's own form (on Windows a drive
// letter and backslashes), with the ".XMI" retry.
TEST(InputFile, NameInThePlatformsPathForm) {
  const fs::path dir = maketempdir("porlanx-path");
  ASSERT_FALSE(dir.empty());
  const Bytes xmi = members({"ABC"});
  std::ofstream(dir / "ABC.XMI", std::ios::binary) << xmi;
  const std::string name = fs::path(dir / "ABC").make_preferred().string();
  if (onwindows) {
    ASSERT_EQ(name.substr(1, 2), ":\\") << name;
  }
  RunSpec s;
  s.args = {"-xmisum", "-dsattr", "-dir", name};
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nRead " + std::to_string(xmi.size()) + " bytes of " + name + ".XMI\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"abc.txt", "X\r\n"}}));
  fs::remove_all(dir);
}

// The program's arguments reach it as typed: a wildcard is a name, which
// no file has, not a pattern the C runtime expands.
TEST(Binary, ArgumentsAreNotExpanded) {
  const fs::path dir = maketempdir("porlanx-wild");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "ABC.XMI", std::ios::binary) << members({"ABC"});
  const BinResult r = runbinary(PORLANX_BINARY, {"--classic", "-halt", "*.XMI"}, dir);
  EXPECT_EQ(r.status, 1);
  // The reason is the system's: on Windows a wildcard is no name at all.
  EXPECT_EQ(r.out.rfind("Error opening input file *.XMI.XMI: ", 0), 0u) << r.out;
  EXPECT_FALSE(fs::exists(dir / "abc.txt"));
  fs::remove_all(dir);
}

}  // namespace
