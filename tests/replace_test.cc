// What a run may never take the place of, and what it leaves when a
// replacement goes wrong, end to end: the --json=FILE report and the
// command's inputs, a member file whose write fails in place of a file that
// was there, a file set aside by a run that was killed, a file another
// program makes while the run looks at the name, and -O with no standard
// output.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/file.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using xb::Bytes;
using xb::ebcs;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

namespace {

// HELLO and WORLD, each with statistics that match.
Bytes twomembers() {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HI"}), .ispf = xb::Ispf{}},
               {.name = "WORLD", .records = ebcs({"EARTH"}), .ispf = xb::Ispf{}}};
  return xb::transmission(p);
}

// "Error opening NAME for output: WHY" and the row it gets.
std::string refused(const std::string& name, const std::string& why) {
  return "Error opening " + name + " for output: " + why + "\n" + row(name, 0, 0, " open err");
}

// A run, and every regular file of its folder and below afterwards (the
// files placed first and hidden names too) by its path there.
struct Seen {
  RunResult res;
  Files files;
};

Seen runseen(RunSpec s) {
  Seen t;
  auto end = s.atend;
  s.atend = [&t, end] {
    if (end) end();
    for (auto& e : fs::recursive_directory_iterator("."))
      if (e.is_regular_file()) t.files[fs::relative(e.path(), ".").generic_string()] = readfile(e.path().string());
  };
  t.res = runporlanx(s);
  return t;
}

// ---------------------------------------------------------------- the JSON report

