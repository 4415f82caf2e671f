// The manual page and the README against the program, so that neither can
// drift from it: every option appears in both with its default, the chart of
// the default translation table and the table's entries named in the prose
// are the program's own, and each exit status they give is the status the
// program ends with in every situation they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/common.h"
#include "run/run.h"
#include "support/runner.h"
#include "support/xmitbuild.h"

namespace {

using namespace xb;

std::string readme() { return readfile(PORLANX_SOURCE_DIR "/README.md"); }
std::string manpage() { return readfile(PORLANX_SOURCE_DIR "/doc/porlanx.1"); }

// The option as the manual page writes it: "+kw" or "\-kw" (a roff minus).
std::string roffopt(char sign, const char* keyword) {
  return (sign == '+' ? "+" : "\\-") + std::string(keyword);
}

// A line of the manual page's source as it reads on the terminal: the
// escapes its text uses turned into their characters.
std::string unroff(std::string s) {
  static const std::pair<const char*, const char*> escapes[] = {
      {"\\(aq", "'"}, {"\\(ha", "^"}, {"\\(ti", "~"}, {"\\(dq", "\""}, {"\\(en", "-"},
      {"\\(bu", "*"}, {"\\-", "-"},   {"\\e", "\\"},  {"\\&", ""},
  };
  for (auto [from, to] : escapes)
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + strlen(to)))
      s.replace(p, strlen(from), to);
  return s;
}

// Text as plain words: the manual page's macros and the README's backticks
// left out, every run of blanks and line ends one blank.
std::string plain(const std::string& text, bool roff) {
  std::string words;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (roff) {
      line = unroff(line);
      if (!line.empty() && line[0] == '.') {
        size_t sp = line.find(' ');
        line = sp == std::string::npos ? "" : line.substr(sp + 1);
        line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
      }
    }
    for (char c : line + ' ') {
      if (c == '`') continue;
      if (c == ' ' || c == '\t') {
        if (!words.empty() && words.back() != ' ') words += ' ';
      } else {
        words += c;
      }
    }
  }
  return words;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Docs, ManualPageHasEveryOptionWithItsDefault) {
  std::string man = manpage();
  ASSERT_FALSE(man.empty());
  ::Run fresh;
  ASSERT_NE(optkeyword(0), nullptr);
  std::set<std::string> keywords;
  for (int i = 0; optkeyword(i); i++) {
    const char* kw = optkeyword(i);
    char def = optvalue(fresh, i);
    keywords.insert(kw);
    // Each option's entry: ".BR <default> " (default), " <other>".
    std::string entry = ".BR " + roffopt(def, kw) + " \" (default), \" " +
                        roffopt(def == '+' ? '-' : '+', kw) + "\n";
    EXPECT_NE(man.find(entry), std::string::npos) << "no entry " << entry;
  }
  // No entry for an option the program does not know.
  std::regex entryline(R"(\.BR (\+|\\-)([a-z0-9]+) " \(default\), ")");
  for (std::sregex_iterator m(man.begin(), man.end(), entryline), end; m != end; ++m)
    EXPECT_TRUE(keywords.count((*m)[2].str())) << "unknown option in manual page: " << (*m)[2];
}

TEST(Docs, ReadmeOptionTableHasEveryOptionWithItsDefault) {
  std::string text = readme();
  ASSERT_FALSE(text.empty());
  ::Run fresh;
  for (int i = 0; optkeyword(i); i++) {
    std::string row = "\n| `" + std::string(optkeyword(i)) + "` | `" + optvalue(fresh, i) + "` |";
    EXPECT_NE(text.find(row), std::string::npos) << "no README row " << row.substr(1);
  }
}

