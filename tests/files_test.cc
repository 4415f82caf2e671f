// What is already there when a run writes its member files, and the console
// it runs on, each made for real in a fresh folder: names that come out the
// same, FIFOs and hard links of a member's name, the report redirected to a
// member's file, closed standard descriptors, the transmission piped in as
// standard input, a map file that cannot be read, and a map that puts
// control bytes into names and records. No run may lose a member, hang,
// write outside its folder or into a file of another name, or put the report
// into a member file; each says what it refused, in its report and status.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/common.h"
#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using xb::Bytes;
using xb::ebcs;
namespace fs = std::filesystem;

namespace {

const std::string kPrompt = "Press enter to continue, or type 'x' to exit\n";
const std::string kNoStats = " ? no ISPF statistics";

// The program's reasons for not opening a member file.
const std::string kMade = "a file of that name was written earlier in this run";
const std::string kNotRegular = "not a regular file";
const std::string kConsole = "it is the file standard output or standard error writes to";

std::string refused(const std::string& file, const std::string& why) {
  return "Error opening " + file + " for output: " + why + "\n" + row(file, 0, 0, " open err");
}

using Files = std::map<std::string, std::string>;

// A special file of the name: a FIFO; on Windows, which has none, a folder.
// How a run's result shows it.
void makespecial(const std::string& name) {
#ifdef _WIN32
  ASSERT_TRUE(fs::create_directory(name));
#else
  ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
#endif
}
const std::string kSpecial = onwindows ? "<dir>" : "<special>";

// ---------------------------------------------------------------- names that clash

// Members ABC and abc (EBCDIC X'818283') both make abc.txt: the first keeps
// it, the second is refused and its records go nowhere. Entries of one alias
// group that come out alike share their file.
TEST(NameClash, TwoMembersOneName) {
  xb::Pds p;
  p.members = {{.name = "ABC", .records = ebcs({"UPPER"}), .ispf = xb::Ispf{}},
               {.name = "abc", .records = ebcs({"LOWER", "CASE"}), .ispf = xb::Ispf{}},
               {.name = "ONE", .records = ebcs({"SHARED"}), .ispf = xb::Ispf{}, .aliases = {"one"}}};
  Bytes xmi = xb::transmission(p);
  RunResult r = runxmi(xmi, kTableOnly);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + row("abc.txt", 7, 1, " OK") + refused("abc.txt", kMade) + row("one.txt", 8, 1, " OK") +
                       row("one.txt", 8, 1, " OK") + report(xmi.size(), 320, 3, 23, 3, kMismatch));
  EXPECT_EQ(r.files, (Files{{"abc.txt", "UPPER\r\n"}, {"one.txt", "SHARED\r\n"}}));
}

// The member SAME of the second unload of one transmission does not replace
// the file of the first unload's SAME.
TEST(NameClash, AcrossTwoUnloads) {
  xb::Pds p1, p2;
  p1.members = {{.name = "SAME", .records = ebcs({"FIRST UNLOAD"}), .ispf = xb::Ispf{}}};
  p2.members = {{.name = "SAME", .records = ebcs({"SECOND UNLOAD"}), .ispf = xb::Ispf{}},
                {.name = "OTHER", .records = ebcs({"OTHER"}), .ispf = xb::Ispf{}}};
  xb::Opts o;
  o.numfiles = 2;
  xb::Xmit x;
  x.control(xb::inmr01(o));
  x.control(xb::inmr02(p1, 1));
  x.control(xb::inmr02(p2, 2));
  for (const xb::Pds* p : {&p1, &p2}) {
    x.control(xb::inmr03(0));
    for (const Bytes& rec : xb::unloadrecords(*p)) x.data(rec);
  }
  x.control(xb::inmr06());
  RunResult r = runxmi(x.bytes, kTableOnly);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + row("same.txt", 14, 1, " OK") + kTable + refused("same.txt", kMade) +
                       row("other.txt", 7, 1, " OK") +
                       "\nRead " + std::to_string(x.bytes.size()) +
                       " bytes of OS390.XMI\nRead 240 bytes of USER.TEST.PDS data\n"
                       "Wrote 2 files, 21 bytes, 2 records\n" + kMismatch + "Done\n");
  EXPECT_EQ(r.files, (Files{{"same.txt", "FIRST UNLOAD\r\n"}, {"other.txt", "OTHER\r\n"}}));
}

