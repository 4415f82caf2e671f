// Native mode's outputs: the report's error and warning lines on standard
// error (in their order on a terminal), no dump unasked, load modules as
// their bytes, nested transmissions named .xmi, the damaged-input line; and
// in both modes -n over a half-done folder, -O into a closed pipe.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#endif

#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using xb::Bytes;
using xb::ebcs;
namespace fs = std::filesystem;

namespace {

RunResult runmode(const std::string& mode, const Bytes& xmi, std::vector<std::string> args,
                  std::function<void(Run&)> atstart = nullptr) {
  RunSpec s = runspec(std::move(args), {{"OS390.XMI", xmi}});
  s.mode = mode;
  s.atstart = std::move(atstart);
  return runporlanx(s);
}

// The text less each of the lines given (whole lines, each once).
std::string without(std::string text, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    size_t at = text.find(l);
    if (at != std::string::npos) text.erase(at, l.size());
  }
  return text;
}

std::string prefixed(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "porlanx: OS390.XMI: " + l;
  return out;
}

// The library with an error and a warning of each kind: ONE's count is
// wrong, TWO's file cannot be made (a folder has its name), and a pattern
// matches nothing.
xb::Pds troubled() {
  xb::Pds p;
  p.members = {{.name = "ONE", .records = ebcs({"FIRST"}), .ispf = xb::Ispf{.cur = 9}},
               {.name = "TWO", .records = ebcs({"SECOND"}), .ispf = xb::Ispf{}},
               {.name = "THREE", .records = ebcs({"THIRD"}), .ispf = xb::Ispf{}}};
  return p;
}
const std::vector<std::string> troubledargs = {"-halt", "--lf", "--member", "ONE", "--member", "TWO",
                                               "--member", "NONE"};
const std::vector<std::string> troubledlines = {
    "Error opening two.txt for output: not a regular file\n",
    "Warning - no member matches NONE\n",
    kMismatch,
    "Warning - 1 PDS member(s) appear to have wrong number of records\n"};
void twofolder(Run&) { fs::create_directory("two.txt"); }

// The lines of a dump (its header and hexadecimal lines).
bool hasdump(const std::string& text) {
  return text.find("<snap>") != std::string::npos;
}

