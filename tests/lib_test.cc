// The library (include/porlanx/porlanx.h) against the command: for each
// transmission and options, every member's text() and bytes() are the bytes
// of the file the command writes, and the facts are the report's; input
// that cannot be opened gives an error, a damaged transmission its warnings.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "porlanx/porlanx.h"
#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using xb::Bytes;

namespace {

std::vector<Bytes> lines(const std::string& prefix, int n) {
  std::vector<Bytes> v;
  for (int i = 0; i < n; i++) v.push_back(xb::ebc(prefix + " LINE " + std::to_string(i) + "   "));
  return v;
}

// A library of fixed records whose members meet in the unload records, an
// empty member, an alias, a member that is itself a transmission.
xb::Pds library() {
  xb::Pds p;
  p.blocksperrecord = 3;
  p.spanmembers = true;
  p.members.push_back({"ALPHA", lines("ALPHA", 25), xb::Ispf{}, {"ALIAS1"}});
  p.members.push_back({"EMPTY", {}, {}, {}});
  p.members.push_back({"GAMMA", lines("GAMMA       00001000", 7), {}, {}});
  xb::Pds inner;
  inner.members.push_back({"IN", lines("IN", 3), {}, {}});
  Bytes x = xb::transmission(inner);
  std::vector<Bytes> recs;
  for (size_t at = 0; at < x.size(); at += 80) recs.push_back(x.substr(at, 80));
  p.members.push_back({"NESTED", recs, {}, {}});
  return p;
}

xb::Pds variable() {
  xb::Pds p;
  p.dsn = "USER.VB.LIB";
  p.recfm = 0x50;
  p.lrecl = 255;
  p.blksize = 1000;
  p.blocksperrecord = 2;
  p.members.push_back({"V1", lines("VARIABLE", 40), {}, {}});
  p.members.push_back({"V2", {xb::ebc(""), xb::ebc("SHORT  ")}, {}, {}});
  return p;
}

xb::Pds pdse() {
  xb::Pds p = library();
  p.members.erase(p.members.begin() + 3);  // no nested transmission
  p.pdse = 1;
  return p;
}

// Every member's data from the library, under the arguments' options, is
// the file the command writes with them.
void samefiles(const Bytes& xmi, const std::vector<std::string>& args, const porlanx::Options& o) {
  RunResult cmd = runxmi(xmi, args);
  auto t = porlanx::open(xmi.data(), xmi.size(), o);
  ASSERT_TRUE(t) << t.error;
  int seen = 0;
  for (const porlanx::Member* m : t->members()) {
    if (m->file.empty()) continue;
    SCOPED_TRACE(m->name);
    ASSERT_TRUE(cmd.files.count(m->file)) << m->file;
    auto text = m->text();
    auto bytes = m->bytes();
    ASSERT_TRUE(bytes) << bytes.error;
    if (text) {
      EXPECT_EQ(*text, cmd.files[m->file]);
    } else {
      // Written as its bytes: the same bytes under any options.
      EXPECT_EQ(*bytes, cmd.files[m->file]);
    }
    // The row's bytes, as the command's (whose rows leave RDWs out).
    if (!o.rdw || o.raw) {
      EXPECT_EQ(static_cast<long long>(cmd.files[m->file].size()), m->size);
    }
    seen++;
  }
  EXPECT_GT(seen, 0);
}

TEST(Library, DataAsTheCommandWritesIt) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    porlanx::Options o;
  };
  porlanx::Options def, raw, seq, notrim, rdw, notran, ext, lf, utf8, upper;
  raw.raw = true;
  seq.seq = true;
  notrim.trim = false;
  rdw.rdw = true;
  notran.translate = false;
  ext.ext = "asm";
  lf.lf = true;
  utf8.utf8 = true;
  utf8.codepage = 1047;
  upper.upper = true;
  upper.touch = true;
  const Case cases[] = {
      {"defaults", {}, def},       {"raw", {"--raw"}, raw},         {"seq", {"+seq"}, seq},
      {"notrim", {"-trim"}, notrim}, {"rdw", {"+rdw"}, rdw},        {"notran", {"-tran"}, notran},
      {"ext", {"--ext=asm"}, ext},  {"lf", {"--lf"}, lf},
      {"utf8", {"--utf8", "--codepage=1047"}, utf8}, {"upper", {"--upper", "--touch"}, upper},
  };
  const std::pair<const char*, Bytes> inputs[] = {
      {"library", xb::transmission(library())},
      {"variable", xb::transmission(variable())},
      {"pdse", xb::transmission(pdse())},
  };
  for (const auto& [what, xmi] : inputs)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(what) + " " + c.name);
      std::vector<std::string> args = {"-halt"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      samefiles(xmi, args, c.o);
    }
}