// The two long options: named in both docs, and known to the program.
TEST(Docs, LongOptionsAreInBothDocsAndKnown) {
  for (const char* opt : {"--help", "--version", "--directory", "--member", "--raw", "--keep", "--ext", "--quiet",
                          "--json", "--test", "--to-stdout", "--lf", "--utf8", "--codepage", "--upper",
                          "--touch", "--classic", "--native", "--crlf", "--latin1"}) {
    SCOPED_TRACE(opt);
    EXPECT_NE(readme().find(std::string("`") + opt), std::string::npos);
    std::string roff = "\\-";  // each dash of the name a roff minus
    for (const char* c = opt + 1; *c; c++) roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
    EXPECT_NE(manpage().find(roff), std::string::npos) << roff;
    // Each is known to the program (with the value it takes).
    std::vector<std::string> args = {"-halt", opt};
    if (opt == std::string("--directory") || opt == std::string("--member") || opt == std::string("--ext"))
      args.push_back("X");
    if (opt == std::string("--codepage")) args.push_back("1047");
    RunResult res = runporlanx(runspec(args));
    EXPECT_EQ(res.out.find("Option error"), std::string::npos);
  }
  for (const char* opt : {"--help", "--version", "-h", "-?"}) {
    SCOPED_TRACE(opt);
    RunResult res = runporlanx(runspec({opt}));
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    EXPECT_NE(res.out.find("the porlanx developers"), std::string::npos);
  }
}

// ---------------------------------------------------------------- the default table

// The chart of the default table in lines (the manual page's unescaped):
// the heading "   _0 _1 ... _F", then a row "4_ ..." per first hexadecimal
// digit, each code's place three columns wide from column 3: blank for the
// blank, the character, or 01 for X'01'. Rows left out (X'00' to X'3F') are
// blanks. Returns the table, or a note in why when there is no such chart.
std::array<int, 256> chartof(const std::vector<std::string>& lines, std::string& why) {
  std::array<int, 256> t;
  t.fill(0x20);
  std::string heading = "  ";
  for (int j = 0; j < 16; j++) heading += std::string(" _") + "0123456789ABCDEF"[j];
  size_t i = 0;
  while (i < lines.size() && lines[i] != heading) i++;
  if (i == lines.size()) {
    why = "no chart heading";
    return t;
  }
  std::set<int> rows;
  for (i++; i < lines.size() && lines[i].size() >= 2 && lines[i][1] == '_'; i++) {
    const std::string& l = lines[i];
    size_t digit = std::string("0123456789ABCDEF").find(l[0]);
    int row = static_cast<int>(digit);
    if (digit == std::string::npos || !rows.insert(row).second) {
      why = "bad or repeated row: " + l;
      return t;
    }
    if (l.size() > 2 + 3 * 16) {
      why = "row too long: " + l;
      return t;
    }
    for (int j = 0; j < 16; j++) {
      size_t at = 3 + 3 * static_cast<size_t>(j);
      std::string cell = at < l.size() ? l.substr(at, 2) : "";
      while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      int code = row * 16 + j;
      if (at - 1 < l.size() && l[at - 1] != ' ') {
        why = "row out of its columns: " + l;
        return t;
      }
      if (cell.empty())
        t[code] = 0x20;
      else if (cell == "01")
        t[code] = 0x01;
      else if (cell.size() == 1)
        t[code] = static_cast<unsigned char>(cell[0]);
      else
        why = "bad place in row: " + l;
    }
  }
  if (rows.empty()) why = "no chart rows";
  return t;
}

std::vector<std::string> lines(const std::string& text, bool roff) {
  std::vector<std::string> v;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(start, end - start);
    v.push_back(roff ? unroff(l) : l);
    start = end + 1;
  }
  return v;
}

std::string hex2(int v) {
  char b[3];
  snprintf(b, sizeof b, "%.2X", v);
  return b;
}