// Each error and warning line on standard error, as "porlanx: NAME: LINE",
// the rest of the report on standard output as classic prints it; a run
// without its end-of-run report sends every line there, but for a dump a +
// option asked for; the three dumps nobody asked for are left out.
TEST(NativeDiagnostics, ErrorLinesOnStandardError) {
  const Bytes lib = xb::transmission(troubled());
  RunResult classic = runmode("--classic", lib, troubledargs, twofolder);
  RunResult native = runmode("--native", lib, troubledargs, twofolder);
  EXPECT_EQ(native.status, 1);
  EXPECT_EQ(native.err, prefixed(troubledlines));
  EXPECT_EQ(native.out, without(classic.out, troubledlines));
  EXPECT_NE(native.out.find(row("two.txt", 0, 0, " open err")), std::string::npos);  // rows stay

  // Not a transmission, or one turned into ASCII: the report stays.
  const Bytes ascii("\x0a\xe0INMR01\x00\x00", 10);
  RunResult a = runmode("--native", ascii, {});
  EXPECT_EQ(a.status, 4);
  EXPECT_EQ(a.err, prefixed({"Input file not a TSO TRANSMIT dataset\n",
                             "The file looks converted to ASCII in transit; transfer it again in binary\n"}));
  EXPECT_EQ(a.out, "\nRead 10 bytes of OS390.XMI\nRead 0 bytes of  data\nWrote 0 files, 0 bytes, 0 records\nDone\n");

  // A fatal error: every line to standard error, the unasked dump of the
  // header block left out; +block1's dump stays on standard output.
  xb::Pds bad = troubled();
  bad.eyecatcher = Bytes("\x02\xCA\x6D\x0F", 4);
  const Bytes badxmi = xb::transmission(bad);
  const std::string fatal = "porlanx: OS390.XMI: Fatal error; procdata could not verify IEBCOPY PDS eyecatcher\n"
                            "porlanx: OS390.XMI: the transmission is damaged; every member that could be read "
                            "was written whole. Transfer it again in binary, or ask the sender for a new copy.\n";
  RunResult f = runmode("--native", badxmi, kTableOnly);
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.err, fatal);
  EXPECT_TRUE(hasdump(runmode("--classic", badxmi, kTableOnly).out));
  std::vector<std::string> block1 = kTableOnly;
  block1.push_back("+block1");
  f = runmode("--native", badxmi, block1);
  EXPECT_EQ(maskaddr(f.out).substr(0, 36), "<snap> ADDR.56 (0x0038) Data Block O");
  EXPECT_EQ(f.err, fatal);

  // An unknown key: its lines stay, its dump goes.
  xb::Xmit x;
  x.control(xb::inmr(1, {}) + "\x10");
  x.control(xb::inmr(2, {}));
  x.control(xb::inmr06());
  RunResult k = runmode("--native", x.bytes, {});
  EXPECT_EQ(k.err, "");
  EXPECT_NE(k.out.find("unknown segment key 1000\npos 8, seglen 7\n\n"), std::string::npos);
  EXPECT_FALSE(hasdump(k.out));
  EXPECT_TRUE(hasdump(runmode("--classic", x.bytes, {}).out));

  // An invalid directory block: the fatal line, no dump.
  std::vector<Bytes> u = xb::unloadrecords(troubled());
  u[2] = xb::dirrecord({xb::dirblock({xb::direntry({"LOST", 3})}, 257)});
  xb::Xmit d = xb::head(troubled(), u);
  for (const Bytes& rec : u) d.data(rec);
  d.control(xb::inmr06());
  RunResult dir = runmode("--native", d.bytes, kTableOnly);
  EXPECT_EQ(dir.out, "");
  EXPECT_EQ(dir.err.find("porlanx: OS390.XMI: Fatal error; parsedirblk found invalid PDS directory block\n"), 0u);
  EXPECT_FALSE(hasdump(dir.err));

  // --quiet, --json and -O keep their rules.
  for (const char* mode : {"-q", "--json"}) {
    std::vector<std::string> args = troubledargs;
    args.push_back(mode);
    EXPECT_EQ(runmode("--native", lib, args, twofolder).out, runmode("--classic", lib, args, twofolder).out);
  }
  EXPECT_EQ(runmode("--native", ascii, {"-q"}).err, runmode("--classic", ascii, {"-q"}).err);
}

// A listing longer than one read of the scratch (64 KB) passes in
// stretches: each row where classic prints it, under -write (which stops
// after the listing, no line on standard error) and in a whole run, whose
// warning behind the rows goes to standard error.
TEST(NativeDiagnostics, ALongListingInStretches) {
  xb::Pds p;
  for (int i = 0; i < 1200; i++) {
    char name[9];
    snprintf(name, sizeof name, "M%07d", i);
    p.members.push_back({.name = name, .records = ebcs({"X"}), .ispf = xb::Ispf{}});
  }
  const Bytes lib = xb::transmission(p);
  RunResult classic = runmode("--classic", lib, {"-write"});
  RunResult native = runmode("--native", lib, {"-write"});
  EXPECT_GT(classic.out.size(), 65536u);
  EXPECT_EQ(native.status, 0);
  EXPECT_EQ(native.err, "");
  EXPECT_EQ(native.out, classic.out);

  const std::string warning = "Warning - no member matches NONE\n";
  classic = runmode("--classic", lib, {"--member", "NONE"});
  native = runmode("--native", lib, {"--member", "NONE"});
  EXPECT_NE(classic.out.find(warning), std::string::npos);
  EXPECT_EQ(native.err, prefixed({warning}));
  EXPECT_EQ(native.out, without(classic.out, {warning}));
}