// --json=FILE naming an input, by its path or as the same file under
// another name (an earlier or a later input, one found by its ".xmi"
// retry, OS390.XMI when none is named): an option error before anything is read; every input stays as
// it was, and no file is made.
TEST(JsonFile, NamingAnInputIsAnOptionError) {
  const Files in = {{"EX.xmi", twomembers()}, {"B.XMI", twomembers()}, {"OS390.XMI", twomembers()}};
  const std::vector<std::string> cases[] = {
      {"--json=EX.xmi", "EX.xmi"},
      {"--json=OS390.XMI"},
      {"--json=B.XMI", "EX.xmi", "B.XMI"},
      {"--json=./B.XMI", "EX.xmi", "B.XMI"},
      {"EX", "--json=EX.xmi", "-q"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    Seen t = runseen(runspec(args, in));
    EXPECT_EQ(t.res.status, 1);
    const std::string file = (args[0] == "EX" ? args[1] : args[0]).substr(7);
    const std::string line = "Option error: --json=" + file + " is an input";
    if (args.back() == "-q")
      EXPECT_EQ(t.res.err, "porlanx: EX: " + line + "\n");
    else
      EXPECT_EQ(t.res.out, line + "\n");
    EXPECT_EQ(t.files, in);
  }
}

// The report's file is made at the end, in place of what had the name: a
// member whose file would take that name, in FILE's folder, is refused
// (the row "open err", the document the file's content); in another folder
// the name is free. A folder that cannot take the file is an option error
// before anything is read.
TEST(JsonFile, AMembersNameIsRefused) {
  const Bytes xmi = twomembers();
  const std::string table = kTable + refused("hello.txt", "it is the JSON report") + row("world.txt", 7, 1, " OK") +
                            report(xmi.size(), 160, 1, 7, 1, kMismatch);
  struct Case {
    std::vector<std::string> args;
    std::string doc;                   // where the document is
    std::string hello;                 // hello.txt's path, "" when refused
  } cases[] = {
      {{"--json=hello.txt"}, "hello.txt", ""},
      {{"-C", "out", "--json=out/hello.txt"}, "out/hello.txt", ""},
      {{"-C", "out", "--json=out/../out/hello.txt"}, "out/hello.txt", ""},
      {{"-C", "out", "--json=hello.txt"}, "hello.txt", "out/hello.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = kTableOnly;
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunSpec s = runspec(args, {{"OS390.XMI", xmi}});
    s.atstart = [](::Run&) { fs::create_directory("out"); };
    Seen t = runseen(s);
    if (c.hello.empty()) {
      EXPECT_EQ(t.res.status, 1);
      EXPECT_EQ(t.res.out, table);
    } else {
      EXPECT_EQ(t.res.status, 0);
      EXPECT_EQ(t.files[c.hello], "HI\r\n");
    }
    const std::string& doc = t.files[c.doc];
    EXPECT_EQ(doc.rfind("{\"input\": \"OS390.XMI\"", 0), 0u) << doc;
    if (c.hello.empty()) {
      EXPECT_NE(doc.find("\"errors\": [\"Error opening hello.txt for output: it is the JSON report\"]"),
                std::string::npos)
          << doc;
    }
    EXPECT_EQ(t.files.size(), c.hello.empty() ? 3u : 4u);  // nothing under a hidden name
  }
  // On a folder that finds names whatever their case, HELLO.TXT is the
  // same name.
  if (onwindows) {
    Seen t = runseen(runspec({"-xmisum", "-dsattr", "-dir", "--json=HELLO.TXT"}, {{"OS390.XMI", xmi}}));
    EXPECT_EQ(t.res.out, table);
  }
  Seen none = runseen(runspec({"--json=nowhere/doc.json"}, {{"OS390.XMI", xmi}}));
  EXPECT_EQ(none.res.status, 1);
  EXPECT_EQ(none.res.out, "Option error: --json=nowhere/doc.json cannot be written: No such file or directory\n");
  EXPECT_EQ(none.files.size(), 1u);
}

// A --json=FILE that is a symbolic link, or a device, is written through as
// it is: the link stays a link, and its file holds the document.
TEST(JsonFile, ALinkOrADeviceIsWrittenThrough) {
  if (onwindows) GTEST_SKIP() << "Wine makes no Windows symbolic link";
  const Bytes xmi = twomembers();
  bool link = false;
  RunSpec s = runspec({"-q", "--json=link.json"}, {{"OS390.XMI", xmi}, {"real.json", "MINE"}});
  s.links = {{"link.json", "real.json"}};
  s.atend = [&link] { link = fs::is_symlink("link.json"); };
  Seen t = runseen(s);
  EXPECT_EQ(t.res.status, 0);
  EXPECT_TRUE(link);
  EXPECT_EQ(t.files["real.json"].rfind("{\"input\": \"OS390.XMI\"", 0), 0u) << t.files["real.json"];
  Seen null = runseen(runspec({"-q", "--json=/dev/null"}, {{"OS390.XMI", xmi}}));
  EXPECT_EQ(null.res.status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// ---------------------------------------------------------------- the other inputs

// porlanx x.xmi x/hello.txt: the first input's member HELLO would take the
// place of the second input, which is refused as its own input is; the
// second is then read as the transmission it is.
TEST(Inputs, AMemberFileNeverTakesALaterInputsPlace) {
  const Bytes xmi = twomembers();
  RunSpec s = runspec({"-halt", "-xmisum", "-dsattr", "-dir", "x.xmi", "x/hello.txt"}, {{"x.xmi", xmi}});
  s.atstart = [xmi](::Run&) {
    fs::create_directory("x");
    std::ofstream("x/hello.txt", std::ios::binary) << xmi;
  };
  Seen t = runseen(s);
  EXPECT_EQ(t.res.status, 1);
  auto of = [](std::string text, const std::string& input) { return text.replace(text.find("OS390.XMI"), 9, input); };
  EXPECT_EQ(t.res.out, "==> x.xmi <==\n" + kTable + refused("hello.txt", "it is the input file") +
                           row("world.txt", 7, 1, " OK") + of(report(xmi.size(), 160, 1, 7, 1, kMismatch), "x.xmi") +
                           "\n==> x/hello.txt <==\n" + kTable + row("hello.txt", 4, 1, " OK") +
                           row("world.txt", 7, 1, " OK") + of(report(xmi.size(), 160, 2, 11, 2), "x/hello.txt"));
  EXPECT_EQ(t.files, (Files{{"x.xmi", xmi},
                            {"x/hello.txt", xmi},
                            {"x/world.txt", "EARTH\r\n"},
                            {"hello.txt.d/hello.txt", "HI\r\n"},
                            {"hello.txt.d/world.txt", "EARTH\r\n"}}));
}

// ---------------------------------------------------------------- a write that fails

// n records of 80 letters: 82 bytes a line.
std::vector<Bytes> lines(int n) {
  std::vector<Bytes> out;
  for (int i = 0; i < n; i++) out.push_back(xb::ebc(std::string(80, static_cast<char>('A' + i % 26))));
  return out;
}

// Under a file-size limit of 100000 bytes, BIG (328000 bytes) fails in the
// middle: in place of a file that was there, its partial file goes and the
// old one is back, whole, under its name; a new one stays as far as it was
// written. Both rows say "write err", and nothing is left under a hidden
// name.
TEST(WriteErrors, AFailedReplacementPutsTheOldFileBack) {
  if (onwindows) GTEST_SKIP() << "a file-size limit on a process (setrlimit) is POSIX only";
  xb::Pds p;
  p.members = {{.name = "BIG", .records = lines(4000), .ispf = xb::Ispf{}},
               {.name = "NEW", .records = lines(4000), .ispf = xb::Ispf{}},
               {.name = "SMALL", .records = ebcs({"ONE"}), .ispf = xb::Ispf{}}};
  const Bytes xmi = xb::transmission(p);
  std::string text;
  for (int i = 0; i < 4000; i++) text += std::string(80, static_cast<char>('A' + i % 26)) + "\r\n";
  RunSpec s;
  s.args = kTableOnly;
  s.files = {{"OS390.XMI", xmi}};
  s.atstart = [](::Run&) {
    std::ofstream("big.txt", std::ios::binary) << "MINE";
    std::ofstream("small.txt", std::ios::binary) << "OLD";
  };
  RunResult r = runchild(s, 100000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + "Error writing big.txt: File too large\n" + row("big.txt", 328000, 4000, " write err") +
                       "Error writing new.txt: File too large\n" + row("new.txt", 328000, 4000, " write err") +
                       row("small.txt", 5, 1, " OK") + report(xmi.size(), 80 * 8001, 1, 5, 1, kMismatch));
  EXPECT_TRUE(r.files == (Files{{"big.txt", "MINE"}, {"new.txt", text.substr(0, 100000)}, {"small.txt", "ONE\r\n"}}));
}

// A copy to an alias's name that fails puts back the file it replaced too.
TEST(WriteErrors, AFailedCopyPutsTheOldFileBack) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit on a process (setrlimit) is POSIX only";
#else
  xb::Pds p;
  p.members = {{.name = "MAIN", .records = lines(100), .ispf = xb::Ispf{}, .aliases = {"ALT", "MORE"}}};
  const Bytes xmi = xb::transmission(p);
  std::string text;
  for (int i = 0; i < 100; i++) text += std::string(80, static_cast<char>('A' + i % 26)) + "\r\n";
  RunSpec s;
  s.args = kTableOnly;
  s.files["OS390.XMI"] = xmi;
  s.atstart = [](::Run& r) {
    std::ofstream("more.txt", std::ios::binary) << "MINE";
    r.dbugshowclose = 1;
    r.dbugnolink = 1;
    limitafterclose(r);
  };
  RunResult r = runchild(s, 1 << 30);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + "closeout: closing alt.txt\n" + "Error writing main.txt: File too large\n" +
                       "Error writing more.txt: File too large\n" + row("alt.txt", 8200, 100, " OK") +
                       row("main.txt", 8200, 100, " write err") + row("more.txt", 8200, 100, " write err") +
                       report(xmi.size(), 8000, 1, 8200, 100, kMismatch));
  EXPECT_TRUE(r.files == (Files{{"alt.txt", text}, {"main.txt", text.substr(0, 2000)}, {"more.txt", "MINE"}}));
#endif
}

// ---------------------------------------------------------------- files an interrupted run left

const std::string kHidden = ".hello.txt.porlanx-old";

std::string restored(const std::string& hidden) {
  return "Note - " + hidden + " was left by an interrupted run; restored as hello.txt\n";
}

std::string left(const std::string& hidden) {
  return "Warning - " + hidden + " was left by an interrupted run; it holds hello.txt as it was before\n";
}

// A file under one of hello.txt's hidden names, as a killed run leaves it:
// with hello.txt missing it is renamed back (a note), then replaced as an
// existing file is (kept under -k); with hello.txt there it stays where it
// is (a warning, status 1), and the member's own replacement takes a
// hidden name of its own, which it removes. The names are looked at up to
// the first missing one. Under -t nothing changes and the report is the
// same.
TEST(LeftBehind, RestoredOrReported) {
  const Bytes xmi = twomembers();
  const std::string hi = row("hello.txt", 4, 1, " OK"), world = row("world.txt", 7, 1, " OK");
  struct Case {
    std::vector<std::string> options;
    Files placed;
    std::string rows;
    int status;
    Files after;                       // the files of the folder, less OS390.XMI and world.txt
  } cases[] = {
      {{}, {{kHidden, "OLD"}}, restored(kHidden) + hi, 0, {{"hello.txt", "HI\r\n"}}},
      {{"-k"}, {{kHidden, "OLD"}}, restored(kHidden) + refused("hello.txt", "the file exists and --keep was given"), 1,
       {{"hello.txt", "OLD"}}},
      {{}, {{kHidden, "OLD"}, {"hello.txt", "NOW"}}, left(kHidden) + hi, 1, {{kHidden, "OLD"}, {"hello.txt", "HI\r\n"}}},
      {{}, {{kHidden, "OLD"}, {kHidden + "2", "OLDER"}, {kHidden + "4", "GAP"}},
       restored(kHidden) + left(kHidden + "2") + hi, 1,
       {{kHidden + "2", "OLDER"}, {kHidden + "4", "GAP"}, {"hello.txt", "HI\r\n"}}},
  };
  for (const Case& c : cases)
    for (bool test : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.options) + (test ? " -t" : ""));
      std::vector<std::string> args = kTableOnly;
      args.insert(args.end(), c.options.begin(), c.options.end());
      if (test) args.push_back("-t");
      Files files = c.placed;
      files["OS390.XMI"] = xmi;
      Seen t = runseen(runspec(args, files));
      const bool kept = c.rows.find("open err") != std::string::npos;
      EXPECT_EQ(t.res.out, kTable + c.rows + world + report(xmi.size(), 160, kept ? 1 : 2, kept ? 7 : 11, kept ? 1 : 2,
                                                            kept ? kMismatch : ""));
      EXPECT_EQ(t.res.status, c.status);
      t.files.erase("OS390.XMI");
      if (test) {
        EXPECT_EQ(t.files, c.placed);
        continue;
      }
      EXPECT_EQ(t.files["world.txt"], "EARTH\r\n");
      t.files.erase("world.txt");
      EXPECT_EQ(t.files, c.after);
    }
}