TEST(Docs, ChartOfTheDefaultTableIsTheProgramsTable) {
  ::Run fresh;
  struct Doc {
    const char* name;
    std::string text;
    bool roff;
  };
  for (const Doc& d : {Doc{"README.md", readme(), false}, Doc{"porlanx.1", manpage(), true}}) {
    SCOPED_TRACE(d.name);
    std::string why;
    std::array<int, 256> chart = chartof(lines(d.text, d.roff), why);
    ASSERT_EQ(why, "");
    for (int code = 0; code < 256; code++)
      EXPECT_EQ(chart[code], fresh.trantab[static_cast<size_t>(code)])
          << "X'" << hex2(code) << "' in the chart";
  }
}

// The entries the prose names: "X'E1', which becomes (the control
// character) X'01'", "`[` at X'4A' and X'AD'" and "X'C1' gives `A`".
TEST(Docs, TableEntriesNamedInTheProseAreTheProgramsOwn) {
  ::Run fresh;
  auto entry = [&](const std::string& hex) { return fresh.trantab[std::stoul(hex, nullptr, 16)]; };
  const std::regex becomes(R"(X'([0-9A-F]{2})', which becomes (?:the control character )?X'([0-9A-F]{2})')");
  const std::regex gives(R"(X'([0-9A-F]{2})' gives (\S)[ );,.])");
  const std::regex at(R"((?:^| |\()(\S) at ((?:X'[0-9A-F]{2}'(?: and )?)+))");
  const std::regex code(R"(X'([0-9A-F]{2})')");
  for (auto [name, text] : {std::pair{"README.md", plain(readme(), false)},
                            std::pair{"porlanx.1", plain(manpage(), true)}}) {
    SCOPED_TRACE(name);
    std::set<std::string> named;
    const std::sregex_iterator end;
    for (std::sregex_iterator m(text.begin(), text.end(), becomes); m != end; ++m) {
      EXPECT_EQ(entry((*m)[1]), std::stoul((*m)[2], nullptr, 16)) << (*m)[0];
      named.insert((*m)[1]);
    }
    for (std::sregex_iterator m(text.begin(), text.end(), gives); m != end; ++m) {
      EXPECT_EQ(entry((*m)[1]), static_cast<unsigned char>((*m)[2].str()[0])) << (*m)[0];
      named.insert((*m)[1]);
    }
    for (std::sregex_iterator m(text.begin(), text.end(), at); m != end; ++m) {
      std::string codes = (*m)[2];
      for (std::sregex_iterator c(codes.begin(), codes.end(), code); c != end; ++c) {
        EXPECT_EQ(entry((*c)[1]), static_cast<unsigned char>((*m)[1].str()[0])) << (*m)[0];
        named.insert((*c)[1]);
      }
    }
    EXPECT_TRUE(named.count("E1")) << "the X'E1' entry is not named";
  }
}

// ---------------------------------------------------------------- exit statuses

// A semicolon inside `...` (a message quoted) as the character X'01', so
// that it separates no situations.
std::string quotedsemicolons(std::string text) {
  bool quoted = false;
  for (char& c : text) {
    if (c == '`') quoted = !quoted;
    if (c == ';' && quoted) c = '\x01';
  }
  return text;
}

// Each exit status the docs give, with what they say of it: from the README's
// table rows "| N | text |" under "## Exit statuses", and from the manual
// page's ".TP" / ".B N" entries under ".SH EXIT STATUS", as plain words. A
// status may have several entries (with and without the end-of-run report).
using Statuses = std::vector<std::pair<int, std::string>>;

Statuses readmestatuses() {
  std::string text = readme();
  Statuses st;
  size_t from = text.find("\n## Exit statuses\n");
  if (from == std::string::npos) return st;
  size_t to = text.find("\n## ", from + 1);
  std::string part = text.substr(from, to - from);
  const std::regex row(R"(\n\| (\d+) \| ([^\n]*) \|)");
  for (std::sregex_iterator m(part.begin(), part.end(), row), end; m != end; ++m)
    st.emplace_back(std::stoi((*m)[1]), lower(plain(quotedsemicolons((*m)[2]), false)));
  return st;
}