#ifndef _WIN32
// Standard output and error both the terminal: the report in its order,
// each error line where classic prints it.
TEST(NativeDiagnostics, InOrderOnATerminal) {
  const fs::path dir = maketempdir("porlanx-pty");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "OS390.XMI", std::ios::binary) << xb::transmission(troubled());
  fs::create_directory(dir / "two.txt");
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<std::string> args = {PORLANX_BINARY, "--native"};
    args.insert(args.end(), troubledargs.begin(), troubledargs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(PORLANX_BINARY, argv.data());
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has ended
    seen.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  for (size_t at; (at = seen.find("\r\n")) != std::string::npos;) seen.erase(at, 1);
  std::string want = runmode("--classic", xb::transmission(troubled()), troubledargs, twofolder).out;
  for (const std::string& l : troubledlines) want.replace(want.find(l), l.size(), "porlanx: OS390.XMI: " + l);
  EXPECT_EQ(seen, want);
  fs::remove_all(dir);
}
#endif

// ---------------------------------------------------------------- programs as bytes

std::map<std::string, std::string> renamed(const std::map<std::string, std::string>& files,
                                           const std::string& from, const std::string& to) {
  std::map<std::string, std::string> out;
  for (const auto& [name, data] : files) {
    std::string n = name;
    if (n.size() > from.size() && n.compare(n.size() - from.size(), from.size(), from) == 0)
      n = n.substr(0, n.size() - from.size()) + to;
    out[n] = data;
  }
  return out;
}

