// Scripts and batches, end to end: several inputs in one command against
// single runs of each, --quiet, the JSON document against the console
// report, --test, members to standard output, and standard input as "-".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "porlanx/porlanx.h"
#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using xb::Bytes;
using xb::ebcs;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

namespace {

// A library of three members, one with an alias.
Bytes library() {
  xb::Pds p;
  p.members = {{.name = "PAYCALC", .records = ebcs({"PAY ONE", "PAY TWO"}), .ispf = xb::Ispf{}, .aliases = {"PAYALT"}},
               {.name = "HELLO", .records = ebcs({"HELLO"}), .ispf = xb::Ispf{}},
               {.name = "SHOWTIME", .records = ebcs({"SHOW"}), .ispf = xb::Ispf{}}};
  return xb::transmission(p);
}

// Another, of one member, in a dataset of another name.
Bytes other() {
  xb::Pds p{.dsn = "USER.OTHER.PDS"};
  p.members = {{.name = "WORLD", .records = ebcs({"WORLD"})}};
  return xb::transmission(p);
}

// A sequential dataset.
Bytes dataset() {
  xb::Seq s;
  s.records = ebcs({"DATA ONE", "DATA TWO"});
  return xb::transmission({xb::File{.seq = s}});
}

// A run, and every regular file under its folder afterwards by its path
// there, the files placed first left out.
struct Tree {
  RunResult res;
  Files files;
};

Tree runtree(RunSpec s) {
  Tree t;
  const std::map<std::string, std::string> placed = s.files;
  s.atend = [&] {
    for (auto& e : fs::recursive_directory_iterator("."))
      if (e.is_regular_file()) {
        std::string path = fs::relative(e.path(), ".").generic_string();
        if (!placed.count(path)) t.files[path] = readfile(e.path().string());
      }
  };
  t.res = runporlanx(s);
  return t;
}

Tree runtree(std::vector<std::string> args, Files files, std::string input = "") {
  return runtree(runspec(std::move(args), std::move(files), std::move(input)));
}

// a and b are the same text; else where they first differ, and around it.
testing::AssertionResult same(const std::string& a, const std::string& b) {
  if (a == b) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  size_t from = i > 200 ? i - 200 : 0;
  return testing::AssertionFailure() << "they differ at " << i << " of " << a.size() << " and " << b.size()
                                     << ":\n" << testing::PrintToString(a.substr(from, 400)) << "\n"
                                     << testing::PrintToString(b.substr(from, 400));
}

// The lines of a text, without their line ends.
std::vector<std::string> linesof(const std::string& text) {
  std::vector<std::string> v;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    v.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return v;
}

// ---------------------------------------------------------------- several inputs

// Each command against single runs of its inputs: the console text is each
// input's report, headed "==> NAME <==" and one empty line between two; the
// files of each input are its single run's, in the folder named after it;
// the status is the highest.
TEST(Batch, SeveralInputsAreSingleRunsInFoldersOfTheirOwn) {
  const Files inputs = {{"A.XMI", library()}, {"B.xmit", other()}, {"C.forms", dataset()},
                        {"xmit", other()}, {"-dash.xmt", other()}};
  struct Part {
    std::string name;                  // as typed
    std::string folder;                // "": the files stay where the run writes them
    std::vector<std::string> single;   // the arguments of its single run; none: it cannot be opened
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<Part> parts;
    std::string outdir;                // -C
  };
  const Case cases[] = {
      {{"A.XMI"}, {{"A.XMI", "", {"A.XMI"}}}, ""},
      {{"A.XMI", "ASM"}, {{"A.XMI", "", {"A.XMI", "ASM"}}}, ""},  // the extension kept
      {{"A.XMI", "B.xmit"}, {{"A.XMI", "A", {"A.XMI"}}, {"B.xmit", "B", {"B.xmit"}}}, ""},
      {{"--ext", "asm", "A.XMI", "B.xmit"},
       {{"A.XMI", "A", {"--ext", "asm", "A.XMI"}}, {"B.xmit", "B", {"B.xmit", "asm"}}}, ""},
      // Three operands are three inputs; options after them.
      {{"B.xmit", "-xmisum", "A.XMI", "-dir", "ASM"},
       {{"B.xmit", "B", {"-xmisum", "-dir", "B.xmit"}}, {"A.XMI", "A", {"-dir", "A.XMI", "-xmisum"}}, {"ASM", "", {}}},
       ""},
      {{"-C", "out", "A.XMI", "NOPE", "C.forms", "xmit"},
       {{"A.XMI", "A", {"A.XMI"}}, {"NOPE", "", {}}, {"C.forms", "C.forms.d", {"C.forms"}}, {"xmit", "xmit.d", {"xmit"}}},
       "out"},
      {{"A.XMI", "sub/A.xmi", "B.xmit", "--", "-dash.xmt"},
       {{"A.XMI", "A", {"A.XMI"}}, {"sub/A.xmi", "A-2", {"sub/A.xmi"}}, {"B.xmit", "B", {"B.xmit"}},
        {"-dash.xmt", "-dash", {"--", "-dash.xmt"}}},
       ""},
  };
  // sub/A.xmi, which the fixture's files cannot place.
  auto placesub = [](::Run&) {
    fs::create_directory("sub");
    std::ofstream("sub/A.xmi", std::ios::binary) << library();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string out;
    Files files;
    int status = 0;
    for (size_t i = 0; i < c.parts.size(); i++) {
      const Part& p = c.parts[i];
      if (c.parts.size() > 1) out += (i ? "\n==> " : "==> ") + p.name + " <==\n";
      if (p.single.empty()) {
        out += "Error opening input file " + p.name + ".XMI: No such file or directory\n";
        status = std::max(status, 1);
        continue;
      }
      RunSpec one = runspec(p.single, inputs);
      one.args.insert(one.args.begin(), "-halt");
      if (p.name == "sub/A.xmi") one.atstart = placesub;
      Tree t = runtree(one);
      t.files.erase("sub/A.xmi");
      out += t.res.out;
      status = std::max(status, t.res.status);
      std::string at = c.outdir.empty() ? "" : c.outdir + "/";
      if (!p.folder.empty()) at += p.folder + "/";
      for (auto& [name, data] : t.files) files[at + name] = data;
    }
    RunSpec s = runspec(c.args, inputs);
    s.atstart = placesub;
    Tree all = runtree(s);
    all.files.erase("sub/A.xmi");
    EXPECT_EQ(all.res.out, out);
    EXPECT_EQ(all.res.err, "");  // no prompt
    EXPECT_EQ(all.res.status, status);
    EXPECT_EQ(all.files, files);
  }
}

// A folder that cannot be made: its error on standard error, status 1, and
// the next input is read.
TEST(Batch, AFolderThatCannotBeMade) {
  Tree t = runtree({"A.XMI", "B.xmit"}, {{"A.XMI", library()}, {"B.xmit", other()}, {"A", "a file"}});
  EXPECT_EQ(t.res.status, 1);
  EXPECT_EQ(t.res.err, "porlanx: cannot use folder A: Not a directory\n");
  EXPECT_EQ(t.res.out.rfind("==> A.XMI <==\n\n==> B.xmit <==\n", 0), 0u) << t.res.out;
  EXPECT_EQ(t.files, (Files{{"B/world.txt", "WORLD\r\n"}}));
}

// The real files in one command with -C: each input as its single run, in
// a folder of its own (the os390art.xmit.* files by the ".d" rule).
TEST(Batch, TheRealFilesInOneCommand) {
  const std::string corpus = PORLANX_SOURCE_DIR "/../shared/corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(corpus)) {
    std::string n = e.path().filename().string();
    if (e.is_regular_file() && n != "README.md" && n != "SOURCES.tsv") names.push_back(fs::absolute(e.path()).string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 10u);
  std::vector<std::string> args = {"-C", "out"};
  args.insert(args.end(), names.begin(), names.end());
  Tree all = runtree(args, {});
  std::string out;
  Files files;
  int status = 0;
  std::set<std::string> folders;
  for (size_t i = 0; i < names.size(); i++) {
    Tree one = runtree({"-halt", names[i]}, {});
    out += (i ? "\n==> " : "==> ") + names[i] + " <==\n" + one.res.out;
    status = std::max(status, one.res.status);
    std::string base = fs::path(names[i]).filename().string(), folder = base + ".d";
    for (const char* ext : {".xmi", ".xmit", ".xmt"}) {
      std::string low = base;
      for (char& ch : low) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      if (low.size() > strlen(ext) && low.compare(low.size() - strlen(ext), std::string::npos, ext) == 0)
        folder = base.substr(0, base.size() - strlen(ext));
    }
    if (!one.files.empty()) folders.insert(folder);
    for (auto& [name, data] : one.files) files["out/" + folder + "/" + name] = data;
  }
  EXPECT_TRUE(same(maskaddr(all.res.out), maskaddr(out)));
  EXPECT_EQ(all.res.status, status);
  EXPECT_EQ(all.files.size(), files.size());
  size_t differ = 0;
  for (auto& [name, data] : files) differ += !all.files.count(name) || all.files.at(name) != data;
  EXPECT_EQ(differ, 0u);
  for (const char* f : {"os390art.xmit.forms.d", "os390art.xmit.procs.d", "os390art.xmit.exp.data.d"}) {
    bool found = false;
    for (const std::string& d : folders) found = found || d.find(f) != std::string::npos;
    EXPECT_TRUE(found) << f;
  }
}

// ---------------------------------------------------------------- --quiet

// A good file: nothing at all. A message whose lines begin as error lines
// do is the input's text, not the program's.
TEST(Quiet, AGoodFileSaysNothing) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HELLO"}), .ispf = xb::Ispf{}}};
  xb::Opts o;
  o.message = {"Warning - this line is the sender's", "Error? none"};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-q"}, {"--quiet", "+list", "+halt"}, {"-q", "A.XMI", "A.XMI"}, {"-q", "-write"}}) {
    SCOPED_TRACE(args.back());
    Tree t = runtree(args, {{"A.XMI", xb::transmission(p, o)}, {"OS390.XMI", xb::transmission(p, o)}});
    EXPECT_EQ(t.res.status, 0);
    EXPECT_EQ(t.res.out, "");
    EXPECT_EQ(t.res.err, "");
    EXPECT_EQ(t.files.empty(), args.back() == "-write");
  }
}