Statuses manstatuses() {
  std::string text = manpage();
  Statuses st;
  size_t from = text.find("\n.SH EXIT STATUS\n");
  if (from == std::string::npos) return st;
  size_t to = text.find("\n.SH ", from + 1);
  std::string part = text.substr(from, to - from) + "\n.TP\n";
  const std::regex entry(R"(\n\.TP\n\.B (\d+)\n([\s\S]*?)(?=\n\.TP\n))");
  for (std::sregex_iterator m(part.begin(), part.end(), entry), end; m != end; ++m)
    st.emplace_back(std::stoi((*m)[1]), lower(plain((*m)[2], true)));
  return st;
}

// A one-member PDS of one record whose ISPF statistics count cur lines.
Pds onemember(int cur = -1) {
  Pds p;
  Ispf s;
  s.cur = cur;
  p.members = {Member{"MEM1", {ebc("HELLO")}, s}};
  return p;
}

// The transmission of p with its COPYR1 replaced.
Bytes withcopyr1(const Pds& p, const Bytes& c1) {
  std::vector<Bytes> unload = unloadrecords(p);
  unload[0] = c1;
  Xmit x = head(p, unload);
  for (const Bytes& rec : unload) x.data(rec);
  x.control(inmr06());
  return x.bytes;
}

// The situations the docs name, each with the words both docs use for it in
// the entry of its status, and what the program does.
struct Situation {
  const char* words;  // as plain lower-case words
  RunSpec run;
  int status;
  bool report;        // the end-of-run report printed
};

std::vector<Situation> situations() {
  const Bytes good = transmission(onemember());
  const Bytes cut = good.substr(0, good.size() - 10);  // INMR06 gone, the data cut 2 bytes short
  Pds ps = onemember();
  ps.dsorg = 0x4000;
  using Files = std::map<std::string, std::string>;
  auto run = [](std::vector<std::string> args, Files files, std::string answers = "") {
    return runspec(std::move(args), std::move(files), std::move(answers));
  };
  const Files input = {{"OS390.XMI", good}};
  const Bytes lrecl0 = withcopyr1(onemember(), copyr1(0x0200, 0x90, 0, 800));
  // A library of two members whose second one's data never comes.
  Pds two = onemember();
  two.members.push_back(Member{"MEM2", {ebc("LOST")}, Ispf{}});
  std::vector<Bytes> u = unloadrecords(two);
  u.pop_back();
  Xmit lost = head(two, u);
  for (const Bytes& rec : u) lost.data(rec);
  lost.control(inmr06());
  RunSpec closed = run({"-O"}, input);
  closed.atstart = [](Run& r) { r.stdoutnone = true; };  // as main finds descriptor 1 closed
  return {
      {"read to its end", run({}, input), 0, true},
      {"wrong record count", run({}, {{"OS390.XMI", transmission(onemember(5))}}), 0, true},
      {"could not be opened or written whole", run({"-k"}, {{"OS390.XMI", good}, {"mem1.txt", "mine"}}), 1,
       true},
      {"before the end of the transmission", run({}, {{"OS390.XMI", good.substr(0, good.find(inmr06()) - 2)}}),
       1, true},
      {"ends inside a record", run({}, {{"OS390.XMI", cut}}), 1, true},
      {"files written mismatch", run({}, {{"OS390.XMI", lost.bytes}}), 1, true},
      {"left by an interrupted run",
       run({}, {{"OS390.XMI", good}, {"mem1.txt", "mine"}, {".mem1.txt.porlanx-old", "older"}}), 1, true},
      {"standard output that was not open", closed, 1, false},
      {"read error", run({"/proc/self/mem"}, {}), 1, false},
      {"help", run({"+help"}, input), 1, false},
      {"--help", run({"--help"}, input), 0, false},
      {"--help", run({"-h"}, input), 0, false},
      {"--version", run({"--version"}, input), 0, false},
      {"cannot be made or used", run({"-C", "OS390.XMI"}, input), 1, false},
      {"option error", run({"+bogus"}, input), 1, false},
      {"too long", run({std::string(260, 'n')}, input), 1, false},
      {"too long", run({"OS390.XMI", std::string(40, 'e')}, input), 1, false},
      {"cannot be opened", run({"NOPE"}, input), 1, false},
      {"map file", run({}, {{"OS390.XMI", good}, {"PORLANX.MAP", "ZZ 41\n"}}), 1, false},
      {"not supported", run({}, {{"OS390.XMI", transmission(ps)}}), 1, false},
      {"damaged", run({}, {{"OS390.XMI", lrecl0}}), 1, false},
      {"x at a prompt", run({}, {{"OS390.XMI", transmission(onemember(5))}}, "x\n"), 1, false},
      {"-write", run({"-write"}, input), 0, false},
      {"not a tso transmit dataset", run({}, {{"OS390.XMI", "not a transmission"}}), 4, true},
      {"converted to ascii", run({}, {{"OS390.XMI", "\x08\xE0INMR01"}}), 4, true},
  };
}

