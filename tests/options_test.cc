// The long options before the input name: an output folder, chosen
// members, raw bytes, existing files kept; and what stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using xb::Bytes;
using xb::ebcs;
namespace fs = std::filesystem;

namespace {

// The files under folder dir of the run's directory, by their path there.
std::map<std::string, std::string> under(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!fs::is_directory(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = readfile(e.path().string());
  return out;
}

// A library of three members, one with an alias.
xb::Pds library() {
  xb::Pds p;
  p.members = {{.name = "PAYCALC", .records = ebcs({"PAY ONE", "PAY TWO"}), .ispf = xb::Ispf{}, .aliases = {"PAYALT"}},
               {.name = "HELLO", .records = ebcs({"HELLO"}), .ispf = xb::Ispf{}},
               {.name = "SHOWTIME", .records = ebcs({"SHOW"}), .ispf = xb::Ispf{}}};
  return p;
}

const std::map<std::string, std::string> kFiles = {{"paycalc.txt", "PAY ONE\r\nPAY TWO\r\n"},
                                                   {"payalt.txt", "PAY ONE\r\nPAY TWO\r\n"},
                                                   {"hello.txt", "HELLO\r\n"},
                                                   {"showtime.txt", "SHOW\r\n"}};

// -C and --directory: the files land in the folder, made with its parents;
// nothing else changes in the current folder, and the console is the same
// as without the option.
TEST(Options, AnOutputFolder) {
  const Bytes xmi = xb::transmission(library());
  const RunResult plain = runxmi(xmi);
  for (const std::vector<std::string>& opt :
       {std::vector<std::string>{"-C", "out"}, {"--directory", "out"}, {"--directory=out"},
        {"-C", "a/b/c"}, {"-C", "out", "-C", "out"}}) {
    SCOPED_TRACE(opt.back());
    const std::string dir = opt.back().substr(opt.back().find('=') + 1);
    std::map<std::string, std::string> got;
    RunSpec s = runspec(opt);
    s.files = {{"OS390.XMI", xmi}};
    s.atend = [&] { got = under(dir); };
    RunResult r = runporlanx(s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(got, kFiles);
    EXPECT_EQ(r.files.size(), 1u);  // the folder alone
  }
}

// A folder that cannot be made or used: its reason, status 1, nothing
// written and nothing of the input read; a missing input gives its own
// error and no folder.
TEST(Options, AFolderThatCannotBeUsed) {
  const Bytes xmi = xb::transmission(library());
  for (const char* dir : {"OS390.XMI", "OS390.XMI/sub", "plain/sub"}) {
    SCOPED_TRACE(dir);
    RunSpec s = runspec({"-C", dir});
    s.files = {{"OS390.XMI", xmi}, {"plain", "a file"}};
    RunResult r = runporlanx(s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "porlanx: cannot use folder " + std::string(dir) + ": Not a directory\n");
    EXPECT_TRUE(r.files.empty()) << r.files.begin()->first;
  }
  RunResult r = runporlanx(runspec({"-halt", "-C", "out", "NOSUCH"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("Error opening input file NOSUCH.XMI", 0), 0u);
  EXPECT_FALSE(r.files.count("out"));
}

// --member: patterns with * and ?, in any case; an alias by its own name;
// the listing unchanged, the table and the check only the chosen members; a
// pattern that matches nothing is reported once, with status 1.
TEST(Options, ChosenMembers) {
  const Bytes xmi = xb::transmission(library());
  const std::string pay = row("paycalc.txt", 18, 2, " OK"), alt = row("payalt.txt", 18, 2, " OK");
  const std::string hello = row("hello.txt", 7, 1, " OK"), show = row("showtime.txt", 6, 1, " OK");
  struct Case {
    std::vector<std::string> args;
    std::string rows;
    std::vector<std::string> files;
    std::string warnings;
    int status;
    long bytes, recs;
  } cases[] = {
      {{"--member", "pay*"}, alt + pay, {"payalt.txt", "paycalc.txt"}, "", 0, 36, 4},
      {{"--member=PAYALT"}, alt, {"payalt.txt"}, "", 0, 18, 2},
      {{"--member", "h?llo", "--member", "*TIME"}, hello + show, {"hello.txt", "showtime.txt"}, "", 0, 13, 2},
      {{"--member", "NOPE*", "--member", "hello", "--member", "NOPE*", "--member", "x?"},
       hello,
       {"hello.txt"},
       "Warning - no member matches NOPE*\nWarning - no member matches x?\n",
       1,
       7,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = kTableOnly;
    args.insert(args.begin(), c.args.begin(), c.args.end());
    RunResult r = runxmi(xmi, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, kTable + c.rows + report(xmi.size(), 4 * 80, static_cast<long>(c.files.size()), c.bytes,
                                              c.recs, c.warnings));
    std::map<std::string, std::string> want;
    for (const std::string& f : c.files) want[f] = kFiles.at(f);
    EXPECT_EQ(r.files, want);
  }
  // The listing shows every member.
  RunResult all = runxmi(xmi, {"-xmisum", "-dsattr"});
  RunResult one = runxmi(xmi, {"--member", "hello", "-xmisum", "-dsattr"});
  EXPECT_EQ(one.out.substr(0, one.out.find("\noutput")), all.out.substr(0, all.out.find("\noutput")));
}

// --member matches as it always has, whatever the shape of the patterns:
// case, ? and *, runs of *, heads and tails that overlap, patterns longer
// than any name, duplicates (one warning per pattern as given, in order),
// an alias by its own name.
TEST(Options, ChosenMembersByEveryShapeOfPattern) {
  xb::Pds p;
  for (const char* name : {"ABC", "ABCD", "ABCDEFGH", "B", "lower", "$SYS#1", "Q1Q1", "ZZZZZZZ9"})
    p.members.push_back({.name = name, .records = {xb::ebc(name)}, .ispf = xb::Ispf{}});
  p.members[0].aliases = {"AXC"};
  const Bytes xmi = xb::transmission(p);
  std::map<std::string, std::string> content = {{"axc", "ABC\r\n"}};
  for (const xb::Member& m : p.members) {
    std::string f = m.name;
    for (char& ch : f) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    content[f] = m.name + "\r\n";
  }
  const std::vector<std::string> all = {"$sys#1", "abc", "abcd", "abcdefgh", "axc", "b", "lower", "q1q1", "zzzzzzz9"};
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> files;
    std::vector<std::string> unmatched;
  } cases[] = {
      {{"abc"}, {"abc"}, {}},
      {{"axc"}, {"axc"}, {}},
      {{"A?C"}, {"abc", "axc"}, {}},
      {{"a*"}, {"abc", "abcd", "abcdefgh", "axc"}, {}},
      {{"*"}, all, {}},
      {{"*d*"}, {"abcd", "abcdefgh"}, {}},
      {{"?"}, {"b"}, {}},
      {{"??"}, {}, {"??"}},
      {{"LOWER", "lo*R"}, {"lower"}, {}},
      {{"ABC*", "abc", "ABC*", "abc"}, {"abc", "abcd", "abcdefgh"}, {}},
      {{"*9", "$*", "*#?"}, {"$sys#1", "zzzzzzz9"}, {}},
      {{"*1", "$SYS#?"}, {"$sys#1", "q1q1"}, {}},
      {{"ABCDEFGHI", "ABCDEFGH*", "*ABCDEFGH", "A*B*C*D*E*F*G*H*I"}, {"abcdefgh"},
       {"ABCDEFGHI", "A*B*C*D*E*F*G*H*I"}},
      {{"q1*q1", "Q*Q1", "Q1Q*1Q1", "Q1Q1?", "Q1Q1*"}, {"q1q1"}, {"Q1Q*1Q1", "Q1Q1?"}},
      {{"A**C"}, {"abc", "axc"}, {}},
      {{"*?*?*?*?*?*?*?*?*"}, {"abcdefgh", "zzzzzzz9"}, {}},
      {{"??*??*??*??*?", "?*?"}, {"$sys#1", "abc", "abcd", "abcdefgh", "axc", "lower", "q1q1", "zzzzzzz9"},
       {"??*??*??*??*?"}},
      {{"nope", "NOPE", "nope", "x*", "*zq?", "Nope", "x*"}, {}, {"nope", "NOPE", "x*", "*zq?", "Nope"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    std::string trace;
    for (const std::string& pat : c.patterns) {
      args.insert(args.end(), {"--member", pat});
      trace += pat + " ";
    }
    args.insert(args.end(), kTableOnly.begin(), kTableOnly.end());
    SCOPED_TRACE(trace);
    RunResult r = runxmi(xmi, args);
    std::map<std::string, std::string> want;
    for (const std::string& f : c.files) want[f + ".txt"] = content.at(f);
    std::string warnings;
    for (const std::string& u : c.unmatched) warnings += "Warning - no member matches " + u + "\n";
    EXPECT_EQ(r.status, c.unmatched.empty() ? 0 : 1);
    EXPECT_EQ(r.files, want);
    size_t at = r.out.find("records\n", r.out.find("\nWrote ")) + 8;
    EXPECT_EQ(r.out.substr(at), warnings + "Done\n");
  }
}

// A second of a run's time; an unoptimised build under AddressSanitizer
// takes several times as long for the same work.
#ifdef __SANITIZE_ADDRESS__
constexpr double kSecond = 5.0;
#else
constexpr double kSecond = 1.0;
#endif

// 80,000 patterns over 1,000 members in well under a second: the work per
// entry does not grow with the patterns, nor the warnings with their
// square. Exact names, heads and tails before and after a wildcard, a ?
// pattern, and thousands of duplicates; 30 members chosen.
TEST(Options, ManyPatternsOverManyMembersInUnderASecond) {
  xb::Pds p;
  p.dirblocksperrecord = 40;
  char name[16];
  for (int i = 0; i < 1000; i++) {
    snprintf(name, sizeof name, "M%04d", i);
    p.members.push_back({.name = name, .records = {xb::ebc(name)}, .ispf = xb::Ispf{}});
  }
  const Bytes xmi = xb::transmission(p);
  std::vector<std::string> args = kTableOnly, pats;
  std::map<std::string, std::string> want;
  for (int i = 0; i < 1000; i += 50) {
    snprintf(name, sizeof name, "m%04d", i);
    pats.push_back(name);
    want[std::string(name) + ".txt"] = "M" + std::string(name + 1) + "\r\n";
  }
  pats.push_back("M099?");
  for (int i = 990; i < 1000; i++) want["m0" + std::to_string(i) + ".txt"] = "M0" + std::to_string(i) + "\r\n";
  std::string warnings;
  for (const char* form : {"N%05d", "*X%05d", "Q%05d*"}) {
    for (int i = 0; i < 20000 + 10000 * (form[0] == 'N'); i++) {
      snprintf(name, sizeof name, form, i);
      pats.push_back(name);
      warnings += "Warning - no member matches " + std::string(name) + "\n";
    }
  }
  while (pats.size() < 80000) pats.push_back(pats.size() % 2 ? "m0000" : "N00000");
  for (const std::string& pat : pats) args.insert(args.end(), {"--member", pat});
  auto start = std::chrono::steady_clock::now();
  RunResult r = runxmi(xmi, args);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.files, want);
  size_t at = r.out.find("records\n", r.out.find("\nWrote 30 files, ")) + 8;
  EXPECT_EQ(r.out.substr(at), warnings + "Done\n");
  EXPECT_LT(seconds, kSecond);
}

// --raw: the records' bytes as the unload holds them, whatever the editing
// options say; V records with their RDWs; U blocks and a short F record as
// they are; a member that is a transmission still counted as one.
TEST(Options, RawBytes) {
  const Bytes a = xb::ebcpad("FIRST", 72) + xb::ebc("00000100"), b = xb::ebc("SHORT");
  struct Case {
    const char* what;
    int recfm, lrecl, blksize;
    std::vector<Bytes> records;
    Bytes file;
    long recs;
  } cases[] = {
      {"FB", 0x90, 80, 800, {a, xb::ebcpad("", 80)}, a + xb::ebcpad("", 80), 2},
      {"VB", 0x50, 84, 300, {a, b, Bytes()},
       xb::be(84, 2) + xb::be(0, 2) + a + xb::be(9, 2) + xb::be(0, 2) + b + xb::be(4, 2) + xb::be(0, 2), 3},
      {"U", 0xC0, 0, 6144, {Bytes("\x00\x01\x0A\x0D\x40", 5), b}, Bytes("\x00\x01\x0A\x0D\x40", 5) + b, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xb::Pds p{.recfm = c.recfm, .lrecl = c.lrecl, .blksize = c.blksize};
    p.members = {{.name = "MEM", .records = c.records}};
    Bytes xmi = xb::transmission(p);
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, {"+rdw", "+seq", "-trim", "-tran"}, {"+list"}}) {
      std::vector<std::string> args = kTableOnly;
      args.insert(args.begin(), "--raw");
      args.insert(args.end(), more.begin(), more.end());
      RunResult r = runxmi(xmi, args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"mem.txt", c.file}}));
      EXPECT_NE(r.out.find(row("mem.txt", static_cast<long>(c.file.size()), c.recs, " ? no ISPF statistics")),
                std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("Note - RECFM U"), std::string::npos);
    }
  }
  // A short F record: the bytes there are, no fill.
  xb::Pds p;
  p.members = {{.name = "MEM"}};
  std::vector<Bytes> u = xb::unloadrecords(p);
  u.back() = xb::datablock(a + xb::ebc("TAIL")) + xb::eom();
  xb::Xmit x = xb::head(p, u);
  for (const Bytes& r : u) x.data(r);
  x.control(xb::inmr06());
  RunResult r = runxmi(x.bytes, {"--raw", "-xmisum", "-dsattr", "-dir"});
  EXPECT_EQ(r.files.at("mem.txt"), a + xb::ebc("TAIL"));
  EXPECT_NE(r.out.find(row("mem.txt", 84, 2, " ? no ISPF statistics")), std::string::npos) << r.out;

  // A member that is a transmission: written as one, and counted in its note.
  xb::Pds inner;
  inner.members = {{.name = "IN", .records = ebcs({"INSIDE"})}};
  Bytes innerxmi = xb::transmission(inner);
  std::vector<Bytes> recs;
  for (size_t i = 0; i < innerxmi.size(); i += 80) recs.push_back(innerxmi.substr(i, 80));
  xb::Pds outer;
  outer.members = {{.name = "NESTED", .records = recs}};
  r = runxmi(xb::transmission(outer), {"--raw", "-xmisum", "-dsattr", "-dir"});
  EXPECT_EQ(r.status, 0);
  Bytes padded = innerxmi;
  padded.resize(recs.size() * 80, '\x40');
  EXPECT_EQ(r.files.at("nested.txt"), padded);
  EXPECT_NE(r.out.find("Note - 1 member file(s) hold transmissions"), std::string::npos);
}

// The note on RECFM U members written as text: under +tran only, once.
TEST(Options, TheLoadModuleNote) {
  xb::Pds p{.recfm = 0xC0, .lrecl = 0, .blksize = 6144};
  p.members = {{.name = "LOAD1", .records = ebcs({"BLOCK"})}, {.name = "LOAD2", .records = ebcs({"BLOCK"})}};
  const Bytes xmi = xb::transmission(p);
  const std::string note = "Note - RECFM U members are usually load modules; --raw writes their bytes unchanged\n";
  struct Case {
    std::vector<std::string> args;
    bool note;
  } cases[] = {{{}, true}, {{"--raw"}, false}, {{"-tran"}, false}, {{"--member", "LOAD2"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "+tran" : c.args[0]);
    RunResult r = runxmi(xmi, c.args);
    EXPECT_EQ(r.status, 0);
    const std::string tail = (c.note ? note : "") + "Done\n";
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail);
    EXPECT_NE(r.out.find("Wrote "), std::string::npos);
  }
}

// -k and --keep: an existing file is left as it is, its member takes the
// open-error path and the status is 1; the other members are written.
TEST(Options, ExistingFilesKept) {
  const Bytes xmi = xb::transmission(library());
  for (const char* opt : {"-k", "--keep"}) {
    SCOPED_TRACE(opt);
    RunSpec s = runspec({opt, "-xmisum", "-dsattr", "-dir"});
    s.files = {{"OS390.XMI", xmi}, {"hello.txt", "MINE"}};
    std::string kept;
    s.atend = [&] { kept = readfile("hello.txt"); };
    RunResult r = runporlanx(s);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error opening hello.txt for output"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(row("hello.txt", 0, 0, " open err")), std::string::npos);
    EXPECT_EQ(kept, "MINE");
    std::map<std::string, std::string> want = kFiles;
    want.erase("hello.txt");
    EXPECT_EQ(r.files, want);
  }
}

// After the input name the long options are options too.
TEST(Options, OptionsAfterTheInputName) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HELLO"}), .ispf = xb::Ispf{}}};
  RunSpec s = runspec({"LIB", "--raw", "-C", "out"});
  s.files = {{"LIB.XMI", xb::transmission(p)}};
  std::map<std::string, std::string> got;
  s.atend = [&] { got = under("out"); };
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"hello.txt", xb::ebcpad("HELLO", 80)}}));
  // -CDIR is -C DIR.
  s.args = {"LIB", "-Cout"};
  r = runporlanx(s);
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"hello.txt", "HELLO\r\n"}}));
  // A long option that takes a value, as the last argument, is an option
  // error.
  for (const char* opt : {"-C", "--directory", "--member", "--member="}) {
    SCOPED_TRACE(opt);
    RunResult e = runporlanx(runspec({opt}));
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "Option error: " + std::string(opt) + "\n");
  }
}

}  // namespace