// A damaged file: only its error and warning lines, on standard error; a run
// that ends without its report: every line it printed.
TEST(Quiet, ADamagedFileSaysOnlyItsErrors) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HELLO"}), .ispf = xb::Ispf{.cur = 5}},
               {.name = "WORLD", .records = ebcs({"WORLD"}), .ispf = xb::Ispf{}}};
  const Bytes xmi = xb::transmission(p);
  Tree t = runtree({"-q", "LIB"}, {{"LIB.XMI", xmi}});
  EXPECT_EQ(t.res.status, 0);
  EXPECT_EQ(t.res.out, "");
  EXPECT_EQ(t.res.err, "porlanx: LIB: " + row("hello.txt", 7, 1, " error; ISPF statistics records: 5") +
                           "porlanx: LIB: Warning - 1 PDS member(s) appear to have wrong number of records\n");
  // Cut short: the row and the warning, status 1.
  t = runtree({"--quiet", "LIB"}, {{"LIB.XMI", xb::cut(xmi, xmi.size() - 100)}});
  EXPECT_EQ(t.res.status, 1);
  EXPECT_EQ(t.res.out, "");
  for (const std::string& l : linesof(t.res.err)) EXPECT_EQ(l.rfind("porlanx: LIB: ", 0), 0u) << l;
  EXPECT_NE(t.res.err.find("porlanx: LIB: Warning - the input ends"), std::string::npos) << t.res.err;
  // Fatal: every line the run printed.
  Bytes bad = xmi;
  size_t at = bad.find(xb::EYECATCHER);
  ASSERT_NE(at, std::string::npos);
  bad[at + 1] = 0;
  Tree plain = runtree({"-halt", "LIB"}, {{"LIB.XMI", bad}});
  t = runtree({"-q", "LIB"}, {{"LIB.XMI", bad}});
  EXPECT_EQ(t.res.status, 1);
  std::string want;  // up to the fatal error, whose dump is left out
  for (const std::string& l : linesof(plain.res.out.substr(0, plain.res.out.find("<snap>"))))
    if (!l.empty()) want += "porlanx: LIB: " + l + "\n";
  EXPECT_NE(want.find("Fatal error"), std::string::npos);
  EXPECT_EQ(t.res.err, want);
  EXPECT_EQ(t.res.out, "");
  // An input that cannot be opened, and an option error.
  t = runtree({"-q", "NOPE"}, {});
  EXPECT_EQ(t.res.err, "porlanx: NOPE: Error opening input file NOPE.XMI: No such file or directory\n");
  EXPECT_EQ(t.res.out, "");
  t = runtree({"NOPE", "--bogus", "-q"}, {});
  EXPECT_EQ(t.res.err, "porlanx: NOPE: Option error: --bogus\n");
  EXPECT_EQ(t.res.status, 1);
}