TEST(Docs, ExitStatusesAreThoseOfTheProgram) {
  const Statuses docs[] = {readmestatuses(), manstatuses()};
  const char* names[] = {"README.md", "porlanx.1"};
  std::set<int> statuses;
  for (const Situation& s : situations()) {
    std::string args;
    for (const std::string& a : s.run.args) args += " " + a.substr(0, 12);
    SCOPED_TRACE(std::string(s.words) + ":" + args);
    RunResult res = runporlanx(s.run);
    EXPECT_EQ(res.status, s.status);
    bool report = res.out.size() >= 6 && res.out.compare(res.out.size() - 6, 6, "\nDone\n") == 0;
    EXPECT_EQ(report, s.report);
    statuses.insert(s.status);
    for (int d = 0; d < 2; d++) {
      const std::string* text = nullptr;
      for (auto& [status, t] : docs[d])
        if (status == s.status && t.find(s.words) != std::string::npos) text = &t;
      ASSERT_NE(text, nullptr) << names[d] << ", status " << s.status << ": \"" << s.words
                               << "\" in no entry";
      bool notprinted = text->find("no end-of-run report") != std::string::npos ||
                        text->find("report is not printed") != std::string::npos;
      EXPECT_EQ(notprinted, !s.report) << names[d] << ", status " << s.status << ": " << *text;
    }
  }
  // The docs give no status that no situation here reaches.
  for (int d = 0; d < 2; d++) {
    SCOPED_TRACE(names[d]);
    std::set<int> given;
    for (auto& [status, text] : docs[d]) given.insert(status);
    EXPECT_EQ(given, statuses);
  }
  // Each situation the README's table lists, between semicolons, is one of
  // those run here.
  for (auto& [status, text] : docs[0]) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      std::string item = text.substr(start, end - start);
      bool known = false;
      for (const Situation& s : situations())
        known = known || (s.status == status && item.find(s.words) != std::string::npos);
      EXPECT_TRUE(known) << "status " << status << ": no situation run for \"" << item << "\"";
      start = end + 1;
    }
  }
}

// The status the entries of -write give (the README's table row, the manual
// page's entry of the option) is the one a run under -write ends with.
TEST(Docs, WriteOffEndsWithTheStatusTheOptionEntriesGive) {
  RunResult res = runporlanx(runspec({"-write"}, {{"OS390.XMI", transmission(onemember())}}));
  const std::string text = readme(), man = manpage();
  const size_t row = text.find("\n| `write` |");
  ASSERT_NE(row, std::string::npos);
  const size_t entry = man.find("\n.BR +write \" (default), \" \\-write\n");
  ASSERT_NE(entry, std::string::npos);
  const std::regex status(R"(status (\d))");
  for (auto [name, part] : {std::pair{"README.md", text.substr(row, text.find('\n', row + 1) - row)},
                            std::pair{"porlanx.1", man.substr(entry, man.find("\n.SS ", entry) - entry)}}) {
    SCOPED_TRACE(name);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(part, m, status)) << part;
    EXPECT_EQ(std::stoi(m[1]), res.status);
  }
}