TEST(Library, FactsOfTheReport) {
  Bytes xmi = xb::transmission(library());
  auto t = porlanx::open(xmi.data(), xmi.size());
  ASSERT_TRUE(t) << t.error;
  ASSERT_EQ(t->files.size(), 1u);
  EXPECT_EQ(t->files[0].kind, "library");
  EXPECT_EQ(t->files[0].dataset, "USER.TEST.PDS");
  EXPECT_EQ(t->files[0].recfm, "FB");
  std::vector<std::string> names;
  for (const porlanx::Member* m : t->members()) names.push_back(m->name);
  EXPECT_EQ(names, (std::vector<std::string>{"ALIAS1", "ALPHA", "EMPTY", "GAMMA", "NESTED"}));
  auto alias = t->member("ALIAS1");
  ASSERT_TRUE(alias);
  EXPECT_TRUE((*alias)->alias);
  EXPECT_EQ(*(*alias)->text(), *(*t->member("ALPHA"))->text());
  EXPECT_TRUE((*t->member("ALPHA"))->stats);
  EXPECT_EQ((*t->member("ALPHA"))->check, "ok");
  EXPECT_EQ(*(*t->member("EMPTY"))->text(), "");
  // A member that is a transmission has no text; its bytes are the inner one.
  auto nested = (*t->member("NESTED"))->text();
  EXPECT_FALSE(nested);
  auto inner = porlanx::open((*t->member("NESTED"))->bytes()->data(), (*t->member("NESTED"))->bytes()->size());
  ASSERT_TRUE(inner) << inner.error;
  EXPECT_EQ(inner->members().size(), 1u);
  EXPECT_FALSE(t->member("NOSUCH"));

  // --member: the others are not selected, and their data is had all the same.
  porlanx::Options o;
  o.member = {"G*"};
  auto sel = porlanx::open(xmi.data(), xmi.size(), o);
  ASSERT_TRUE(sel);
  EXPECT_EQ((*sel->member("ALPHA"))->check, "not selected");
  EXPECT_EQ((*sel->member("GAMMA"))->check, "no statistics");
  EXPECT_EQ(*(*sel->member("ALPHA"))->text(), *(*t->member("ALPHA"))->text());
}

TEST(Library, InputThatIsNoTransmission) {
  const std::pair<Bytes, const char*> cases[] = {
      {"", "Input file not a TSO TRANSMIT dataset"},
      {"just some text that is no transmission\n", "Input file not a TSO TRANSMIT dataset"},
      {Bytes(5000, '\0'), "Input file not a TSO TRANSMIT dataset"},
  };
  for (const auto& [bytes, error] : cases) {
    auto t = porlanx::open(bytes.data(), bytes.size());
    EXPECT_FALSE(t);
    EXPECT_EQ(t.error, error);
  }
  auto missing = porlanx::open("/nonexistent/folder/LIB.XMI");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, "Error opening input file /nonexistent/folder/LIB.XMI: No such file or directory");
  porlanx::Options bad;
  bad.ext = std::string(40, 'x');
  Bytes xmi = xb::transmission(library());
  auto t = porlanx::open(xmi.data(), xmi.size(), bad);
  EXPECT_FALSE(t);
  EXPECT_EQ(t.error, "Fatal error; output extension longer than 39 characters");
  porlanx::Options map;
  map.maptext = "C1 61\nB 41\n";
  auto m = porlanx::open(xmi.data(), xmi.size(), map);
  EXPECT_FALSE(m);
  EXPECT_NE(m.error.find("Invalid hex digit"), std::string::npos) << m.error;
}

TEST(Library, DamagedTransmissionOpensAsFarAsItIsWhole) {
  Bytes xmi = xb::transmission(library());
  // Cut at every length in steps: never a crash, an error only before INMR01 is whole.
  for (size_t n = 0; n < xmi.size(); n += 97) {
    SCOPED_TRACE(n);
    Bytes cut = xmi.substr(0, n);
    auto t = porlanx::open(cut.data(), cut.size());
    if (!t) continue;
    EXPECT_FALSE(t->warnings.empty());
    for (const porlanx::Member* m : t->members()) {
      auto b = m->bytes();
      if (m->check == "no data") {
        EXPECT_FALSE(b);
      }
    }
  }
  Bytes cut = xmi.substr(0, xmi.size() * 2 / 3);
  auto t = porlanx::open(cut.data(), cut.size());
  ASSERT_TRUE(t) << t.error;
  EXPECT_EQ(t->warnings.back(), "Warning - # PDS members vs. # files written mismatch");
  RunResult cmd = runxmi(cut, {"-halt"});
  for (const porlanx::Member* m : t->members())
    if (!m->file.empty()) {
      auto b = m->text();
      ASSERT_TRUE(b) << b.error;
      EXPECT_EQ(*b, cmd.files[m->file]);
    }
}