// A hidden file whose lock a run holds is one that run is replacing: it is
// neither restored nor reported, and no other run takes its name.
TEST(LeftBehind, AFileARunHoldsIsLeftAlone) {
  if (onwindows) GTEST_SKIP() << "the lock is taken here with flock";
#ifndef _WIN32
  const Bytes xmi = twomembers();
  int held = -1;
  RunSpec s = runspec(kTableOnly, {{"OS390.XMI", xmi}, {kHidden, "OLD"}, {"hello.txt", "NOW"}});
  s.atstart = [&held](::Run&) {
    held = open(kHidden.c_str(), O_RDONLY);
    flock(held, LOCK_EX);
  };
  s.atend = [&held] { close(held); };
  Seen t = runseen(s);
  EXPECT_EQ(t.res.status, 0);
  EXPECT_EQ(t.res.out, kTable + row("hello.txt", 4, 1, " OK") + row("world.txt", 7, 1, " OK") +
                           report(xmi.size(), 160, 2, 11, 2));
  EXPECT_EQ(t.files, (Files{{"OS390.XMI", xmi}, {kHidden, "OLD"}, {"hello.txt", "HI\r\n"}, {"world.txt", "EARTH\r\n"}}));
#endif
}

// ---------------------------------------------------------------- a file made meanwhile