// ---------------------------------------------------------------- messages

// Lines the docs quote are the program's own: each is printed by a run in
// the situation the docs name, and both docs hold it as plain words (in
// lower case, a number in it standing as n).
TEST(Docs, QuotedMessagesAreThePrograms) {
  const std::string xmi = "\x08\xE0\xC9\xD5\xD4\xD9\xF0\xF1\x08\xE0\xC9\xD5\xD4\xD9\xF0\xF6";
  struct Case {
    const char* what;
    RunSpec run;
    std::string line;     // as printed
    std::string quoted;   // as the docs have it, in lower case
  };
  const Case cases[] = {
      {"a map line in error", runspec({}, {{"OS390.XMI", xmi}, {"PORLANX.MAP", "C1 41\r\nC2 4\r\n"}}),
       "The error is in line 2 of PORLANX.MAP", "the error is in line n of porlanx.map"},
      {"a long map line", runspec({}, {{"OS390.XMI", xmi}, {"PORLANX.MAP", "C1 41 " + std::string(300, 'X')}}),
       "Map line longer than 272 characters", "map line longer than 272 characters"},
      {"a transmission made ASCII", runspec({}, {{"OS390.XMI", "\x08\xE0INMR01"}}),
       "The file looks converted to ASCII in transit; transfer it again in binary",
       "the file looks converted to ascii in transit; transfer it again in binary"},
  };
  const std::string docs[] = {lower(plain(readme(), false)), lower(plain(manpage(), true))};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult res = runporlanx(c.run);
    EXPECT_NE(("\n" + res.out).find("\n" + c.line + "\n"), std::string::npos) << res.out;
    EXPECT_NE(docs[0].find(c.quoted), std::string::npos) << "README.md";
    EXPECT_NE(docs[1].find(c.quoted), std::string::npos) << "porlanx.1";
  }
}

// ---------------------------------------------------------------- the report's counts

// "a file of 663 bytes ... shows 599": the bytes a row counts leave out the
// RDWs, as the example's hello.txt under +rdw shows; and the first totals
// line of a file that is no transmission, and longer than the value of its
// first byte, is that value.
TEST(Docs, ReportCountsTheyGiveAreThePrograms) {
  const std::string example = readfile(PORLANX_SOURCE_DIR "/examples/EXAMPLE.XMI");
  ASSERT_FALSE(example.empty());
  RunResult rdw = runxmi(example, {"-halt", "+rdw"});
  ASSERT_EQ(rdw.status, 0);
  const std::regex file(R"(file of (\d+) bytes (?:under \+rdw, shows|may show) (\d+))");
  const std::regex first(R"((?:Read (\d+) bytes for|(\d+) for) a file (?:beginning with|that begins with) an (\S))");
  for (auto [name, text] : {std::pair{"README.md", plain(readme(), false)},
                            std::pair{"porlanx.1", plain(manpage(), true)}}) {
    SCOPED_TRACE(name);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, file));
    EXPECT_EQ(rdw.files["hello.txt"].size(), std::stoul(m[1]));
    char hello[64];
    snprintf(hello, sizeof hello, "\n%-12s %10s ", "hello.txt", m[2].str().c_str());
    EXPECT_NE(rdw.out.find(hello), std::string::npos) << rdw.out;
    ASSERT_TRUE(std::regex_search(text, m, first));
    const std::string shown = m[1].matched ? m[1].str() : m[2].str();
    RunResult res = runxmi(m[3].str() + std::string(300, 'y'));
    EXPECT_EQ(res.status, 4);
    EXPECT_NE(res.out.find("\nRead " + shown + " bytes of OS390.XMI\n"), std::string::npos) << res.out;
  }
}

}  // namespace