TEST(Library, MapGivenAsTextOrFile) {
  Bytes xmi = xb::transmission(library());
  std::string mapfile = "F5 78\n";  // 5 as x, which no name nor record name has
  RunResult cmd = runxmi(xmi, {"-halt"});
  RunResult mapped = runporlanx(runspec({"-halt"}, {{"OS390.XMI", xmi}, {"PORLANX.MAP", mapfile}}));
  porlanx::Options o;
  o.maptext = mapfile;
  auto t = porlanx::open(xmi.data(), xmi.size(), o);
  ASSERT_TRUE(t) << t.error;
  auto text = (*t->member("ALPHA"))->text();
  ASSERT_TRUE(text) << text.error;
  EXPECT_EQ(*text, mapped.files["alpha.txt"]);
  EXPECT_NE(mapped.files["alpha.txt"], cmd.files["alpha.txt"]);
  // Without a map given, none is read, wherever the caller is.
  auto plain = porlanx::open(xmi.data(), xmi.size());
  EXPECT_EQ(*(*plain->member("ALPHA"))->text(), cmd.files["alpha.txt"]);
}

TEST(Library, ExtractWritesTheCommandsFiles) {
  Bytes xmi = xb::transmission(library());
  RunResult cmd = runxmi(xmi, {"-halt"});
  auto t = porlanx::open(xmi.data(), xmi.size());
  ASSERT_TRUE(t);
  std::filesystem::path dir = maketempdir("porlanx-lib");
  auto e = t->extract((dir / "out").string());
  ASSERT_TRUE(e) << e.error;
  EXPECT_EQ(e->status, 0);
  std::map<std::string, std::string> got;
  for (const auto& f : std::filesystem::directory_iterator(dir / "out"))
    got[f.path().filename().string()] = readfile(f.path().string());
  cmd.files.erase("OS390.XMI");
  EXPECT_EQ(got, cmd.files);
  // A folder that cannot be made.
  auto bad = t->extract((dir / "out" / "alpha.txt" / "x").string());
  EXPECT_FALSE(bad);
  EXPECT_NE(bad.error.find("porlanx: cannot use folder"), std::string::npos) << bad.error;
  // A second time under skipold (-n): every file there is kept, status 0.
  std::ofstream((dir / "out" / "alpha.txt").string()) << "MINE";
  porlanx::Options o;
  o.skipold = true;
  auto again = porlanx::open(xmi.data(), xmi.size(), o)->extract((dir / "out").string());
  ASSERT_TRUE(again) << again.error;
  EXPECT_EQ(again->status, 0);
  EXPECT_NE(again->report.find(row("alpha.txt", 0, 0, " kept: the file exists")), std::string::npos)
      << again->report;
  EXPECT_EQ(readfile((dir / "out" / "alpha.txt").string()), "MINE");
  std::filesystem::remove_all(dir);
}

// Two extractions at once, from two threads, each into its own folder that
// already holds the files: each replaces every file, setting the old one
// aside and removing it once the new one is whole, with its own state.
TEST(Library, TwoExtractionsAtOnceEachKeepTheirOwnFiles) {
  xb::Pds p;
  for (int i = 0; i < 300; i++) p.members.push_back({"M" + std::to_string(i), lines("M", 3), {}, {}});
  Bytes xmi = xb::transmission(p);
  RunResult cmd = runxmi(xmi, {"-halt"});
  cmd.files.erase("OS390.XMI");
  std::filesystem::path dir = maketempdir("porlanx-lib");
  const std::string folders[2] = {(dir / "a").string(), (dir / "b").string()};
  for (const std::string& f : folders) ASSERT_TRUE(porlanx::open(xmi.data(), xmi.size())->extract(f));
  for (int round = 0; round < 3; round++) {
    int status[2] = {-1, -1};
    std::thread one([&] { status[0] = porlanx::open(xmi.data(), xmi.size())->extract(folders[0])->status; });
    std::thread two([&] { status[1] = porlanx::open(xmi.data(), xmi.size())->extract(folders[1])->status; });
    one.join();
    two.join();
    for (int k = 0; k < 2; k++) {
      EXPECT_EQ(status[k], 0);
      std::map<std::string, std::string> got;
      for (const auto& f : std::filesystem::directory_iterator(folders[k]))
        got[f.path().filename().string()] = readfile(f.path().string());
      EXPECT_EQ(got, cmd.files) << folders[k] << " round " << round;  // no .NAME.porlanx-old left
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