// ---------------------------------------------------------------- JSON

// A JSON value, as a small parser reads it.
struct Json {
  enum Kind { null, boolean, number, string, array, object } kind = null;
  bool b = false;
  long long n = 0;
  std::string s;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> keys;

  const Json& operator[](const std::string& k) const {
    static const Json none;
    for (auto& [name, v] : keys)
      if (name == k) return v;
    ADD_FAILURE() << "no key " << k;
    return none;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (auto& kv : keys) v.push_back(kv.first);
    return v;
  }
};

struct Parser {
  const std::string& t;
  size_t at = 0;
  std::string why;

  void blanks() {
    while (at < t.size() && (t[at] == ' ' || t[at] == '\n' || t[at] == '\t' || t[at] == '\r')) at++;
  }
  bool fail(const std::string& w) {
    if (why.empty()) why = w + " at " + std::to_string(at);
    return false;
  }
  bool literal(const char* word) {
    size_t n = strlen(word);
    if (t.compare(at, n, word) != 0) return fail(std::string("expected ") + word);
    at += n;
    return true;
  }
  void utf8(std::string& o, unsigned long v) {
    if (v < 0x80) {
      o += static_cast<char>(v);
    } else if (v < 0x800) {
      o += static_cast<char>(0xC0 | v >> 6);
      o += static_cast<char>(0x80 | (v & 0x3F));
    } else {
      o += static_cast<char>(0xE0 | v >> 12);
      o += static_cast<char>(0x80 | (v >> 6 & 0x3F));
      o += static_cast<char>(0x80 | (v & 0x3F));
    }
  }
  bool str(std::string& o) {
    if (!literal("\"")) return false;
    while (at < t.size() && t[at] != '"') {
      unsigned char c = static_cast<unsigned char>(t[at++]);
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        o += static_cast<char>(c);
        continue;
      }
      if (at >= t.size()) return fail("escape at the end");
      char e = t[at++];
      const char* plain = strchr("\"\\/bfnrt", e);
      if (!plain && e != 'u') return fail("bad escape");
      if (e == 'u') {
        if (at + 4 > t.size()) return fail("short \\u");
        utf8(o, std::stoul(t.substr(at, 4), nullptr, 16));
        at += 4;
      } else {
        o += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
      }
    }
    return literal("\"");
  }
  bool value(Json& v) {
    blanks();
    if (at >= t.size()) return fail("no value");
    char c = t[at];
    if (c == 'n') return literal("null");
    if (c == 't' || c == 'f') {
      v.kind = Json::boolean;
      v.b = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == '"') {
      v.kind = Json::string;
      return str(v.s);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = at + 1;
      while (end < t.size() && t[end] >= '0' && t[end] <= '9') end++;
      v.kind = Json::number;
      v.n = std::stoll(t.substr(at, end - at));
      at = end;
      return true;
    }
    bool arr = c == '[';
    if (c != '[' && c != '{') return fail("unexpected character");
    v.kind = arr ? Json::array : Json::object;
    at++;
    blanks();
    if (at < t.size() && t[at] == (arr ? ']' : '}')) {
      at++;
      return true;
    }
    for (;;) {
      if (arr) {
        v.items.emplace_back();
        if (!value(v.items.back())) return false;
      } else {
        blanks();
        std::string k;
        if (!str(k)) return false;
        blanks();
        if (!literal(":")) return false;
        v.keys.emplace_back(k, Json());
        if (!value(v.keys.back().second)) return false;
      }
      blanks();
      if (at < t.size() && t[at] == ',') {
        at++;
        continue;
      }
      return literal(arr ? "]" : "}");
    }
  }
};

