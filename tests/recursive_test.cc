// -r, --recursive: the files of a run that hold transmissions unpacked in
// the same command, level by level, each folder as a separate run on the
// nested file gives it; the JSON report's kinds and nested documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "porlanx/porlanx.h"
#include "support/runner.h"
#include "support/xmitbuild.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;
using Files = std::map<std::string, std::string>;
using Tree = std::map<std::string, std::string>;

// The files and folders under the current folder by relative path ("/"
// between the parts), folders as "<dir>"; the inputs given left out.
Tree treehere(const Files& inputs) {
  Tree t;
  for (auto& e : fs::recursive_directory_iterator(".")) {
    std::string name = e.path().lexically_relative(".").generic_string();
    if (inputs.count(name)) continue;
    if (e.is_directory()) {
      t[name] = "<dir>";
    } else {
      std::ifstream f(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      t[name] = ss.str();
    }
  }
  return t;
}

struct Result {
  RunResult run;
  Tree tree;
};

// Native mode's line end: LF, CR LF on Windows.
const std::string eol = onwindows ? "\r\n" : "\n";

// A run in native mode (or mode: "--classic") with the files, and the
// whole tree it left.
Result runtree(std::vector<std::string> args, const Files& files, std::string mode = "--native") {
  // Files in folders are written there first.
  Files top, deep;
  for (auto& [name, text] : files) (name.find('/') == std::string::npos ? top : deep)[name] = text;
  RunSpec s = runspec(std::move(args), top);
  s.mode = std::move(mode);
  Result r;
  s.atstart = [&](Run&) {
    for (auto& [name, text] : deep) {
      fs::create_directories(fs::path(name).parent_path());
      std::ofstream(name, std::ios::binary) << text;
    }
  };
  s.atend = [&] {
    r.tree = treehere(files);
    for (auto it = r.tree.begin(); it != r.tree.end();)  // the folders of those files
      it = it->second == "<dir>" && deep.size() ? r.tree.erase(it) : ++it;
  };
  r.run = runporlanx(s);
  return r;
}

// The files under folder in the tree, by their path inside it.
Tree under(const Tree& t, const std::string& folder) {
  Tree sub;
  for (auto& [name, text] : t)
    if (name.compare(0, folder.size() + 1, folder + "/") == 0) sub[name.substr(folder.size() + 1)] = text;
  return sub;
}

// Only the files at the top of the tree (no folders, nothing in one).
Tree tops(const Tree& t) {
  Tree top;
  for (auto& [name, text] : t)
    if (name.find('/') == std::string::npos && text != "<dir>") top[name] = text;
  return top;
}

// A library of one text member, HELLO, wrapped depth times: LOAD1 holds
// it, LOAD2 holds LOAD1's transmission, ...
Bytes nested(int depth) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = {xb::ebcpad("HELLO WORLD", 80)}, .ispf = xb::Ispf{}}};
  Bytes x = xb::transmission(p);
  for (int k = 1; k <= depth; k++) x = xb::wrapped(x, "LOAD" + std::to_string(k));
  return x;
}

// The path of the level-k file of nested(depth) relative to the output
// folder: load3.xmi, load3/load2.xmi, ...
std::string levelpath(int depth, int k, const char* ext = "xmi") {
  std::string path;
  for (int j = depth; j > depth - k; j--) path += "load" + std::to_string(j) + "/";
  path += "load" + std::to_string(depth - k) + "." + ext;
  return path.substr(0, path.size());
}

}  // namespace