// ---------------------------------------------------------------- what the name is already

// A FIFO of a member's name, or of its alias's (on Windows a folder):
// refused, never opened, so the run cannot hang on it (a child run, killed
// if it does); the FIFO stays.
TEST(ExistingName, FifoIsRefused) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HI"}), .ispf = xb::Ispf{}, .aliases = {"HOLA"}},
               {.name = "NEXT", .records = ebcs({"NEXT"}), .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission(p);
  struct Case {
    const char* fifo;
    std::string rows;
    Files files;
  } cases[] = {
      {"hello.txt", refused("hello.txt", kNotRegular) + row("hola.txt", 4, 1, " OK"),
       {{"hello.txt", kSpecial}, {"hola.txt", "HI\r\n"}, {"next.txt", "NEXT\r\n"}}},
      {"hola.txt", "Error opening hola.txt for output: " + kNotRegular + "\n" + row("hello.txt", 4, 1, " OK") +
                       row("hola.txt", 0, 0, " open err"),
       {{"hello.txt", "HI\r\n"}, {"hola.txt", kSpecial}, {"next.txt", "NEXT\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    RunSpec s;
    s.args = kTableOnly;
    s.files["OS390.XMI"] = xmi;
    std::string fifo = c.fifo;
    s.atstart = [fifo](::Run&) { makespecial(fifo); };
    RunResult r = runchild(s, -1, 20);
    ASSERT_NE(r.status, kHung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kTable + c.rows + row("next.txt", 6, 1, " OK") +
                         report(xmi.size(), 160, 2, 10, 2, kMismatch));
    EXPECT_EQ(r.files, c.files);
  }
}

// hello.txt is a hard link of a file outside the folder and of notes.txt in
// it: the member's file replaces the name, and the other names keep their
// content.
TEST(ExistingName, HardLinksKeepTheirContent) {
  const fs::path outside = maketempdir("porlanx-outside");
  ASSERT_FALSE(outside.empty());
  const std::string path = (outside / "notes").string();
  const std::string notes = "my own notes\n";
  std::ofstream(path, std::ios::binary) << notes;
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HI"}), .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission(p);
  RunSpec s;
  s.args = kTableOnly;
  s.files["OS390.XMI"] = xmi;
  s.atstart = [path](::Run&) {
    fs::create_hard_link(path, "hello.txt");
    fs::create_hard_link(path, "notes.txt");
  };
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kTable + row("hello.txt", 4, 1, " OK") + report(xmi.size(), 80, 1, 4, 1));
  EXPECT_EQ(r.files, (Files{{"hello.txt", "HI\r\n"}, {"notes.txt", notes}}));
  EXPECT_EQ(readfile(path), notes);
  fs::remove_all(outside);
}

// ---------------------------------------------------------------- the console

xb::Pds twomembers() {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HI"}), .ispf = xb::Ispf{}},
               {.name = "WORLD", .records = ebcs({"EARTH"}), .ispf = xb::Ispf{.cur = 7}}};
  return p;
}

// porlanx X > hello.txt: the report's file is not the member HELLO's.
TEST(Console, ReportRedirectedToAMembersFile) {
  ProgSpec s;
  Bytes xmi = xb::transmission(twomembers());
  s.args = {"-xmisum", "-dsattr", "-dir", "-halt"};
  s.files["OS390.XMI"] = xmi;
  s.stdoutfile = "hello.txt";
  RunResult r = runprog(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.files, (Files{{"hello.txt", consoletext(kTable + refused("hello.txt", kConsole) +
                                              row("world.txt", 7, 1, " error; ISPF statistics records: 7") +
                                              report(xmi.size(), 160, 1, 7, 1,
                                                     kMismatch +
                                                         "Warning - 1 PDS member(s) appear to have wrong "
                                                         "number of records\n"))},
                            {"world.txt", "EARTH\r\n"}}));
}

// porlanx +list X <&- >&-: no member file takes descriptor 1 (the report
// goes nowhere, not into a member), and the input does not take descriptor
// 0 (the prompt reads the end of the null device, not the transmission).
TEST(Console, ClosedStandardDescriptors) {
  ProgSpec s;
  s.args = {"+list"};
  s.files["OS390.XMI"] = xb::transmission(twomembers());
  s.closein = true;
  s.closeout = true;
  RunResult r = runprog(s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, consoletext(kPrompt));
  EXPECT_EQ(r.files, (Files{{"hello.txt", "HI\r\n"}, {"world.txt", "EARTH\r\n"}}));
}

// cat X | porlanx /dev/stdin: the input is standard input itself, so the
// record-count prompt reads no answer from it and shows nothing; every
// member is read whole.
TEST(Console, TransmissionPipedAsStandardInput) {
  if (onwindows) GTEST_SKIP() << "Windows has no file name for standard input";
  std::vector<Bytes> many;
  for (int i = 0; i < 3000; i++) many.push_back(xb::ebc("LINE " + std::to_string(i)));
  xb::Pds p;
  p.members = {{.name = "FIRST", .records = ebcs({"ONE"}), .ispf = xb::Ispf{.cur = 5}},
               {.name = "SECOND", .records = many, .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission(p);
  ProgSpec s;
  s.args = {"-xmisum", "-dsattr", "-dir", "/dev/stdin"};
  s.input = xmi;
  RunResult r = runprog(s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string second;
  for (int i = 0; i < 3000; i++) second += "LINE " + std::to_string(i) + "\r\n";
  const long bytes = 5 + static_cast<long>(second.size());
  EXPECT_EQ(r.out, kTable + row("first.txt", 5, 1, " error; ISPF statistics records: 5") +
                       row("second.txt", bytes - 5, 3000, " OK") + "\nRead " + std::to_string(xmi.size()) +
                       " bytes of /dev/stdin\nRead " + std::to_string(80 * 3001) +
                       " bytes of USER.TEST.PDS data\nWrote 2 files, " + std::to_string(bytes) +
                       " bytes, 3001 records\n"
                       "Warning - 1 PDS member(s) appear to have wrong number of records\nDone\n");
  EXPECT_TRUE(r.files == (Files{{"first.txt", "ONE\r\n"}, {"second.txt", second}}));
}

// ---------------------------------------------------------------- the map file

// A PORLANX.MAP that is there but cannot be read ends the run before any
// input is read, as a bad line does; a FIFO is not waited for.
TEST(MapFile, ThereButNotReadable) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HI"})}};
  const std::string notregular = "Error reading PORLANX.MAP: not a regular file\nExecution terminated\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string out;
    bool posix;  // the case needs a POSIX system
  } cases[] = {
      {"a FIFO (on Windows a folder)", [] { makespecial("PORLANX.MAP"); }, notregular, false},
      {"a directory", [] { fs::create_directory("PORLANX.MAP"); }, notregular, false},
      // On Linux reads of /proc/self/mem at offset 0 fail.
      {"a read that fails", [] { fs::create_symlink("/proc/self/mem", "PORLANX.MAP"); },
       "Error reading PORLANX.MAP: Input/output error\nExecution terminated\n", true},
      {"no read permission",
       [] {
         FILE* f = fopen("PORLANX.MAP", "w");
         fputs("C1 41\n", f);
         fclose(f);
#ifndef _WIN32
         chmod("PORLANX.MAP", 0);
#endif
       },
       "Error reading PORLANX.MAP: Permission denied\nExecution terminated\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.posix && onwindows) continue;
#ifndef _WIN32
    if (std::string(c.what) == "no read permission" && geteuid() == 0) continue;  // root reads it
#endif
    RunSpec s;
    s.files["OS390.XMI"] = xb::transmission(p);
    auto make = c.make;
    s.atstart = [make](::Run&) { make(); };
    RunResult r = runchild(s, -1, 20);
    ASSERT_NE(r.status, kHung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.files.count("hello.txt"), 0u);
  }
}

#ifdef _WIN32
// On Windows a map file that another program holds open without sharing
// cannot be read: the same refusal.
TEST(MapFile, HeldOpenByAnotherProgram) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HI"})}};
  RunSpec s;
  s.files["OS390.XMI"] = xb::transmission(p);
  s.files["PORLANX.MAP"] = "C1 41\n";
  int fd = -1;
  s.atstart = [&fd](::Run&) { fd = _sopen("PORLANX.MAP", _O_RDONLY | _O_BINARY, _SH_DENYRW); };
  s.atend = [&fd] {
    if (fd >= 0) _close(fd);
  };
  RunResult r = runporlanx(s);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error reading PORLANX.MAP: Permission denied\nExecution terminated\n");
  EXPECT_EQ(r.files.count("hello.txt"), 0u);
}
#endif

// A map that turns C into X'00' or X'0A': the member PAYCALC's name would
// hold that byte, which its file name has as _; the records of DATA
// follow the text rules (a record ends at its zero byte, an LF is written as
// CR LF), and its row and the totals count the bytes its file holds, by
// either way of writing a record.
TEST(MapFile, ControlBytesInNamesAndRecords) {
  xb::Pds p;
  p.members = {{.name = "PAYCALC", .records = ebcs({"PAY"})},
               {.name = "DATA", .records = ebcs({"ABC DEF", "NO LETTER"})}};
  Bytes xmi = xb::transmission(p);
  struct Case {
    const char* code;
    std::string file;
    std::string listed;
  } cases[] = {{"00", "AB\r\nNO LETTER\r\n", "AB\nNO LETTER\n"},
               {"0A", "AB\r\n DEF\r\nNO LETTER\r\n", "AB\n DEF\nNO LETTER\n"}};
  for (const Case& c : cases)
    for (bool list : {false, true}) {
      SCOPED_TRACE(std::string(c.code) + (list ? " +list" : ""));
      RunSpec s;
      s.args = kTableOnly;
      if (list) s.args.push_back("+list");
      s.files["OS390.XMI"] = xmi;
      s.files["PORLANX.MAP"] = "C3 " + std::string(c.code) + "\n";
      RunResult r = runporlanx(s);
      EXPECT_EQ(r.status, 0);
      const long bytes = static_cast<long>(c.file.size());
      EXPECT_EQ(r.out, "EBCDIC c3 = ASCII " + std::string(c.code == std::string("00") ? "00" : "0a") +
                           " \n" + kTable + (list ? "PAY\n" : "") + row("pay_al_.txt", 5, 1, kNoStats) +
                           (list ? c.listed : "") + row("data.txt", bytes, 2, kNoStats) +
                           report(xmi.size(), 240, 2, bytes + 5, 3));
      EXPECT_EQ(r.files, (Files{{"pay_al_.txt", "PAY\r\n"}, {"data.txt", c.file}}));
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- why a file is refused

// Every reason of the program's own, on one fixture run with the empty
// extension: the name "." of a member named with blanks, a name made twice,
// a FIFO of the name, the input's own name, and an existing file under
// --keep. Each refusal's line ends with its reason; the other members are
// written.
TEST(Refusals, EachSaysWhy) {
  if (onwindows) GTEST_SKIP() << "Windows makes no FIFO, and holds no name ending in a dot";
  xb::Pds p;
  p.members = {{.name = " ", .records = ebcs({"BLANK NAME"})},
               {.name = "AB", .records = ebcs({"FIRST"})},
               {.name = "ab", .records = ebcs({"AGAIN"})},
               {.name = "FIFO", .records = ebcs({"PIPE"})},
               {.name = "INPUT", .records = ebcs({"SELF"})},
               {.name = "KEPT", .records = ebcs({"NEW"})},
               {.name = "LAST", .records = ebcs({"L"})}};
  RunSpec s;
  s.args = {"-k", "-xmisum", "-dsattr", "-dir", "input.", ""};
  s.files = {{"input.", xb::transmission(p)}};
  s.atstart = [](::Run&) {
    makespecial("fifo.");
    std::ofstream("kept.", std::ios::binary) << "OLD";
  };
  RunResult r = runchild(s, -1, 20);
  ASSERT_NE(r.status, kHung);
  EXPECT_EQ(r.status, 1);
  auto why = [](const std::string& name, const std::string& reason) {
    return "Error opening " + name + " for output: " + reason + "\n" + row(name, 0, 0, " open err", 9);
  };
  EXPECT_EQ(r.out.substr(0, r.out.find("\nRead")),
            "\noutput         bytes    records\nfilename     written    written\n"
            "--------- ---------- ----------\n" +
                why(".", "the name . or .. names a folder") + row("ab.", 7, 1, kNoStats, 9) +
                why("ab.", kMade) + why("fifo.", kNotRegular) + why("input.", "it is the input file") +
                why("kept.", "the file exists and --keep was given") + row("last.", 3, 1, kNoStats, 9));
  EXPECT_EQ(r.files, (Files{{"ab.", "FIRST\r\n"}, {"fifo.", kSpecial}, {"kept.", "OLD"}, {"last.", "L\r\n"}}));
}

// An alias group costs the same per entry whatever its size: 50,000 names of
// one member are written in a time far below the square of their number.
TEST(Aliases, AGroupOfManyNamesInBoundedTime) {
  // The cost is the program's own, the same everywhere; under Wine making
  // 50,000 files alone takes minutes.
  if (onwindows) GTEST_SKIP() << "50,000 files under Wine take too long";
  xb::Pds p;
  xb::Member m{.name = "M0000000", .records = ebcs({"SHARED"})};
  for (int i = 1; i < 50000; i++) {
    char name[16];
    snprintf(name, sizeof name, "M%07d", i);
    m.aliases.push_back(name);
  }
  p.members = {m};
  p.dirblocksperrecord = 100;
  const Bytes xmi = xb::transmission(p);
  RunSpec s = runspec({"-xmisum", "-dsattr", "-dir"}, {{"OS390.XMI", xmi}});
  size_t count = 0;
  s.atend = [&] {
    for (auto& e : fs::directory_iterator(".")) count += e.path().extension() == ".txt";
  };
  auto start = std::chrono::steady_clock::now();
  RunResult r = runporlanx(s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count, 50000u);
  EXPECT_NE(r.out.find("Wrote 50000 files, 400000 bytes, 50000 records\n"), std::string::npos);
  EXPECT_LT(seconds, 60.0);
}

// On Windows the run holds its folder without delete sharing: it cannot be
// renamed or removed until the run lets it go, so its name goes on naming
// it. (On Linux the run makes its files in the folder it opened, whatever
// its name comes to name: HeldFolder.RenamedAndReplacedByALinkAtAPrompt.)
TEST(HeldFolder, CannotBeRenamedWhileHeldOnWindows) {
  if (!onwindows) GTEST_SKIP() << "a folder held open can be renamed here";
  const fs::path dir = maketempdir("porlanx-hold");
  ASSERT_FALSE(dir.empty());
  fs::create_directory(dir / "out");
  auto r = std::make_unique<::Run>();
  r->outdir = (dir / "out").string();
  ASSERT_EQ(fsholddir(*r), 0);
  std::error_code e;
  fs::rename(dir / "out", dir / "moved", e);
  EXPECT_TRUE(e) << "renamed while held";
  fsreleasedir(*r);
  fs::rename(dir / "out", dir / "moved", e);
  EXPECT_FALSE(e) << e.message();
  fs::remove_all(dir);
}

// Aliases are hard links to their member's file where the folder makes
// them, so that 3,000 names of a member of 82,000 bytes take the disk space
// of one; their rows and totals count every name's bytes as before. A name
// that is taken is replaced, or kept under -k, before the link is made; a
// folder that makes no link gets copies.
TEST(Aliases, AreHardLinksToTheirMembersFile) {
  xb::Pds p;
  xb::Member m{.name = "BIG", .records = {}, .ispf = xb::Ispf{}};
  for (int i = 0; i < 1000; i++) m.records.push_back(xb::ebc("RECORD " + std::to_string(i)));
  std::string content;
  for (int i = 0; i < 1000; i++) content += "RECORD " + std::to_string(i) + "\r\n";
  for (int i = 0; i < 3000; i++) {
    char name[16];
    snprintf(name, sizeof name, "C%07d", i);
    m.aliases.push_back(name);
  }
  p.members = {m};
  p.dirblocksperrecord = 100;
  const Bytes xmi = xb::transmission(p);
  RunSpec s = runspec(kTableOnly, {{"OS390.XMI", xmi}});
  unsigned long links = 0;
  size_t names = 0, same = 0;
  s.atend = [&] {
    links = linkcount("big.txt");
    for (auto& e : fs::directory_iterator(".")) {
      if (e.path().extension() != ".txt") continue;
      names++;
      same += samefile(e.path(), "big.txt");
    }
  };
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(links, 3001u);
  EXPECT_EQ(names, 3001u);
  EXPECT_EQ(same, 3001u);
  const long long bytes = static_cast<long long>(content.size());
  EXPECT_NE(r.out.find(row("big.txt", bytes, 1000, " OK") + row("c0000000.txt", bytes, 1000, " OK")),
            std::string::npos);
  EXPECT_NE(r.out.find("Wrote 3001 files, " + std::to_string(3001 * bytes) + " bytes, 3001000 records\n"),
            std::string::npos);
  EXPECT_EQ(r.files["c0002999.txt"], content);

  // A small group: a name taken by a file of one's own is replaced (its
  // other name keeps it), or kept under -k; without links, copies.
  xb::Pds small;
  small.members = {{.name = "MAIN", .records = ebcs({"M1"}), .ispf = xb::Ispf{}, .aliases = {"ALT", "ZED"}}};
  const Bytes sx = xb::transmission(small);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool nolink;
    std::string rows;
    Files files;
  } cases[] = {
      {"replaced", kTableOnly, false,
       row("alt.txt", 4, 1, " OK") + row("main.txt", 4, 1, " OK") + row("zed.txt", 4, 1, " OK"),
       {{"alt.txt", "M1\r\n"}, {"main.txt", "M1\r\n"}, {"zed.txt", "M1\r\n"}, {"mine", "OLD"}}},
      {"kept", {"-k", "-xmisum", "-dsattr", "-dir"}, false,
       "Error opening zed.txt for output: the file exists and --keep was given\n" + row("alt.txt", 4, 1, " OK") +
           row("main.txt", 4, 1, " OK") + row("zed.txt", 0, 0, " open err"),
       {{"alt.txt", "M1\r\n"}, {"main.txt", "M1\r\n"}, {"zed.txt", "OLD"}, {"mine", "OLD"}}},
      {"copies", kTableOnly, true,
       row("alt.txt", 4, 1, " OK") + row("main.txt", 4, 1, " OK") + row("zed.txt", 4, 1, " OK"),
       {{"alt.txt", "M1\r\n"}, {"main.txt", "M1\r\n"}, {"zed.txt", "M1\r\n"}, {"mine", "OLD"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSpec t = runspec(c.args, {{"OS390.XMI", sx}});
    t.atstart = [&](::Run& run) {
      run.dbugnolink = c.nolink;
      std::ofstream("zed.txt", std::ios::binary) << "OLD";
      fs::create_hard_link("zed.txt", "mine");
    };
    unsigned long zedlinks = 0;
    t.atend = [&] { zedlinks = linkcount("alt.txt"); };
    RunResult res = runporlanx(t);
    EXPECT_EQ(res.status, c.args[0] == "-k" ? 1 : 0);
    EXPECT_NE(res.out.find(c.rows), std::string::npos) << res.out;
    EXPECT_EQ(res.files, c.files);
    EXPECT_EQ(zedlinks, c.nolink ? 1u : c.args[0] == "-k" ? 2u : 3u);
  }
}

}  // namespace

#ifndef _WIN32
namespace {

// An exFAT image mounted through FUSE at a folder of its own, for as long
// as it lives: a folder that compares names without regard to case. Empty
// mount when the machine cannot make one (not root, no FUSE, no exFAT
// tools).
struct Exfat {
  fs::path dir, mount;
  std::string loop;
  Exfat() {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) return;
    if (std::system("command -v mkfs.exfat mount.exfat-fuse losetup >/dev/null 2>&1") != 0) return;
    dir = maketempdir("porlanx-exfat");
    if (dir.empty()) return;
    const std::string img = (dir / "fs.img").string(), mnt = (dir / "mnt").string();
    fs::create_directory(mnt);
    if (std::system(("truncate -s 16M '" + img + "' && mkfs.exfat '" + img + "' >/dev/null 2>&1").c_str()) != 0)
      return;
    FILE* p = popen(("losetup -f --show '" + img + "' 2>/dev/null").c_str(), "r");
    char dev[64] = {};
    if (!p || !fgets(dev, sizeof dev, p)) {
      if (p) pclose(p);
      return;
    }
    pclose(p);
    loop = std::string(dev).substr(0, std::string(dev).find('\n'));
    // In the foreground, in a process of its own: the mount lasts until it
    // is unmounted.
    std::system(("(mount.exfat-fuse -d '" + loop + "' '" + mnt + "' >/dev/null 2>&1 &)").c_str());
    for (int i = 0; i < 100 && !mounted(mnt); i++) usleep(50000);
    if (mounted(mnt)) mount = mnt;
  }
  ~Exfat() {
    if (!mount.empty()) std::system(("umount '" + mount.string() + "' 2>/dev/null").c_str());
    for (int i = 0; i < 50 && !mount.empty() && mounted(mount.string()); i++) usleep(50000);
    if (!loop.empty()) std::system(("losetup -d '" + loop + "' 2>/dev/null").c_str());
    if (!dir.empty()) fs::remove_all(dir);
  }
  static bool mounted(const std::string& at) {
    return readfile("/proc/mounts").find(" " + at + " ") != std::string::npos;
  }
};

}  // namespace

// On a folder that takes two names as one (exFAT, whose FUSE driver numbers
// one file differently under each name): the second of two members whose
// names differ only in the case of a letter beyond ASCII takes the clash
// path and the first file keeps its content; the names of one alias group
// share their file. A map makes Q, D and E the bytes of UTF-8 A and a with
// diaeresis (X'C3' X'84', X'C3' X'A4').
TEST(NameClash, OnAFolderThatIgnoresCase) {
  Exfat fat;
  if (fat.mount.empty()) GTEST_SKIP() << "no exFAT folder through FUSE can be made here";
  xb::Pds p;
  // The records hold none of the mapped letters.
  p.members = {{.name = "QDB", .records = ebcs({"FIRST"}), .ispf = xb::Ispf{}},
               {.name = "QEB", .records = ebcs({"LAST"}), .ispf = xb::Ispf{}},
               {.name = "QDZ", .records = ebcs({"ALIAS"}), .ispf = xb::Ispf{}, .aliases = {"QEZ"}}};
  const Bytes xmi = xb::transmission(p);
  RunSpec s = runspec({"-C", fat.mount.string(), "-xmisum", "-dsattr", "-dir"},
                      {{"OS390.XMI", xmi}, {"PORLANX.MAP", "D8 C3\nC4 84\nC5 A4\n"}});
  std::map<std::string, std::string> files;
  s.atend = [&] {
    for (auto& e : fs::directory_iterator(fat.mount)) files[e.path().filename().string()] = readfile(e.path().string());
  };
  RunResult r = runporlanx(s);
  const std::string upper = "\xC3\x84" "b.txt", lower = "\xC3\xA4" "b.txt";
  const std::string zupper = "\xC3\x84" "z.txt", zlower = "\xC3\xA4" "z.txt";
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(row(upper, 7, 1, " OK") + "Error opening " + lower +
                       " for output: a file of that name was written earlier in this run\n" +
                       row(lower, 0, 0, " open err") + row(zupper, 7, 1, " OK") + row(zlower, 7, 1, " OK")),
            std::string::npos)
      << r.out;
  EXPECT_EQ(files, (Files{{upper, "FIRST\r\n"}, {zupper, "ALIAS\r\n"}}));
}
#endif