// The document on the one line text; fails the test when it does not parse.
Json parse(const std::string& text) {
  Json v;
  Parser p{text, 0, ""};
  bool ok = p.value(v);
  p.blanks();
  EXPECT_TRUE(ok && p.at == text.size()) << p.why << " in " << text.substr(0, 300);
  return v;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The document doc agrees with the console report of the same run, field
// by field: the summary, each file's attributes, each member against its
// listing line and its row, the totals, the warnings and errors.
void agree(const Json& doc, const std::string& report) {
  const std::vector<std::string> lines = linesof(report);
  std::smatch m;
  std::vector<std::string> datasets, attrs, listing, warnings, errors;
  std::map<std::string, std::vector<std::string>> rows;  // file: bytes, records, status
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& l = lines[i];
    static const std::regex to("TSO TRANSMIT dataset sent to user (.*) at node (.*)");
    static const std::regex from("from user (.*) at node (.*) on (..)/(..)/(....) at (..):(..):(..)");
    if (std::regex_match(l, m, to)) {
      auto field = [](const Json& v) { return v.kind == Json::null ? std::string("?") : v.s; };
      EXPECT_EQ(field(doc["to"]["user"]), rtrim(m[1]));
      EXPECT_EQ(field(doc["to"]["node"]), rtrim(m[2]));
      ASSERT_TRUE(std::regex_match(lines[i + 1], m, from)) << lines[i + 1];
      EXPECT_EQ(field(doc["from"]["user"]), rtrim(m[1]));
      EXPECT_EQ(field(doc["from"]["node"]), rtrim(m[2]));
      if (doc["sent"].kind == Json::string) {
        EXPECT_EQ(doc["sent"].s, m[5].str() + "-" + m[3].str() + "-" + m[4].str() + "T" + m[6].str() + ":" +
                                     m[7].str() + ":" + m[8].str());
      }
    }
    if (l.rfind("Dataset ", 0) == 0) datasets.push_back(l.substr(8));
    if (l.rfind("Dsorg ", 0) == 0) attrs.push_back(l);
    if (l.rfind("MEMBER      TTR IB", 0) == 0)
      for (size_t k = i + 1; k < lines.size() && !lines[k].empty(); k++) listing.push_back(lines[k]);
    static const std::regex row("(.*?) +(\\d+) +(\\d+)( OK| \\? no ISPF statistics| open err| write err| cut short"
                                "| error; ISPF statistics records: \\d+| error; record too long for an RDW)");
    if (l.rfind("output ", 0) == 0)
      for (size_t k = i + 3; k < lines.size() && !lines[k].empty(); k++)
        if (std::regex_match(lines[k], m, row)) rows[m[1]].push_back(m[2].str() + " " + m[3].str() + m[4].str());
    if (l.rfind("Warning - ", 0) == 0 || l.rfind("Note - ", 0) == 0) warnings.push_back(rtrim(l));
    if (l.rfind("Error", 0) == 0 || l.rfind("Fatal error", 0) == 0 || l.rfind("Input file not a TSO", 0) == 0 ||
        l.rfind("This dataset is not currently supported.", 0) == 0 || l.rfind("The file looks converted", 0) == 0)
      errors.push_back(rtrim(l));
  }
  size_t d = 0, entry = 0, rowsseen = 0;
  static const std::map<std::string, std::string> checks = {
      {" OK", "ok"}, {" ? no ISPF statistics", "no statistics"}, {" open err", "open error"},
      {" write err", "write error"}, {" cut short", "cut short"},
      {" error; record too long for an RDW", "record too long"}};
  auto checkrow = [&](const Json& m) {
    if (m["file"].kind == Json::null) return;
    rowsseen++;
    auto& list = rows[m["file"].s];
    ASSERT_FALSE(list.empty()) << "no row for " << m["file"].s;
    const std::string r = list.front();
    list.erase(list.begin());
    size_t sp = r.find(' '), sp2 = r.find(' ', sp + 1);
    EXPECT_EQ(std::stoll(r.substr(0, sp)), m["bytes"].n);
    EXPECT_EQ(std::stoll(r.substr(sp + 1, sp2 - sp - 1)), m["records"].n);
    std::string status = r.substr(sp2);
    std::string check = checks.count(status) ? checks.at(status)
                        : status.rfind(" error; ISPF statistics records: ", 0) == 0 ? "wrong count"
                                                                                     : "?" + status;
    EXPECT_EQ(m["check"].s, check) << m["file"].s;
  };
  for (const Json& f : doc["files"].items) {
    const std::string kind = f["kind"].s;
    if (kind == "message") {
      for (const std::string& l : linesof(f["text"].s))
        EXPECT_TRUE(std::find_if(lines.begin(), lines.end(), [&](const std::string& c) { return rtrim(c) == l; }) !=
                    lines.end())
            << "message line " << l;
      continue;
    }
    ASSERT_LT(d, datasets.size()) << "no Dataset line for " << f["dataset"].s;
    EXPECT_EQ(f["dataset"].s, rtrim(datasets[d]));
    const std::string a = attrs[d++];
    if (kind == "unsupported") {
      EXPECT_EQ(a.rfind("Dsorg " + f["dsorg"].s + " ", 0), 0u) << a;
      // An unload lists its directory's members, which get no file.
      const std::vector<std::string> keys = f.names();
      if (keys.size() == 3) continue;
      EXPECT_EQ(keys, (std::vector<std::string>{"kind", "dataset", "dsorg", "members"}));
    } else {
      EXPECT_EQ(a, (kind == "library" ? "Dsorg PO" : a.substr(0, a.find(" recfm"))) + " recfm " + f["recfm"].s +
                       " blksize " + std::to_string(f["blksize"].n) + " lrecl " + std::to_string(f["lrecl"].n));
      if (kind == "sequential") {
        checkrow(f);
        continue;
      }
      EXPECT_EQ(kind, "library");
    }
    for (const Json& mem : f["members"].items) {
      if (kind == "unsupported") {
        EXPECT_EQ(mem["check"].s, "not supported");
        EXPECT_EQ(mem["file"].kind, Json::null);
      }
      ASSERT_LT(entry, listing.size()) << "no listing line for " << mem["name"].s;
      const std::string l = listing[entry++];
      EXPECT_EQ(rtrim(l.substr(0, 8)), mem["name"].s);
      EXPECT_EQ(l.substr(9, 6), mem["ttr"].s);
      EXPECT_EQ((std::stoi(l.substr(16, 2), nullptr, 16) & 0x80) != 0, mem["alias"].b) << l;
      const Json& st = mem["stats"];
      static const std::regex stats(".{18} (\\d+\\.\\d+) (\\S+) (\\S+) (\\S+) +(\\d+) +(\\d+) +(\\d+) (.*)");
      std::smatch s;
      ASSERT_EQ(std::regex_match(l, s, stats), st.kind == Json::object) << l;
      if (st.kind == Json::object) {
        auto day = [](std::string t) {
          std::replace(t.begin(), t.end(), '/', '-');
          return t;
        };
        EXPECT_EQ(s[1].str(), st["version"].s) << l;
        if (st["created"].kind == Json::string) {
          EXPECT_EQ(day(s[2]), st["created"].s) << l;
        }
        if (st["modified"].kind == Json::string) {
          EXPECT_EQ(day(s[3]) + "T" + s[4].str(), st["modified"].s.substr(0, st["modified"].s.size() - 3)) << l;
        }
        EXPECT_EQ(std::stoll(s[5]), st["lines"].n) << l;
        EXPECT_EQ(std::stoll(s[6]), st["initial"].n) << l;
        EXPECT_EQ(std::stoll(s[7]), st["changed"].n) << l;
        EXPECT_EQ(rtrim(s[8]), st["user"].s) << l;
      }
      checkrow(mem);
    }
  }
  EXPECT_EQ(entry, listing.size());
  size_t printed = 0;
  for (auto& [file, list] : rows) printed += list.size();
  EXPECT_EQ(printed, 0u) << "rows without a member in the document";
  EXPECT_EQ(doc["read"].kind == Json::null, report.find("\nDone\n") == std::string::npos);
  if (doc["read"].kind == Json::object) {
    static const std::regex read("\nRead (\\d+) bytes of [^\n]*\nRead (\\d+) bytes of [^\n]* data\nWrote (\\d+) "
                                 "files?, (\\d+) bytes, (\\d+) records\n");
    ASSERT_TRUE(std::regex_search(report, m, read));
    EXPECT_EQ(doc["read"]["input"].n, std::stoll(m[1]));
    EXPECT_EQ(doc["read"]["data"].n, std::stoll(m[2]));
    EXPECT_EQ(doc["wrote"]["files"].n, std::stoll(m[3]));
    EXPECT_EQ(doc["wrote"]["bytes"].n, std::stoll(m[4]));
    EXPECT_EQ(doc["wrote"]["records"].n, std::stoll(m[5]));
  }
  std::vector<std::string> dw, de;
  for (const Json& w : doc["warnings"].items) dw.push_back(w.s);
  for (const Json& e : doc["errors"].items) de.push_back(e.s);
  EXPECT_EQ(dw, warnings);
  EXPECT_EQ(de, errors);
}