// RECFM U members (a library, a sequential dataset, a PDSE's data members)
// and program objects: in native mode as --raw writes them, named .bin;
// --text brings text back, -tran does not; an extension given is taken.
TEST(NativeBytes, LoadModulesAsTheirBytes) {
  xb::Pds u{.recfm = 0xC0, .lrecl = 0, .blksize = 6144};
  u.members = {{.name = "LOAD1", .records = {Bytes("\x05\x00\x0d\x25\xc1", 5), Bytes("\x40\x40\x15", 3)},
                .aliases = {"ALT1"}},
               {.name = "LOAD2", .records = ebcs({"BLOCK"})}};
  xb::Pds pdseu = u;
  pdseu.pdse = 1;
  xb::Pds programs{.recfm = 0xC0, .lrecl = 0, .blksize = 4096, .pdse = 2};
  programs.members = {{.name = "PGM", .records = {Bytes(4096, '\x01')}}};
  xb::Seq seq{.recfm = 0xC0, .lrecl = 0, .blksize = 6144, .records = {Bytes("\x00\x0d\x25", 3)}};
  const std::string note = "Note - RECFM U members written as their bytes (load modules); --text writes them as text\n";
  const std::string textnote = "Note - RECFM U members are usually load modules; --raw writes their bytes unchanged\n";
  struct Case {
    const char* what;
    Bytes xmi;
    bool note;  // the note of RECFM U members (not of a dataset's file, nor of program objects)
  } cases[] = {{"library", xb::transmission(u), true},
               {"PDSE of data members", xb::transmission(pdseu), true},
               {"sequential dataset", xb::transmission({xb::File{.seq = seq}}), false},
               {"program objects", xb::transmission(programs), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult raw = runmode("--classic", c.xmi, {"--raw"});
    for (const char* tran : {"+tran", "-tran"}) {
      RunResult n = runmode("--native", c.xmi, {tran});
      EXPECT_EQ(n.status, 0);
      EXPECT_EQ(n.files, renamed(raw.files, ".txt", ".bin"));
      EXPECT_EQ(n.out.find(note) != std::string::npos, c.note);
      EXPECT_EQ(n.out.find("load modules; --raw"), std::string::npos);
    }
    EXPECT_EQ(runmode("--native", c.xmi, {"--ext=obj"}).files, renamed(raw.files, ".txt", ".obj"));
    // --text: as classic writes them (program objects stay bytes).
    RunResult classic = runmode("--classic", c.xmi, {"--lf"});
    RunResult text = runmode("--native", c.xmi, {"--text", "--lf"});
    if (c.xmi == cases[3].xmi) {
      EXPECT_EQ(text.files, renamed(classic.files, ".txt", ".bin"));
    } else {
      EXPECT_EQ(text.files, classic.files);
      EXPECT_EQ(text.out.find(textnote) != std::string::npos, c.note);
      EXPECT_EQ(text.out.find(note), std::string::npos);
    }
  }
}

// A real load library: each .bin file byte for byte --raw's.
TEST(NativeBytes, ARealLoadLibrary) {
  const std::string path =
      std::string(PORLANX_SOURCE_DIR) + "/../shared/corpus/CBTTape__CBT746__PDS_LOADLIB.xmi";
  const std::string xmi = readfile(path);
  if (xmi.empty()) GTEST_SKIP() << "no " << path;
  RunResult raw = runmode("--classic", xmi, {"--raw"});
  RunResult n = runmode("--native", xmi, {});
  EXPECT_EQ(n.status, 0);
  EXPECT_EQ(n.files.size(), 11u);
  EXPECT_EQ(n.files, renamed(raw.files, ".txt", ".bin"));
}

// Members and a dataset that are transmissions: named .xmi whatever the
// extension, and named in the note.
TEST(NativeBytes, NestedTransmissionsNamedXmi) {
  xb::Pds lib;
  lib.members = {{.name = "IN", .records = ebcs({"INSIDE"})}};
  const Bytes inner = xb::transmission(lib);
  std::vector<Bytes> recs;
  for (size_t at = 0; at < inner.size(); at += 80) recs.push_back(inner.substr(at, 80));
  Bytes padded = inner;
  padded.resize(recs.size() * 80, '\x40');
  xb::Pds p;
  p.members = {{.name = "INNER", .records = recs, .ispf = xb::Ispf{}, .aliases = {"COPY"}},
               {.name = "TEXT", .records = ebcs({"INMR01 IN TEXT"}), .ispf = xb::Ispf{}}};
  RunResult r = runmode("--native", xb::transmission(p), {"--ext=asm", "--lf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.files.at("inner.xmi"), padded);
  EXPECT_EQ(r.files.at("copy.xmi"), padded);
  EXPECT_EQ(r.files.at("text.asm"), "INMR01 IN TEXT\n");
  EXPECT_EQ(r.files.size(), 3u);
  EXPECT_NE(r.out.find("Note - 2 member file(s) hold transmissions: copy.xmi, inner.xmi; porlanx -r "
                       "unpacks them\n"),
            std::string::npos);
  xb::Seq seq{.records = recs};
  r = runmode("--native", xb::transmission({xb::File{.seq = seq}}), {});
  EXPECT_EQ(r.files.at("user.test.data.xmi"), inner);  // its last record as short as it came
  EXPECT_NE(r.out.find("transmissions: user.test.data.xmi;"), std::string::npos);
  // Classic keeps its names and note.
  r = runmode("--classic", xb::transmission(p), {});
  EXPECT_EQ(r.files.count("inner.txt"), 1u);
  EXPECT_NE(r.out.find("run porlanx on each to unpack it"), std::string::npos);
}

// ---------------------------------------------------------------- damaged input

std::string damaged(const std::string& what, const std::string& name = "OS390.XMI") {
  return "porlanx: " + name + ": the transmission is damaged; " + what +
         ". Transfer it again in binary, or ask the sender for a new copy.\n";
}

// The last line on standard error.
std::string lastline(const std::string& err) {
  size_t at = err.rfind('\n', err.size() - 2);
  return at == std::string::npos ? err : err.substr(at + 1);
}

TEST(NativeDamage, TheLineNamesTheMembersLost) {
  // Twelve members, the input cut inside the first one's data: it is cut
  // short, the others have no file; ten are named.
  xb::Pds p;
  for (int i = 12; i >= 1; i--)
    p.members.push_back({.name = "M" + std::to_string(100 + i), .records = ebcs({"RECORD", "RECORD"})});
  const Bytes whole = xb::transmission(p);
  const Bytes cut = xb::cut(whole, whole.find(xb::ebc("RECORD")) + 10);
  const std::string lost = damaged("not written whole: M101, M102, M103, M104, M105, M106, M107, M108, "
                                   "M109, M110 and 2 more");
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-q"}, {"-O"}, {"--json"}}) {
    SCOPED_TRACE(args.empty() ? "" : args[0]);
    RunResult r = runmode("--native", cut, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastline(r.err), lost);
  }
  RunResult r = runmode("--native", cut, {"-xmisum", "-dsattr", "-dir", "--crlf"});
  EXPECT_EQ(r.out, kTable + row("m112.txt", 8, 1, " cut short") +
                       report(cut.size(), 10, 1, 8, 1));
  // Members last changed after 2038 are named as well.
  for (auto& m : p.members) m.ispf = xb::Ispf{.myear = 2050, .mday = 100, .cur = 2};
  const Bytes late = xb::transmission(p);
  r = runmode("--native", xb::cut(late, late.find(xb::ebc("RECORD")) + 10), {});
  EXPECT_EQ(lastline(r.err), lost);
  // Cut inside the last member's data: only it is named.
  r = runmode("--native", xb::cut(whole, whole.rfind(xb::ebc("RECORD"))), {});
  EXPECT_EQ(lastline(r.err), damaged("not written whole: M101"));
  // A member lost to a file that could not be made is no damage.
  r = runmode("--native", xb::transmission(troubled()), {"-halt"}, twofolder);
  EXPECT_EQ(r.err.find("damaged"), std::string::npos);
  // Classic: no such line.
  EXPECT_EQ(runmode("--classic", cut, {"-q"}).err.find("damaged"), std::string::npos);
}

// A real file cut short: the line names the member it cut and the one after.
TEST(NativeDamage, ARealFileCutShort) {
  const std::string path = std::string(PORLANX_SOURCE_DIR) + "/../shared/corpus/MVS-sysgen__SOFTWARE__RPF_JCL.xmi";
  const std::string xmi = readfile(path);
  if (xmi.empty()) GTEST_SKIP() << "no " << path;
  RunResult r = runmode("--native", xb::cut(xmi, xmi.size() * 2 / 3), {"-halt", "--crlf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(row("lkedrpf.txt", 344, 9, " cut short")), std::string::npos);
  EXPECT_EQ(r.err, prefixed({"Warning - the input ends inside a record; the transmission is incomplete\n", kMismatch}) +
                       damaged("not written whole: LKEDRPF, MAKETAPE"));
}

// ---------------------------------------------------------------- -n, --version, -O

// -n over a half-done folder: what is there stays, the rest is written,
// status 0; -t predicts it; under -O nothing is kept.
TEST(SkipOld, AHalfDoneFolder) {
  xb::Pds p;
  p.members = {{.name = "ONE", .records = ebcs({"FIRST"}), .ispf = xb::Ispf{}},
               {.name = "TWO", .records = ebcs({"SECOND"}), .ispf = xb::Ispf{}, .aliases = {"DUO"}},
               {.name = "THREE", .records = ebcs({"THIRD"}), .ispf = xb::Ispf{}}};
  const Bytes xmi = xb::transmission(p);
  auto halfdone = [](::Run&) {
    std::ofstream("one.txt") << "OLD";  // written before, or by the user: kept
    fs::create_directory("three.txt");  // anything of the name
  };
  const std::string table = kTable + row("one.txt", 0, 0, " kept: the file exists") +
                            row("duo.txt", 7, 1, " OK") + row("two.txt", 7, 1, " OK") +
                            row("three.txt", 0, 0, " kept: the file exists");
  for (const char* mode : {"--classic", "--native"}) {
    for (const char* opt : {"-n", "--skip-old-files"}) {
      SCOPED_TRACE(std::string(mode) + " " + opt);
      RunResult r = runmode(mode, xmi, {"-xmisum", "-dsattr", "-dir", "--lf", "-k", opt}, halfdone);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, table + report(xmi.size(), 240, 2, 14, 2));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.files.at("one.txt"), "OLD");
      EXPECT_EQ(r.files.at("two.txt"), "SECOND\n");
    }
    RunResult t = runmode(mode, xmi, {"-xmisum", "-dsattr", "-dir", "--lf", "-t", "-n"}, halfdone);
    EXPECT_EQ(t.out, table + report(xmi.size(), 240, 2, 14, 2));
    EXPECT_EQ(t.files.count("two.txt"), 0u);
    RunResult o = runmode(mode, xmi, {"-O", "-n", "--lf"}, halfdone);
    EXPECT_EQ(o.out, "FIRST\nSECOND\nTHIRD\n");
    RunResult j = runmode(mode, xmi, {"--json", "-n"}, halfdone);
    EXPECT_NE(j.out.find("\"file\": \"one.txt\", \"bytes\": 0, \"records\": 0, \"check\": \"kept\""),
              std::string::npos)
        << j.out;
  }
}

// -n comes after the refusal of a name the run has written already, and
// after that of . and .. (a name Windows makes "_"): those stay errors.
TEST(SkipOld, TheRefusalsBeforeIt) {
  xb::Pds p;
  p.members = {{.name = "A/B", .records = ebcs({"FIRST"}), .ispf = xb::Ispf{}},
               {.name = "A_B", .records = ebcs({"SECOND"}), .ispf = xb::Ispf{}},
               {.name = ".", .records = ebcs({"DOT"}), .ispf = xb::Ispf{}}};
  RunResult r = runmode("--native", xb::transmission(p), {"-xmisum", "-dsattr", "-dir", "-n", "--ext="});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> errors = {
      "Error opening a_b for output: a file of that name was written earlier in this run\n"};
  if (!onwindows) errors.push_back("Error opening . for output: the name . or .. names a folder\n");
  errors.push_back(kMismatch);
  EXPECT_EQ(r.err, prefixed(errors));
  EXPECT_NE(r.out.find(row("a_b", 0, 0, " open err", 9)), std::string::npos) << r.out;
}

TEST(Version, NameAndVersionFirstInBothModes) {
  RunSpec s = runspec({"--version"});
  s.mode = "--native";
  RunResult n = runporlanx(s);
  EXPECT_EQ(n.out, runporlanx(runspec({"--version"})).out);
  EXPECT_EQ(n.out.substr(0, 8), "porlanx ");
  EXPECT_EQ(n.out.find("\n\n"), std::string::npos);
}

#ifndef _WIN32
// -O into a pipe whose reader stops after ten bytes: native mode ends as a
// filter killed by SIGPIPE does, status 141 in the shell, nothing on
// standard error; classic reports the failed write.
TEST(ToStdout, AClosedPipeEndsTheRunQuietly) {
  xb::Pds p;
  for (int i = 0; i < 8; i++) {
    std::vector<std::string> lines(2000, "A LINE OF TEXT");
    p.members.push_back({.name = "M" + std::to_string(i), .records = ebcs(lines)});
  }
  const fs::path dir = maketempdir("porlanx-pipe");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "OS390.XMI", std::ios::binary) << xb::transmission(p);
  for (const char* mode : {"--native", "--classic"}) {
    SCOPED_TRACE(mode);
    const std::string cmd = "cd '" + dir.string() + "' && bash -c '\"" + PORLANX_BINARY + "\" " + mode +
                            " -O OS390.XMI 2>err | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}'";
    const int st = system(cmd.c_str());
    const bool native = std::string(mode) == "--native";
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), native ? 141 : 1);
    EXPECT_EQ(readfile((dir / "err").string()),
              native ? "" : "porlanx: error writing standard output: Broken pipe\n");
  }
  fs::remove_all(dir);
}
#endif

}  // namespace