// Another program puts a new file at hello.txt between the run's look at
// the existing one and its setting it aside: the new file is left as it
// is, and the reason says what happened.
void replacehello(const char* name) {
  std::ofstream("theirs.tmp", std::ios::binary) << "THEIRS";
  fs::rename("theirs.tmp", name);
}

TEST(Meanwhile, AFileMadeBetweenTheLookAndTheReplacement) {
  const Bytes xmi = twomembers();
  RunSpec s = runspec(kTableOnly, {{"OS390.XMI", xmi}});
  s.atstart = [](::Run& r) {
    std::ofstream("hello.txt", std::ios::binary) << "MINE";
    r.dbugmeanwhile = replacehello;
  };
  Seen t = runseen(s);
  EXPECT_EQ(t.res.status, 1);
  EXPECT_EQ(t.res.out, kTable + refused("hello.txt", "made by another program meanwhile") + row("world.txt", 7, 1, " OK") +
                           report(xmi.size(), 160, 1, 7, 1, kMismatch));
  EXPECT_EQ(t.files, (Files{{"OS390.XMI", xmi}, {"hello.txt", "THEIRS"}, {"world.txt", "EARTH\r\n"}}));
}

// ---------------------------------------------------------------- -O without standard output

// porlanx -O X >&-: the data would go nowhere, so the command fails before
// the input is read, as on a full device; no file is made.
TEST(ToStdout, NoStandardOutputIsAnError) {
  ProgSpec s;
  s.args = {"-O"};
  s.files["OS390.XMI"] = twomembers();
  s.closeout = true;
  RunResult r = runprog(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, consoletext("porlanx: error writing standard output: Bad file descriptor\n"));
  EXPECT_TRUE(r.files.empty());
}

}  // namespace