// The document of the example and of every real file: it parses, has the
// keys in their order, and agrees with the console report; with several
// inputs one line each.
TEST(Json, AgreesWithTheConsoleReport) {
  std::vector<std::string> names = {fs::absolute(PORLANX_SOURCE_DIR "/examples/EXAMPLE.XMI").string()};
  const std::string corpus = PORLANX_SOURCE_DIR "/../shared/corpus";
  if (fs::is_directory(corpus))
    for (auto& e : fs::directory_iterator(corpus)) {
      std::string n = e.path().filename().string();
      if (e.is_regular_file() && n != "README.md" && n != "SOURCES.tsv") names.push_back(fs::absolute(e.path()).string());
    }
  std::sort(names.begin() + 1, names.end());
  std::vector<std::string> args = {"--json", "-t"};
  args.insert(args.end(), names.begin(), names.end());
  Tree all = runtree(args, {});
  EXPECT_EQ(all.res.err, "");
  EXPECT_TRUE(all.files.empty());
  EXPECT_TRUE(all.res.files.empty());  // no folder either
  const std::vector<std::string> docs = linesof(all.res.out);
  ASSERT_EQ(docs.size(), names.size());
  for (size_t i = 0; i < names.size(); i++) {
    SCOPED_TRACE(names[i]);
    Tree one = runtree({"-halt", names[i]}, {});
    Json doc = parse(docs[i]);
    EXPECT_EQ(doc.names(), (std::vector<std::string>{"input", "status", "from", "to", "sent", "files", "read",
                                                     "wrote", "warnings", "errors"}));
    EXPECT_EQ(doc["input"].s, names[i]);
    EXPECT_EQ(doc["status"].n, one.res.status);
    agree(doc, one.res.out);
    // The display options change nothing in it.
    Tree shown = runtree({"--json", "+list", "+getseg", "-dir", "-xmisum", "-dsattr", names[i]}, {});
    EXPECT_TRUE(same(shown.res.out, docs[i] + "\n"));
  }
}

// The fields a fixture sets: the alias bit, both forms of the statistics
// with the seconds byte, dates that are none, a member left out by
// --member, a member whose data never came, a sequential dataset, and
// --json=FILE beside the report.
TEST(Json, FieldsOfAFixture) {
  xb::Pds p;
  p.blocksperrecord = 0;
  p.members = {
      {.name = "ALPHA", .records = ebcs({"A"}), .ispf = xb::Ispf{.unused = 0x0042, .hh = 0x09, .mm = 0x05}, .aliases = {"ALIAS"}},
      {.name = "BETA", .records = ebcs({"B"}), .ispf = xb::Ispf{.unused = 0x2059, .extended = true}},
      {.name = "GAMMA", .records = ebcs({"C"}), .ispf = xb::Ispf{.cday = 0, .hh = 0x24}},
      {.name = "DELTA", .records = ebcs({"D"})},
  };
  std::vector<Bytes> u = xb::unloadrecords(p);
  u.pop_back();  // DELTA's data never comes
  xb::Xmit x = xb::head(p, u);
  for (const Bytes& r : u) x.data(r);
  x.control(xb::inmr06());
  Tree t = runtree({"LIB", "--json", "--member", "A*", "--member", "B*", "--member", "D*"},
                   {{"LIB.XMI", x.bytes}});
  Json doc = parse(t.res.out.substr(0, t.res.out.size() - 1));
  EXPECT_EQ(doc["status"].n, 1);  // a member lost
  EXPECT_EQ(doc["sent"].s, "2023-02-14T14:30:00");
  const Json& f = doc["files"].items.at(0);
  EXPECT_EQ(f["format"].s, "PDS");
  EXPECT_EQ(f["dsorg"].s, "PO");
  const auto& m = f["members"].items;
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0]["name"].s, "ALIAS");
  EXPECT_TRUE(m[0]["alias"].b);
  EXPECT_EQ(m[0]["file"].s, "alias.txt");
  EXPECT_EQ(m[0]["check"].s, "ok");
  EXPECT_EQ(m[1]["name"].s, "ALPHA");
  EXPECT_FALSE(m[1]["alias"].b);
  EXPECT_EQ(m[1]["stats"]["modified"].s, "2023-02-14T09:05:42");
  EXPECT_EQ(m[1]["stats"]["created"].s, "2023-02-14");
  EXPECT_EQ(m[1]["stats"]["user"].s, "USER");
  EXPECT_EQ(m[1]["stats"]["version"].s, "01.00");
  EXPECT_EQ(m[2]["name"].s, "BETA");
  EXPECT_EQ(m[2]["stats"]["modified"].s, "2023-02-14T14:30:59");
  EXPECT_EQ(m[2]["stats"]["lines"].n, 1);
  EXPECT_EQ(m[3]["name"].s, "DELTA");
  EXPECT_EQ(m[3]["stats"].kind, Json::null);
  EXPECT_EQ(m[3]["file"].kind, Json::null);
  EXPECT_EQ(m[3]["check"].s, "no data");
  EXPECT_EQ(m[4]["name"].s, "GAMMA");
  EXPECT_EQ(m[4]["stats"]["created"].kind, Json::null);
  EXPECT_EQ(m[4]["stats"]["modified"].kind, Json::null);
  EXPECT_EQ(m[4]["file"].kind, Json::null);
  EXPECT_EQ(m[4]["check"].s, "not selected");
  EXPECT_EQ(m[4]["bytes"].n, 0);
  EXPECT_EQ(doc["warnings"].items.size(), 1u);
  EXPECT_EQ(doc["warnings"].items.at(0).s, "Warning - # PDS members vs. # files written mismatch");

  // --json=FILE: the report as it is, the document in the file.
  std::string written;
  RunSpec s = runspec({"LIB", "--json=doc.json"}, {{"LIB.XMI", x.bytes}});
  s.atend = [&] { written = readfile("doc.json"); };
  RunResult both = runporlanx(s);
  RunResult plain = runporlanx(runspec({"LIB", "-halt"}, {{"LIB.XMI", x.bytes}}));
  EXPECT_EQ(both.out, plain.out);
  EXPECT_EQ(written.back(), '\n');
  agree(parse(written.substr(0, written.size() - 1)), plain.out);
  // ... a dump in it too, whose bytes are no line the document lists.
  xb::Pds bad{.eyecatcher = Bytes("\x02\xCA\x6D\x0F", 4)};
  bad.members = {{.name = "A", .records = ebcs({"Warning - not a warning"})}};
  RunSpec d = runspec({"-halt", "--json=doc.json"}, {{"OS390.XMI", xb::transmission(bad)}});
  d.atend = [&] { written = readfile("doc.json"); };
  RunResult dumped = runporlanx(d);
  RunResult dumpplain = runporlanx(runspec({"-halt"}, {{"OS390.XMI", xb::transmission(bad)}}));
  EXPECT_NE(dumpplain.out.find("IEBCOPY header block"), std::string::npos);
  EXPECT_EQ(maskaddr(dumped.out), maskaddr(dumpplain.out));  // the dumps show where the bytes were
  Json dd = parse(written.substr(0, written.size() - 1));
  ASSERT_EQ(dd["errors"].items.size(), 1u) << written;
  EXPECT_EQ(dd["errors"].items.at(0).s, "Fatal error; procdata could not verify IEBCOPY PDS eyecatcher");
  EXPECT_TRUE(dd["warnings"].items.empty());

  // A sequential dataset, and a time stamp that is none.
  xb::Seq seq;
  seq.records = ebcs({"ONE", "TWO"});
  xb::Opts o;
  o.time = "20231301000000";
  t = runtree({"--json"}, {{"OS390.XMI", xb::transmission({xb::File{.seq = seq}}, o)}});
  doc = parse(t.res.out.substr(0, t.res.out.size() - 1));
  EXPECT_EQ(doc["sent"].kind, Json::null);
  const Json& sf = doc["files"].items.at(0);
  EXPECT_EQ(sf["kind"].s, "sequential");
  EXPECT_EQ(sf["dataset"].s, "USER.TEST.DATA");
  EXPECT_EQ(sf["file"].s, "user.test.data.txt");
  EXPECT_EQ(sf["records"].n, 2);
  EXPECT_EQ(sf["check"].s, "no statistics");

  // A dataset that is not supported: its kind, its error, no totals.
  xb::Pds vbs{.recfm = 0x58, .lrecl = 84, .blksize = 800};
  vbs.members = {{.name = "MEM", .records = ebcs({"X"})}};
  t = runtree({"--json"}, {{"OS390.XMI", xb::transmission(vbs)}});
  doc = parse(t.res.out.substr(0, t.res.out.size() - 1));
  EXPECT_EQ(doc["status"].n, 1);
  ASSERT_EQ(doc["files"].items.size(), 1u);
  EXPECT_EQ(doc["files"].items[0].names(), (std::vector<std::string>{"kind", "dataset", "dsorg", "members"}));
  EXPECT_EQ(doc["files"].items[0]["kind"].s, "unsupported");
  EXPECT_EQ(doc["files"].items[0]["dsorg"].s, "PO");
  ASSERT_EQ(doc["files"].items[0]["members"].items.size(), 1u);
  EXPECT_EQ(doc["files"].items[0]["members"].items[0]["name"].s, "MEM");
  EXPECT_EQ(doc["files"].items[0]["members"].items[0]["check"].s, "not supported");
  ASSERT_EQ(doc["errors"].items.size(), 1u);
  EXPECT_EQ(doc["errors"].items[0].s, "This dataset is not currently supported.");
  EXPECT_EQ(doc["read"].kind, Json::null);
  EXPECT_EQ(doc["wrote"].kind, Json::null);
}