TEST(Recursive, ThreeDeepEachFolderAsASeparateRun) {
  const Files in = {{"OS390.XMI", nested(3)}};
  Result r = runtree({"-r", "OS390.XMI"}, in);
  EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  EXPECT_EQ(r.run.err, "");
  // The files themselves are kept, each beside its folder.
  for (const char* name : {"load3.xmi", "load3/load2.xmi", "load3/load2/load1.xmi",
                           "load3/load2/load1/hello.txt", "readme.txt", "load3/readme.txt"})
    EXPECT_TRUE(r.tree.count(name)) << name;
  EXPECT_EQ(r.tree["load3/load2/load1/hello.txt"], "HELLO WORLD" + eol);
  // Depth first, each report after one empty line and its header.
  const std::string& out = r.run.out;
  size_t a = out.find("Done\n\n==> load3.xmi <==\n\n");
  size_t b = out.find("Done\n\n==> load3/load2.xmi <==\n\n");
  size_t c = out.find("Done\n\n==> load3/load2/load1.xmi <==\n\n");
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(b, std::string::npos) << out;
  ASSERT_NE(c, std::string::npos) << out;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(out.find(" bytes of load3/load2/load1.xmi\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("hold transmissions"), std::string::npos);  // no note under -r
  // Each folder holds what a separate run on its nested file writes.
  for (const std::string folder : {"load3", "load3/load2", "load3/load2/load1"}) {
    Result sep = runtree({"OS390.XMI"}, {{"OS390.XMI", r.tree[folder + ".xmi"]}});
    Tree got = under(r.tree, folder);
    for (auto it = got.begin(); it != got.end();)
      it = it->first.find('/') != std::string::npos || it->second == "<dir>" ? got.erase(it) : ++it;
    EXPECT_EQ(got, tops(sep.tree)) << folder;
  }
  // The same in classic mode, with the names it gives (load3.txt: load3/).
  Result classic = runtree({"-r", "-halt", "OS390.XMI"}, in, "--classic");
  EXPECT_EQ(classic.run.status, 0) << classic.run.out;
  EXPECT_TRUE(classic.tree.count("load3/load2/load1/hello.txt"));
  EXPECT_EQ(classic.tree["load3.txt"], r.tree["load3.xmi"]);
  EXPECT_NE(classic.run.out.find("\n==> load3/load2.txt <==\n"), std::string::npos);
}

TEST(Recursive, NineDeepStopsAtEightWithTheNote) {
  Result r = runtree({"-r", "OS390.XMI"}, {{"OS390.XMI", nested(9)}});
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  const std::string deep = levelpath(9, 8);  // load9/.../load2/load1.xmi: level 9
  EXPECT_EQ(deep, "load9/load8/load7/load6/load5/load4/load3/load2/load1.xmi");
  EXPECT_TRUE(r.tree.count(deep));
  EXPECT_FALSE(r.tree.count(deep.substr(0, deep.size() - 4)));  // not unpacked
  // In the report of the level-8 run, which wrote it.
  const std::string note = "Note - " + deep + " is nested more than 8 levels deep; not unpacked\nDone\n";
  size_t at = r.run.out.find(note);
  ASSERT_NE(at, std::string::npos) << r.run.out;
  EXPECT_EQ(r.run.out.rfind("==> "), r.run.out.rfind("==> load9/load8/load7/load6/load5/load4/load3/load2.xmi <=="));
}

TEST(Recursive, TestWritesNothingAtAnyLevelAndReportsTheSame) {
  const Files in = {{"OS390.XMI", nested(3)}};
  Result real = runtree({"-r", "OS390.XMI"}, in);
  Result test = runtree({"-r", "-t", "OS390.XMI"}, in);
  EXPECT_EQ(test.run.status, 0);
  EXPECT_TRUE(test.tree.empty()) << test.tree.begin()->first;
  // The nested runs read the bytes that would have been written.
  EXPECT_EQ(test.run.out, real.run.out);
}

TEST(Recursive, JsonKindsAndUnpackedDocumentsAsSeparateRuns) {
  const Files in = {{"OS390.XMI", nested(3)}};
  Result r = runtree({"-r", "--json", "OS390.XMI"}, in);
  const std::string& doc = r.run.out;
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 1) << doc;
  EXPECT_NE(doc.find("\"check\": \"ok\", \"kind\": \"text\"}"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"kind\": \"transmission\", \"unpacked\": {\"input\": \"load3.xmi\""), std::string::npos);
  // The innermost document is the separate run's, its input named alike.
  Result sep = runtree({"--json", "load3/load2/load1.xmi"}, {{"load3/load2/load1.xmi", r.tree["load3/load2/load1.xmi"]}});
  std::string inner = sep.run.out.substr(0, sep.run.out.size() - 1);
  EXPECT_NE(doc.find("\"unpacked\": " + inner + "}"), std::string::npos) << doc << "\n" << inner;
  // Without -r: the kind, no "unpacked".
  Result plain = runtree({"--json", "-t", "OS390.XMI"}, in);
  EXPECT_NE(plain.run.out.find("\"kind\": \"transmission\"}"), std::string::npos);
  EXPECT_EQ(plain.run.out.find("unpacked"), std::string::npos);
  // A load library's members are bytes; a sequential dataset's content.
  xb::Pds u;
  u.recfm = 0xC0;
  u.lrecl = 0;
  u.blksize = 6144;
  u.members = {{.name = "PROG", .records = {Bytes("\x05\xEF", 2)}}};
  Result load = runtree({"--json", "-t", "OS390.XMI"}, {{"OS390.XMI", xb::transmission(u)}});
  EXPECT_NE(load.run.out.find("\"kind\": \"bytes\"}"), std::string::npos) << load.run.out;
  xb::Seq s;
  s.records = {xb::ebcpad("DATA", 80)};
  Result seq = runtree({"--json", "-t", "OS390.XMI"}, {{"OS390.XMI", xb::transmission({{.seq = s}})}});
  EXPECT_NE(seq.run.out.find("\"kind\": \"sequential\""), std::string::npos);
  EXPECT_NE(seq.run.out.find("\"content\": \"text\"}"), std::string::npos) << seq.run.out;
}

TEST(Recursive, ACutNestedFileIsNotUnpacked) {
  // The input ends inside the nested member's data: its file is cut short.
  const Bytes whole = nested(1);
  Result r = runtree({"-r", "--json=doc.json", "OS390.XMI"}, {{"OS390.XMI", xb::cut(whole, whole.size() / 2)}});
  EXPECT_NE(r.run.status, 0);
  EXPECT_NE(r.run.out.find(" cut short\n"), std::string::npos) << r.run.out;
  EXPECT_TRUE(r.tree.count("load1.xmi"));
  EXPECT_FALSE(r.tree.count("load1"));
  EXPECT_EQ(r.run.out.find("==> "), std::string::npos);
  EXPECT_NE(r.tree["doc.json"].find("\"check\": \"cut short\", \"kind\": \"transmission\", \"unpacked\": null"),
            std::string::npos)
      << r.tree["doc.json"];
}

TEST(Recursive, FolderNamesTakenGetDotD) {
  // A file of the folder's name is there, and so is load1.d: load1.d-2.
  Files in = {{"OS390.XMI", nested(1)}, {"load1", "x"}, {"load1.d", "y"}};
  Result r = runtree({"-r", "OS390.XMI"}, in);
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_TRUE(r.tree.count("load1.d-2/hello.txt")) << r.run.out;
  EXPECT_EQ(r.tree.count("load1.d/hello.txt"), 0u);
  // A folder that stays empty is removed again: --member leaves HELLO out
  // only in the outer input, so here nothing nested writes nothing.
  Result q = runtree({"-r", "-q", "OS390.XMI"}, {{"OS390.XMI", nested(1)}});
  EXPECT_EQ(q.run.out, "");
  EXPECT_TRUE(q.tree.count("load1/hello.txt"));
}

TEST(Recursive, WithToStdoutIsAnOptionErrorNamingTheLater) {
  for (auto [args, bad] : {std::pair{std::vector<std::string>{"-r", "-O", "OS390.XMI"}, "-O"},
                           std::pair{std::vector<std::string>{"--to-stdout", "--recursive", "OS390.XMI"}, "--recursive"}}) {
    RunSpec s = runspec(args, {{"OS390.XMI", nested(1)}});
    s.mode = "--classic";
    RunResult r = runporlanx(s);
    EXPECT_EQ(r.status, 1);
    // (Under -O the report's lines go to standard error.)
    EXPECT_NE((r.out + r.err).find("Option error: " + std::string(bad) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find("Dataset"), std::string::npos);
  }
}

TEST(Recursive, SeveralInputsNestUnderTheirOwnFolders) {
  Result r = runtree({"-r", "a.xmi", "b.xmi"}, {{"a.xmi", nested(1)}, {"b.xmi", nested(2)}});
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_TRUE(r.tree.count("a/load1/hello.txt"));
  EXPECT_TRUE(r.tree.count("b/load2/load1/hello.txt"));
  EXPECT_NE(r.run.out.find("\n==> b/load2/load1.xmi <==\n"), std::string::npos) << r.run.out;
}

TEST(Recursive, RealReviewEachFolderAsASeparateRun) {
  const std::string path = PORLANX_SOURCE_DIR "/../shared/corpus/MVS-sysgen__SOFTWARE__REVIEW_REVIEW.XMIT.v2";
  if (!fs::exists(path)) GTEST_SKIP() << "no corpus";
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const Files in = {{"REVIEW.XMI", ss.str()}};
  Result r = runtree({"-r", "REVIEW.XMI"}, in);
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  for (const std::string folder : {"load", "help", "clist"}) {
    ASSERT_TRUE(r.tree.count(folder + ".xmi")) << folder;
    Result sep = runtree({"OS390.XMI"}, {{"OS390.XMI", r.tree[folder + ".xmi"]}});
    EXPECT_FALSE(sep.tree.empty());
    EXPECT_EQ(under(r.tree, folder), tops(sep.tree)) << folder;
    EXPECT_NE(r.run.out.find("\n==> " + folder + ".xmi <==\n"), std::string::npos);
  }
  // -r --json: each unpacked document is the separate run's.
  Result doc = runtree({"-r", "--json", "-t", "REVIEW.XMI"}, in);
  for (const std::string folder : {"load", "help", "clist"}) {
    Result sep = runtree({"--json", "-t", folder + ".xmi"}, {{folder + ".xmi", r.tree[folder + ".xmi"]}});
    std::string one = sep.run.out.substr(0, sep.run.out.size() - 1);
    EXPECT_NE(doc.run.out.find("\"unpacked\": " + one + "}"), std::string::npos) << folder;
  }
}

TEST(Recursive, ADamagedNestedTransmissionSpeaksForItself) {
  // The nested file is written whole, but the transmission it holds is cut.
  const Bytes inner = nested(0);
  Result r = runtree({"-r", "OS390.XMI"}, {{"OS390.XMI", xb::wrapped(xb::cut(inner, inner.size() - 100), "CUT")}});
  EXPECT_EQ(r.run.status, 1);
  EXPECT_NE(r.run.out.find("\n==> cut.xmi <==\n"), std::string::npos);
  // Its diagnostics carry its own name, the relative path.
  EXPECT_NE(r.run.err.find("porlanx: cut.xmi: Warning - the input ends"), std::string::npos) << r.run.err;
  EXPECT_NE(r.run.err.find("porlanx: cut.xmi: the transmission is damaged; "), std::string::npos) << r.run.err;
  EXPECT_EQ(r.run.err.find("porlanx: OS390.XMI"), std::string::npos) << r.run.err;
}

TEST(Recursive, ASequentialDatasetThatIsATransmission) {
  const Bytes inner = nested(0);
  xb::Seq s;
  s.dsn = "USER.NESTED.XMIT";
  for (size_t at = 0; at < inner.size(); at += 80) {
    Bytes rec = inner.substr(at, 80);
    rec.resize(80, '\0');
    s.records.push_back(rec);
  }
  const Files in = {{"OS390.XMI", xb::transmission({{.seq = s}})}};
  Result r = runtree({"-r", "OS390.XMI"}, in);
  EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  EXPECT_TRUE(r.tree.count("user.nested.xmit.xmi"));
  EXPECT_TRUE(r.tree.count("user.nested.xmit/hello.txt")) << r.run.out;
  Result doc = runtree({"-r", "-t", "--json", "OS390.XMI"}, in);
  EXPECT_NE(doc.run.out.find("\"content\": \"transmission\", \"unpacked\": {\"input\": \"user.nested.xmit.xmi\""),
            std::string::npos)
      << doc.run.out;
}

TEST(Recursive, FilesWrittenBeforeAFatalErrorAreUnpacked) {
  // The library's LOAD1 is written whole; the dataset after it, of fixed
  // records of LRECL 0, ends the run.
  xb::Pds p;
  p.members = {{.name = "LOAD1"}};
  const Bytes inner = nested(0);
  for (size_t at = 0; at < inner.size(); at += 80) {
    Bytes rec = inner.substr(at, 80);
    rec.resize(80, '\0');
    p.members[0].records.push_back(rec);
  }
  xb::Seq bad;
  bad.lrecl = 0;
  bad.records = {xb::ebcpad("X", 80)};
  Result r = runtree({"-r", "OS390.XMI"}, {{"OS390.XMI", xb::transmission({{.pds = p}, {.seq = bad}})}});
  EXPECT_EQ(r.run.status, 1);
  EXPECT_NE(r.run.err.find("Fatal error; LRECL 0"), std::string::npos) << r.run.out << r.run.err;
  EXPECT_TRUE(r.tree.count("load1/hello.txt")) << r.run.out << r.run.err;
  EXPECT_NE(r.run.out.find("\n==> load1.xmi <==\n"), std::string::npos);
}

TEST(Recursive, TheLibrarysMemberOpenAsTheNestedRuns) {
  const Files in = {{"OS390.XMI", nested(3)}};
  Result r = runtree({"--classic", "-halt", "-r", "-t", "OS390.XMI"}, in);
  auto t = porlanx::open(in.at("OS390.XMI").data(), in.at("OS390.XMI").size());
  ASSERT_TRUE(t) << t.error;
  // Level by level: the member that is a transmission opens as the nested
  // run read it, its report that run's.
  std::string report = t->report;
  for (int k = 3; k >= 1; k--) {
    auto m = t->member("LOAD" + std::to_string(k));
    ASSERT_TRUE(m) << m.error;
    EXPECT_EQ((*m)->kind, "transmission");
    auto readme = t->member("README");
    ASSERT_TRUE(readme);
    EXPECT_EQ((*readme)->kind, "text");
    EXPECT_FALSE((*readme)->open());
    auto inner = (*m)->open();
    ASSERT_TRUE(inner) << inner.error;
    const std::string path = levelpath(3, 3 - k, "txt");
    const std::string head = "\n==> " + path + " <==\n";
    size_t at = r.run.out.find(head);
    ASSERT_NE(at, std::string::npos) << path;
    // The nested run's report names its input by the relative path; the
    // library by the member's file name.
    std::string want = r.run.out.substr(at + head.size());
    size_t end = want.find("Done\n");
    want = want.substr(0, end + 5);
    std::string got = inner->report;
    const std::string file = "load" + std::to_string(k) + ".txt";
    size_t name = got.find("bytes of " + file + "\n");
    ASSERT_NE(name, std::string::npos) << got;
    got.replace(name + 9, file.size(), path);
    // Under -r no note counts the transmissions.
    const std::string note = "Note - 1 member file(s) hold transmissions; run porlanx on each to unpack it\n";
    if (got.find(note) != std::string::npos) got.erase(got.find(note), note.size());
    EXPECT_EQ(got, want) << k;
    t = std::move(inner);
  }
  auto hello = t->member("HELLO");
  ASSERT_TRUE(hello);
  EXPECT_EQ(*(*hello)->text(), "HELLO WORLD\r\n");
}

TEST(Recursive, MemberChoosesTheOuterInputsMembersOnly) {
  Result r = runtree({"-r", "--member", "LOAD2", "OS390.XMI"}, {{"OS390.XMI", nested(2)}});
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_FALSE(r.tree.count("readme.txt"));
  for (const char* name : {"load2.xmi", "load2/readme.txt", "load2/load1.xmi",
                           "load2/load1/hello.txt"})
    EXPECT_TRUE(r.tree.count(name)) << name;
}