// A dataset that is not supported whose unload's directory the report
// lists (a sequential dataset's unload, a VBS library): the document and
// the library give the members it lists, with their TTRs, aliases and
// statistics, no file and the check "not supported"; -dir, which leaves
// the listing out, changes nothing in the document.
TEST(Json, AnUnsupportedUnloadListsItsMembers) {
  xb::Pds ps{.dsn = "USER.SOURCE.CNTL", .dsorg = 0x4000};
  ps.members = {{.name = "ALPHA", .records = ebcs({"A", "B"}), .ispf = xb::Ispf{.cur = 2}},
                {.name = "BETA", .records = ebcs({"C"}), .ispf = xb::Ispf{}, .aliases = {"BETA2", "ZBETA"}},
                {.name = "EMPTY", .ispf = xb::Ispf{.cur = 0}},
                {.name = "GAMMA", .records = ebcs({"D"}), .userdata = Bytes("\x01\x02\x03\x04", 4)}};
  xb::Pds vbs{.dsn = "USER.VB.LIB", .recfm = 0x58, .lrecl = 255, .blksize = 600};
  vbs.members = {{.name = "NONE", .ispf = xb::Ispf{.cur = 0}},
                 {.name = "NUMBERED", .records = ebcs({"00000100 NUMBERED"}), .ispf = xb::Ispf{},
                  .aliases = {"NUMBALIS"}},
                 {.name = "TEXT", .records = ebcs({"TEXT"}), .ispf = xb::Ispf{}}};
  struct Case {
    xb::Pds p;
    std::vector<std::string> names;
  } cases[] = {{ps, {"ALPHA", "BETA", "BETA2", "EMPTY", "GAMMA", "ZBETA"}},
               {vbs, {"NONE", "NUMBALIS", "NUMBERED", "TEXT"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p.dsn);
    const Bytes xmi = xb::transmission(c.p);
    Tree plain = runtree({"-halt"}, {{"OS390.XMI", xmi}});
    EXPECT_EQ(plain.res.status, 1);
    EXPECT_NE(plain.res.out.find("This dataset is not currently supported.\n\n" + kHeader), std::string::npos)
        << plain.res.out;
    Tree json = runtree({"--json"}, {{"OS390.XMI", xmi}});
    const Json doc = parse(json.res.out.substr(0, json.res.out.size() - 1));
    agree(doc, plain.res.out);
    const Json& f = doc["files"].items.at(0);
    EXPECT_EQ(f["kind"].s, "unsupported");
    std::vector<std::string> names;
    for (const Json& m : f["members"].items) names.push_back(m["name"].s);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(runtree({"--json", "-dir"}, {{"OS390.XMI", xmi}}).res.out, json.res.out);
    auto t = porlanx::open(xmi.data(), xmi.size());
    ASSERT_TRUE(t) << t.error;
    ASSERT_EQ(t->files.size(), 1u);
    names.clear();
    for (const porlanx::Member* m : t->members()) {
      names.push_back(m->name);
      EXPECT_EQ(m->check, "not supported");
      EXPECT_EQ(m->file, "");
      EXPECT_FALSE(m->text());
    }
    EXPECT_EQ(names, c.names);
    auto beta = t->member(c.names[1]);
    ASSERT_TRUE(beta);
    EXPECT_TRUE((*beta)->alias == (c.names[1] != "BETA"));
    EXPECT_TRUE((*beta)->stats);
  }
}

// The settled details: --json and --to-stdout, --test and --to-stdout, are
// option errors naming the later; --quiet with --json prints the document
// alone; --test with --json gives the document of the test run.
TEST(Json, WithTheOtherModes) {
  const Files in = {{"OS390.XMI", library()}};
  struct Case {
    std::vector<std::string> args;
    const char* bad;
  } cases[] = {{{"--json", "-O"}, "-O"}, {{"--to-stdout", "--json"}, "--json"},
               {{"--json=x", "--to-stdout"}, "--to-stdout"}, {{"-t", "-O"}, "-O"}, {{"-O", "--test"}, "--test"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    Tree t = runtree(c.args, in);
    EXPECT_EQ(t.res.status, 1);
    const std::string line = std::string("Option error: ") + c.bad;
    if (c.args[0] == "--json=x") {
      ASSERT_EQ(t.files.size(), 1u);  // the document alone
      EXPECT_NE(t.files["x"].find("\"errors\": [\"" + line + "\"]"), std::string::npos) << t.files["x"];
      continue;
    }
    EXPECT_TRUE(t.files.empty());
    if (c.args[0] == "--json") {
      Json doc = parse(t.res.out.substr(0, t.res.out.size() - 1));
      ASSERT_EQ(doc["errors"].items.size(), 1u);
      EXPECT_EQ(doc["errors"].items[0].s, line);
      EXPECT_EQ(doc["read"].kind, Json::null);
    } else if (c.args[0] == "-O" || c.args[0] == "--to-stdout") {
      EXPECT_EQ(t.res.err, "porlanx: OS390.XMI: " + line + "\n");
    } else {
      EXPECT_EQ(t.res.out.rfind(line + "\n", 0), 0u) << t.res.out;
    }
  }
  Tree json = runtree({"--json"}, in);
  Tree quiet = runtree({"--json", "-q"}, {{"OS390.XMI", xb::cut(library(), 500)}});
  EXPECT_EQ(quiet.res.err, "");
  Json doc = parse(quiet.res.out.substr(0, quiet.res.out.size() - 1));
  EXPECT_EQ(doc["status"].n, 1);
  Tree test = runtree({"--test", "--json"}, in);
  EXPECT_EQ(test.res.out, json.res.out);
  EXPECT_TRUE(test.files.empty());
  EXPECT_FALSE(json.files.empty());
}

// ---------------------------------------------------------------- --test

// --test writes nothing, makes no folder, and reports what a real run
// reports, refusals that the folder shows included.
TEST(TestMode, ReportsWhatARealRunReports) {
  const std::string example = readfile(PORLANX_SOURCE_DIR "/examples/EXAMPLE.XMI");
  ASSERT_FALSE(example.empty());
  struct Case {
    std::vector<std::string> options;
    Files placed;
    bool dir = false;    // a folder named hello.txt in place
  } cases[] = {
      {{}, {}},
      {{"-C", "out/sub"}, {}},
      {{"-k"}, {{"hello.txt", "MINE"}}},
      {{}, {}, true},
      {{"--member", "H*", "+list"}, {}},
      {{"LIB.XMI", "-C", "o"}, {{"LIB.XMI", library()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    Files files = c.placed;
    files["EXAMPLE.XMI"] = example;
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), {"-halt", "EXAMPLE.XMI"});
    RunSpec real = runspec(args, files), test = real;
    test.args.push_back("--test");
    if (c.dir) real.atstart = test.atstart = [](::Run&) { fs::create_directory("hello.txt"); };
    Tree r = runtree(real), t = runtree(test);
    EXPECT_EQ(t.res.out, r.res.out);
    EXPECT_EQ(t.res.status, r.res.status);
    EXPECT_FALSE(r.files.empty());
    EXPECT_TRUE(t.files.empty());
    EXPECT_EQ(t.res.files.size(), c.dir ? 1u : 0u);  // no folder either
  }
}

// ---------------------------------------------------------------- --to-stdout

// The members' data one after another, in the order of their rows, as their
// files hold them, each member once; no file, no folder; the report's error
// lines on standard error.
TEST(ToStdout, TheFilesARealRunWrites) {
  const std::string example = readfile(PORLANX_SOURCE_DIR "/examples/EXAMPLE.XMI");
  struct Case {
    Bytes xmi;
    std::vector<std::string> options;
    std::vector<std::string> files;  // in the order of the rows, aliases left out
  } cases[] = {
      {example, {}, {"asmjob.txt", "hello.txt", "showtime.txt", "paycalc.txt"}},
      {library(), {}, {"payalt.txt", "hello.txt", "showtime.txt"}},
      {library(), {"--member", "PAYCALC"}, {"paycalc.txt"}},
      {library(), {"--raw", "-C", "out"}, {"payalt.txt", "hello.txt", "showtime.txt"}},
      {dataset(), {}, {"user.test.data.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "-halt");
    Tree real = runtree(args, {{"OS390.XMI", c.xmi}});
    args.push_back("-O");
    Tree piped = runtree(args, {{"OS390.XMI", c.xmi}});
    std::string want;
    for (const std::string& f : c.files) {
      std::string key = real.files.count("out/" + f) ? "out/" + f : f;
      ASSERT_TRUE(real.files.count(key)) << f;
      want += real.files.at(key);
    }
    EXPECT_EQ(piped.res.out, want);
    EXPECT_EQ(piped.res.err, "");
    EXPECT_EQ(piped.res.status, 0);
    EXPECT_TRUE(piped.files.empty());
    EXPECT_TRUE(piped.res.files.empty());
  }
  // Errors go to standard error.
  Tree cut = runtree({"-O"}, {{"OS390.XMI", xb::cut(library(), 600)}});
  EXPECT_EQ(cut.res.status, 1);
  EXPECT_NE(cut.res.err.find("porlanx: OS390.XMI: Warning - the input ends"), std::string::npos) << cut.res.err;
  // Standard output that takes nothing more ends the command, with one line.
  if (onwindows) return;
  ProgSpec job;
  job.args = {"-O", "A.XMI", "B.XMI"};
  job.files = {{"A.XMI", library()}, {"B.XMI", other()}};
  job.stdoutfile = "/dev/full";
  RunResult full = runprog(job);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "porlanx: error writing standard output: No space left on device\n");
  EXPECT_TRUE(full.files.empty());  // no file, no folder
}

// ---------------------------------------------------------------- standard input

// "-" reads standard input, named "-" in the report; from a pipe too.
TEST(StandardInput, ADashReadsIt) {
  const Bytes xmi = other();
  Tree t = runtree({"-", "-xmisum", "-dsattr", "-dir"}, {}, xmi);
  EXPECT_EQ(t.res.status, 0);
  EXPECT_NE(t.res.out.find("\nRead " + std::to_string(xmi.size()) + " bytes of -\n"), std::string::npos) << t.res.out;
  EXPECT_EQ(t.files, (Files{{"world.txt", "WORLD\r\n"}}));
  // Beside another input: its folder is stdin.d.
  t = runtree({"A.XMI", "-"}, {{"A.XMI", library()}}, xmi);
  EXPECT_EQ(t.res.status, 0);
  EXPECT_EQ(t.files.at("stdin.d/world.txt"), "WORLD\r\n");
  EXPECT_EQ(t.files.count("A/hello.txt"), 1u);
  if (onwindows) return;
  ProgSpec job;
  job.args = {"-q", "-", "--json"};
  job.input = xmi;
  RunResult r = runprog(job);
  EXPECT_EQ(r.status, 0);
  Json doc = parse(r.out.substr(0, r.out.size() - 1));
  EXPECT_EQ(doc["input"].s, "-");
  EXPECT_EQ(doc["read"]["input"].n, static_cast<long long>(xmi.size()));
  EXPECT_EQ(r.files, (Files{{"world.txt", "WORLD\r\n"}}));
}

// "-" is read to the end of the 80-byte card that INMR06 ends in, and no
// further: what the reads brought beyond it goes to the next "-", so that
// "- -" reads two transmissions one after the other, from a file as from a
// pipe; each counts its bytes up to that card, in the report and in the
// document. A named file counts its size, fill and all.
TEST(StandardInput, TwoTransmissionsOneAfterTheOther) {
  auto card = [](const Bytes& x) { return x + Bytes((80 - x.size() % 80) % 80, '\0'); };
  const Bytes a = card(library()), b = card(other());
  const std::string ra = "\nRead " + std::to_string(a.size()) + " bytes of -\n";
  const std::string rb = "\nRead " + std::to_string(b.size()) + " bytes of -\n";
  ASSERT_NE(a.size(), library().size());  // its card is filled
  Tree t = runtree({"-", "-", "-xmisum", "-dsattr", "-dir"}, {}, a + b);
  EXPECT_EQ(t.res.status, 0);
  const size_t second = t.res.out.find("\n==> - <==\n");
  ASSERT_NE(second, std::string::npos) << t.res.out;
  EXPECT_NE(t.res.out.substr(0, second).find(ra), std::string::npos) << t.res.out;
  EXPECT_NE(t.res.out.substr(second).find(rb), std::string::npos) << t.res.out;
  EXPECT_EQ(t.files.at("stdin.d/hello.txt"), "HELLO\r\n");
  EXPECT_EQ(t.files.at("stdin.d-2/world.txt"), "WORLD\r\n");
  EXPECT_EQ(t.files.size(), 5u);
  // A prompt of another input under +halt takes no answer from the "-"
  // input's transmission.
  xb::Pds stale;
  stale.members = {{.name = "STALE", .records = ebcs({"OLD"}), .ispf = xb::Ispf{.cur = 5}}};
  t = runtree({"+halt", "A.XMI", "-"}, {{"A.XMI", xb::transmission(stale)}}, b);
  EXPECT_EQ(t.res.status, 0);
  EXPECT_EQ(t.res.err, "");
  EXPECT_EQ(t.files.at("stdin.d/world.txt"), "WORLD\r\n");
  // Fill beyond the card: "-" stops at the card, the named file counts it.
  const Bytes longer = a + Bytes(160, '\0');
  EXPECT_NE(runtree({"-", "-t"}, {}, longer).res.out.find(ra), std::string::npos);
  EXPECT_NE(runtree({"A.XMI", "-t"}, {{"A.XMI", longer}}).res.out.find(
                "\nRead " + std::to_string(longer.size()) + " bytes of A.XMI\n"),
            std::string::npos);
  if (onwindows) return;
  ProgSpec job;
  job.args = {"--json", "-t", "-", "-"};
  job.input = a + b;
  RunResult r = runprog(job);
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> docs = linesof(r.out);
  ASSERT_EQ(docs.size(), 2u) << r.out;
  for (size_t i = 0; i < 2; i++) {
    const Json doc = parse(docs[i]);
    EXPECT_EQ(doc["status"].n, 0);
    EXPECT_EQ(doc["read"]["input"].n, static_cast<long long>((i == 0 ? a : b).size()));
    EXPECT_EQ(doc["files"].items.at(0)["dataset"].s, i == 0 ? "USER.TEST.PDS" : "USER.OTHER.PDS");
  }
}

// A real transmission through a pipe counts its whole file, 40,160 bytes
// of which INMR06 ends at 40,092, alone and twice in one pipe, in both
// modes.
TEST(StandardInput, ARealFileThroughAPipe) {
  const std::string file = PORLANX_SOURCE_DIR "/../shared/corpus/MVS-sysgen__SOFTWARE__RPF_JCL.xmi";
  if (!fs::is_regular_file(file)) GTEST_SKIP() << "no corpus file " << file;
  if (onwindows) GTEST_SKIP() << "the pipe is POSIX's";
  const std::string xmi = readfile(file);
  ASSERT_EQ(xmi.size(), 40160u);
  for (const char* mode : {"--classic", "--native"}) {
    SCOPED_TRACE(mode);
    ProgSpec job;
    job.mode = mode;
    job.args = {"-t", "-halt", "-"};
    job.input = xmi;
    RunResult one = runprog(job);
    EXPECT_EQ(one.status, 0);
    EXPECT_NE(one.out.find("\nRead 40160 bytes of -\n"), std::string::npos) << one.out;
    job.args.push_back("-");
    job.input = xmi + xmi;
    RunResult two = runprog(job);
    EXPECT_EQ(two.status, 0);
    const size_t first = two.out.find("\nRead 40160 bytes of -\n");
    ASSERT_NE(first, std::string::npos) << two.out;
    EXPECT_NE(two.out.find("\nRead 40160 bytes of -\n", first + 1), std::string::npos) << two.out;
  }
}

}  // namespace
