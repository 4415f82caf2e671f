// Faults of the system met for real, end to end: member files that cannot be
// written whole (a file-size limit on the process), an input whose reads
// fail, a report written to a full device, and downloads cut short. Each run
// must say what failed, in its rows, its report and its exit status, and
// count no file that was not written whole.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cerrno>
#include <chrono>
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
using Files = std::map<std::string, std::string>;

namespace {

const std::string kCut = "Warning - the input ends inside a record; the transmission is incomplete\n";

// n records of 80 letters, none blank, so that each is written whole: 82
// bytes a line.
std::vector<Bytes> lines(int n) {
  std::vector<Bytes> out;
  for (int i = 0; i < n; i++) out.push_back(xb::ebc(std::string(80, static_cast<char>('A' + i % 26))));
  return out;
}

std::string text(int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += std::string(80, static_cast<char>('A' + i % 26)) + "\r\n";
  return out;
}

// ---------------------------------------------------------------- writing member files

// A file-size limit of 100000 bytes: the 4000-record member BIG (328000
// bytes) fails in the middle of its data, the 1500-record member MID
// (123000 bytes) at its close, when its records are written out. Each is
// reported once, when met; its row shows its own counts and " write err";
// BIG's alias fails with it; the partly written files stay; the small
// members are written whole, and only they count in the totals.
TEST(WriteErrors, FileSizeLimitInTheMiddleAndAtTheClose) {
  if (onwindows) GTEST_SKIP() << "a file-size limit on a process (setrlimit) is POSIX only";
  xb::Pds p;
  p.members = {{.name = "BIG", .records = lines(4000), .aliases = {"BIGALT"}},
               {.name = "FIRST", .records = ebcs({"ONE"}), .ispf = xb::Ispf{}},
               {.name = "MID", .records = lines(1500)},
               {.name = "ZLAST", .records = ebcs({"TWO"}), .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission(p);
  RunSpec s;
  s.args = kTableOnly;
  s.files["OS390.XMI"] = xmi;
  RunResult r = runchild(s, 100000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kTable + "Error writing big.txt: File too large\n" +
                       row("big.txt", 328000, 4000, " write err") +
                       row("bigalt.txt", 328000, 4000, " write err") + row("first.txt", 5, 1, " OK") +
                       "Error writing mid.txt: File too large\n" + row("mid.txt", 123000, 1500, " write err") +
                       row("zlast.txt", 5, 1, " OK") +
                       report(xmi.size(), 80 * 5502, 2, 10, 2, kMismatch));
  EXPECT_TRUE(r.files["big.txt"] == text(4000).substr(0, 100000));
  EXPECT_EQ(r.files["bigalt.txt"], "");
  EXPECT_TRUE(r.files["mid.txt"] == text(1500).substr(0, 100000));
  EXPECT_EQ(r.files["first.txt"], "ONE\r\n");
  EXPECT_EQ(r.files["zlast.txt"], "TWO\r\n");
}

// The program itself under a file-size limit, with SIGXFSZ at its default
// (which would end it at the first write beyond the limit): it ignores the
// signal, so the write fails with EFBIG, the member's row says so, and the
// run ends by itself with the whole report and status 1.
TEST(WriteErrors, FileSizeLimitOnTheProgramItself) {
  if (onwindows) GTEST_SKIP() << "a file-size limit on a process (setrlimit) is POSIX only";
  xb::Pds p;
  p.members = {{.name = "BIG", .records = lines(4000)},
               {.name = "SMALL", .records = ebcs({"ONE"}), .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission(p);
  ProgSpec s;
  s.args = kTableOnly;
  s.files["OS390.XMI"] = xmi;
  s.fsize = 100000;
  RunResult r = runprog(s, 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kTable + "Error writing big.txt: File too large\n" +
                       row("big.txt", 328000, 4000, " write err") + row("small.txt", 5, 1, " OK") +
                       report(xmi.size(), 80 * 4001, 1, 5, 1, kMismatch));
  EXPECT_TRUE(r.files["big.txt"] == text(4000).substr(0, 100000));
  EXPECT_EQ(r.files["small.txt"], "ONE\r\n");
}

// The member's own file (the first name of the group, alt.txt) is written
// whole; the copies to its other names then meet the limit:
// each is reported as it fails, with its row " write err" (not " open err")
// and 2000 bytes left on disk, and neither counts.

TEST(WriteErrors, FileSizeLimitAtAnAliasCopy) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit on a process (setrlimit) is POSIX only";
#else
  xb::Pds p;
  p.members = {{.name = "MAIN", .records = lines(100), .ispf = xb::Ispf{}, .aliases = {"ALT", "MORE"}}};
  Bytes xmi = xb::transmission(p);
  RunSpec s;
  s.args = kTableOnly;
  s.files["OS390.XMI"] = xmi;
  s.atstart = [](::Run& r) {
    r.dbugshowclose = 1;
    r.dbugnolink = 1;  // the copies a folder without hard links gets
    limitafterclose(r);
  };
  RunResult r = runchild(s, 1 << 30);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + "closeout: closing alt.txt\n" + "Error writing main.txt: File too large\n" +
                       "Error writing more.txt: File too large\n" + row("alt.txt", 8200, 100, " OK") +
                       row("main.txt", 8200, 100, " write err") + row("more.txt", 8200, 100, " write err") +
                       report(xmi.size(), 8000, 1, 8200, 100, kMismatch));
  EXPECT_TRUE(r.files["alt.txt"] == text(100));
  EXPECT_TRUE(r.files["main.txt"] == text(100).substr(0, 2000));
  EXPECT_TRUE(r.files["more.txt"] == text(100).substr(0, 2000));
#endif
}

// ---------------------------------------------------------------- reading the input

// On Linux a read of /proc/self/mem at offset 0 fails with EIO: the input
// cannot be read at its first byte, which is not "not a transmission".
TEST(ReadErrors, AtTheFirstByte) {
  if (onwindows) GTEST_SKIP() << "no /proc on Windows";
  RunSpec s;
  s.args = {"/proc/self/mem"};
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Fatal error reading /proc/self/mem: Input/output error\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.files.empty());
}

#ifndef _WIN32
// A stream that delivers the first n bytes of data, then fails with EIO.
struct Failing {
  std::string data;
  size_t n;
  size_t at = 0;
};

ssize_t failread(void* cookie, char* buf, size_t size) {
  auto* f = static_cast<Failing*>(cookie);
  if (f->at >= f->n) {
    errno = EIO;
    return -1;
  }
  size_t k = std::min(size, f->n - f->at);
  memcpy(buf, f->data.data() + f->at, k);
  f->at += k;
  return static_cast<ssize_t>(k);
}

// The read fails in the second member's data: the first member's file and
// row stand, the run ends at the error with status 1 and no report.
#endif

TEST(ReadErrors, PartWay) {
#ifdef _WIN32
  GTEST_SKIP() << "a stream of the program's own (fopencookie) is glibc's";
#else
  xb::Pds p;
  p.members = {{.name = "FIRST", .records = ebcs({"ONE", "TWO"}), .ispf = xb::Ispf{}},
               {.name = "SECOND", .records = lines(50), .ispf = xb::Ispf{}}};
  Bytes xmi = xb::transmission(p);
  Failing f{xmi, xmi.size() - 2000};
  cookie_io_functions_t io{failread, nullptr, nullptr, nullptr};
  RunSpec s;
  s.fin = fopencookie(&f, "r", io);
  s.atstart = [](::Run& r) {
    r.optxmisum = '-';
    r.optdsattr = '-';
    r.optdir = '-';
  };
  RunResult r = runporlanx(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kTable + row("first.txt", 10, 2, " OK") +
                       "Fatal error reading OS390.XMI: Input/output error\n");
  EXPECT_EQ(r.files["first.txt"], "ONE\r\nTWO\r\n");
#endif
}

// ---------------------------------------------------------------- the console

// The report written to a full device, or to a descriptor open for reading
// only: the member files are whole, and the run says on standard error that
// its report was lost, with status 1.
TEST(Console, ReportThatCannotBeWritten) {
  xb::Pds p;
  p.members = {{.name = "HELLO", .records = ebcs({"HI"}), .ispf = xb::Ispf{}}};
  struct Case {
    const char* out;
    bool readonly;
    const char* reason;
  } cases[] = {{"/dev/full", false, "No space left on device"},
               {"report.txt", true, "Bad file descriptor"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    if (onwindows && !c.readonly) continue;  // Windows has no full device
    ProgSpec s;
    s.files["OS390.XMI"] = xb::transmission(p);
    if (c.readonly) s.files[c.out] = "";
    s.stdoutfile = c.out;
    s.outreadonly = c.readonly;
    RunResult r = runprog(s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, consoletext(std::string("porlanx: error writing standard output: ") + c.reason + "\n"));
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"hello.txt", "HI\r\n"}}));
  }
}

// porlanx X | head -1: the report's reader is gone after its first line.
// The program ignores SIGPIPE, so the unpacking goes on to its end: every
// member is written, and the lost report ends the run as a full device
// does. The report (a listing and a row per member) is far more than the
// pipe holds.
TEST(Console, ReportReaderGoneAfterTheFirstLine) {
  if (onwindows) GTEST_SKIP() << "no SIGPIPE on Windows";
  xb::Pds p;
  Files want;
  for (int i = 0; i < 3000; i++) {
    std::string name = "M" + std::to_string(i);
    p.members.push_back({.name = name, .records = ebcs({"REC " + name}), .ispf = xb::Ispf{}});
    want["m" + std::to_string(i) + ".txt"] = "REC " + name + "\r\n";
  }
  p.dirblocksperrecord = 20;
  ProgSpec s;
  s.files["OS390.XMI"] = xb::transmission(p);
  s.outoneline = true;
  RunResult r = runprog(s, 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "porlanx: error writing standard output: Broken pipe\n");
  EXPECT_EQ(r.out.rfind("\nTSO TRANSMIT dataset sent to user RECEIVER", 0), 0u);
  EXPECT_EQ(r.files.size(), want.size());
  EXPECT_TRUE(r.files == want);
}

// ---------------------------------------------------------------- fatal errors

// A fatal error in the middle of a member (a record larger than the block
// buffer, an LRECL no record can have) ends the run as ever, its message
// once and no report; the file of the member being written goes, and the
// file it replaced (a hard link's name, so that both names show it kept) is
// back, with nothing left beside it. Earlier members' files and rows stay.
TEST(FatalErrors, InTheMiddleOfAMemberItsFileGoes) {
  const Bytes huge = xb::countfield(0, 65535, 0, 0, 0, 0x20, 1, 9) + Bytes(65600, '\xC1');
  const std::string fatal = "Fatal error; block exceeds buffer size!\n";
  struct Case {
    const char* what;
    Bytes xmi;
    std::string victim, rows, message;
  };
  std::vector<Case> cases;
  for (int pdse : {0, 1}) {
    // B's third record is too large.
    xb::Pds p{.recfm = 0xC0, .lrecl = 0, .blksize = 32760, .pdse = pdse};
    p.recsperblock = 1;
    p.members = {{.name = "A", .records = ebcs({"ONE"})}, {.name = "B", .records = ebcs({"TWO", "2", "3"})}};
    std::vector<Bytes> u = xb::unloadrecords(p);
    xb::Xmit x = xb::head(p, u);
    int data = 0;
    for (const Bytes& rec : u) {
      bool isdata = &rec - u.data() > 2 && (!pdse || rec[0] == 0);
      x.data(isdata && ++data == 4 ? (pdse ? xb::pdsecount(0, xb::memberttrs(p)[1], 0, 65535) + Bytes(65600, 'x')
                                           : huge)
                                   : rec);
    }
    x.control(xb::inmr06());
    cases.push_back({pdse ? "PDSE" : "PDS", x.bytes, "b.txt", row("a.txt", 5, 1, " ? no ISPF statistics"), fatal});
  }
  // A sequential dataset: its second record is too large, or an F dataset's
  // LRECL no record can have.
  xb::Seq s{.recfm = 0xC0, .lrecl = 0, .blksize = 32760};
  s.records = {xb::ebc("ONE"), Bytes(65600, '\xC1')};
  cases.push_back({"sequential", xb::transmission({xb::File{.seq = s}}), "user.test.data.txt", "", fatal});
  xb::Seq f{.recfm = 0x90, .lrecl = 70000, .blksize = 32760};
  f.records = {xb::ebc("ONE")};
  cases.push_back({"LRECL", xb::transmission({xb::File{.seq = f}}), "user.test.data.txt", "",
                   "Fatal error; LRECL 70000 is not valid for fixed-length records\n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSpec setup = runspec(kTableOnly, {{"OS390.XMI", c.xmi}});
    setup.atstart = [&](::Run&) {
      std::ofstream(c.victim, std::ios::binary) << "OLD\r\n";
      std::filesystem::create_hard_link(c.victim, "kept");
    };
    RunResult r = runporlanx(setup);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kTable + c.rows + c.message);
    Files want{{c.victim, "OLD\r\n"}, {"kept", "OLD\r\n"}};
    if (!c.rows.empty()) want["a.txt"] = "ONE\r\n";
    EXPECT_EQ(r.files, want);
  }
}

// ---------------------------------------------------------------- cut downloads

// A download cut inside a segment of member data, or after a segment that
// is not the last of its record: the records read are written as ever, the
// record the cut ends in as far as it came (no byte is made up), the cut
// member's row says it is cut short in place of its count check, no later
// member gets a file, and the report warns that the transmission is
// incomplete (status 1). Cut at a record boundary (INMR06 missing) the
// members are whole and checked, and the report warns all the same.
TEST(CutInput, InsideARecordAndAtARecordBoundary) {
  xb::Pds p;
  p.members = {{.name = "FIRST", .records = ebcs({"ONE"}), .ispf = xb::Ispf{}},
               {.name = "SECOND", .records = lines(10), .ispf = xb::Ispf{}},
               {.name = "THIRD", .records = ebcs({"THREE"}), .ispf = xb::Ispf{}}};
  std::vector<Bytes> u = xb::unloadrecords(p);
  ASSERT_EQ(u.size(), 2u + 1 + 3);
  xb::Xmit whole = xb::head(p, u);
  for (const Bytes& rec : u) whole.data(rec);
  xb::Xmit before = xb::head(p, u);
  for (size_t i = 0; i < 4; i++) before.data(u[i]);
  // SECOND's record: its count field and 800 bytes in segments of 253.
  const size_t second = before.bytes.size();
  const std::string first = row("first.txt", 5, 1, " OK");
  const std::string warnings = kCut + kMismatch;

  struct Case {
    const char* what;
    size_t keep;
    int status;
    std::string rows;
    long data, bytes, recs;
    std::string warnings, secondfile;
  } cases[] = {
      // 100 bytes of the second segment: 4 records and 21 bytes of the fifth.
      {"inside a segment", second + 2 + 253 + 2 + 100, 1, first + row("second.txt", 351, 5, " cut short"), 421,
       356, 6, warnings, text(4) + std::string(21, 'E') + "\r\n"},
      // The first segment whole: 3 records and one byte of the fourth.
      {"after a segment that is not the last", second + 2 + 253, 1,
       first + row("second.txt", 249, 4, " cut short"), 321, 254, 5, warnings, text(3) + "D\r\n"},
      // Every record whole, but no INMR06: the report says more was due.
      {"at a record boundary", whole.bytes.size(), 1,
       first + row("second.txt", 820, 10, " OK") + row("third.txt", 7, 1, " OK"), 960, 832, 12,
       "Warning - the input ends before the end of the transmission; it is incomplete\n", text(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes xmi = xb::cut(whole.bytes, c.keep);
    RunResult r = runxmi(xmi, kTableOnly);
    EXPECT_EQ(r.status, c.status);
    const bool third = c.rows.find("third.txt") != std::string::npos;
    EXPECT_EQ(r.out, kTable + c.rows + report(xmi.size(), c.data, third ? 3 : 2, c.bytes, c.recs, c.warnings));
    std::map<std::string, std::string> files{{"first.txt", "ONE\r\n"}, {"second.txt", c.secondfile}};
    if (third) files["third.txt"] = "THREE\r\n";
    EXPECT_TRUE(r.files == files);
  }
}

}  // namespace

#ifndef _WIN32
namespace {

// The program started in dir with stdin and stderr on pipes: its pid, and
// the parent's ends of the pipes.
struct Child {
  pid_t pid = -1;
  int in = -1;   // what the program reads
  int err = -1;  // what it writes to standard error
};

Child spawn(const std::string& dir, const std::vector<std::string>& args, const std::string& stdoutfile) {
  int in[2], err[2];
  Child c;
  if (pipe(in) != 0 || pipe(err) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(in[0], 0);
    dup2(err[1], 2);
    int out = open(stdoutfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(out, 1);
    close(in[1]);
    close(err[0]);
    std::vector<char*> argv{const_cast<char*>(PORLANX_BINARY), const_cast<char*>("--classic")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PORLANX_BINARY, argv.data());
    _exit(127);
  }
  close(in[0]);
  close(err[1]);
  c.in = in[1];
  c.err = err[0];
  return c;
}

bool writeall(int fd, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    ssize_t k = write(fd, s.data() + at, s.size() - at);
    if (k <= 0) return false;
    at += static_cast<size_t>(k);
  }
  return true;
}

// What the program writes to fd up to its first line end (or the end).
std::string firstline(int fd) {
  std::string text;
  char buf[256];
  while (text.find('\n') == std::string::npos) {
    ssize_t k = read(fd, buf, sizeof buf);
    if (k <= 0) break;
    text.append(buf, static_cast<size_t>(k));
  }
  return text;
}

// Waits until path exists (at most seconds): true when it does.
bool appears(const std::string& path, double seconds) {
  for (int i = 0; i < seconds * 100; i++) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
}

std::map<std::string, std::string> filesin(const std::string& dir, const std::string& except) {
  std::map<std::string, std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name != except) out[name] = readfile(e.path().string());
  }
  return out;
}

}  // namespace

// An interrupt in the middle of a member (the transmission fed through a
// pipe, the rest not yet sent): the member's partial file is removed, its
// aliases' files were never made, the members before it stay whole, and the
// process ends by the signal.
TEST(Interrupts, NoMemberFileIsLeftPartial) {
  xb::Pds p;
  p.members = {{.name = "FIRST", .records = ebcs({"ONE"}), .ispf = xb::Ispf{}},
               {.name = "BIG", .records = lines(20000), .ispf = xb::Ispf{}, .aliases = {"BIGALT"}}};
  const Bytes xmi = xb::transmission(p);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const std::filesystem::path dir = maketempdir("porlanx-signal");
    ASSERT_FALSE(dir.empty());
    Child c = spawn(dir.string(), {"-halt", "/dev/stdin"}, "report.txt");
    ASSERT_GT(c.pid, 0);
    // Half of the transmission: FIRST whole, BIG under way.
    ASSERT_TRUE(writeall(c.in, xmi.substr(0, xmi.size() / 2)));
    EXPECT_TRUE(appears((dir / "big.txt").string(), 20));
    usleep(100000);
    kill(c.pid, sig);
    int status = 0;
    waitpid(c.pid, &status, 0);
    close(c.in);
    close(c.err);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    EXPECT_EQ(filesin(dir.string(), "report.txt"), (std::map<std::string, std::string>{{"first.txt", "ONE\r\n"}}));
    std::filesystem::remove_all(dir);
  }
}

// An interrupt while the --json=FILE report is written: the file it was
// being written to beside FILE goes with the member's partial file, and
// FILE is as it was.
TEST(Interrupts, TheJsonReportIsNotLeftHalfWritten) {
  xb::Pds p;
  p.members = {{.name = "FIRST", .records = ebcs({"ONE"}), .ispf = xb::Ispf{}},
               {.name = "BIG", .records = lines(20000), .ispf = xb::Ispf{}}};
  const Bytes xmi = xb::transmission(p);
  const std::filesystem::path dir = maketempdir("porlanx-signal");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "doc.json", std::ios::binary) << "MINE";
  Child c = spawn(dir.string(), {"--classic", "-halt", "--json=doc.json", "/dev/stdin"}, "report.txt");
  ASSERT_GT(c.pid, 0);
  ASSERT_TRUE(writeall(c.in, xmi.substr(0, xmi.size() / 2)));
  EXPECT_TRUE(appears((dir / "big.txt").string(), 20));
  kill(c.pid, SIGTERM);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.in);
  close(c.err);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(filesin(dir.string(), "report.txt"),
            (std::map<std::string, std::string>{{"doc.json", "MINE"}, {"first.txt", "ONE\r\n"}}));
  std::filesystem::remove_all(dir);
}

// A run killed (SIGKILL, which nothing catches) while its member replaces
// a file leaves that file under its hidden name; the next run over the
// folder says so, and once the partial file is gone, the next puts it
// back under its name before the member replaces it again.
TEST(Interrupts, AKilledRunsFileIsFoundByTheNextRun) {
  xb::Pds p;
  p.members = {{.name = "BIG", .records = lines(20000), .ispf = xb::Ispf{}}};
  const Bytes xmi = xb::transmission(p);
  const std::filesystem::path dir = maketempdir("porlanx-signal");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "big.txt", std::ios::binary) << "MINE";
  std::ofstream(dir / "LIB.XMI", std::ios::binary) << xmi;
  Child c = spawn(dir.string(), {"--classic", "-halt", "/dev/stdin"}, "report.txt");
  ASSERT_GT(c.pid, 0);
  ASSERT_TRUE(writeall(c.in, xmi.substr(0, xmi.size() / 2)));
  EXPECT_TRUE(appears((dir / ".big.txt.porlanx-old").string(), 20));
  usleep(100000);
  kill(c.pid, SIGKILL);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.in);
  close(c.err);
  ASSERT_EQ(readfile((dir / ".big.txt.porlanx-old").string()), "MINE");
  const std::string all = text(20000);
  for (bool partial : {true, false}) {
    SCOPED_TRACE(partial);
    if (!partial) std::filesystem::remove(dir / "big.txt");
    BinResult r = runbinary(PORLANX_BINARY, {"--classic", "-xmisum", "-dsattr", "-dir", "LIB.XMI"}, dir);
    EXPECT_EQ(r.status, partial ? 1 : 0);
    const std::string note = partial ? "Warning - .big.txt.porlanx-old was left by an interrupted run; it holds "
                                       "big.txt as it was before\n"
                                     : "Note - .big.txt.porlanx-old was left by an interrupted run; restored as "
                                       "big.txt\n";
    EXPECT_EQ(r.out.substr(0, r.out.find("\nRead")), kTable + note + row("big.txt", 1640000, 20000, " OK"));
    EXPECT_TRUE(readfile((dir / "big.txt").string()) == all);
    EXPECT_EQ(readfile((dir / ".big.txt.porlanx-old").string()), partial ? "MINE" : "");
    EXPECT_EQ(std::filesystem::exists(dir / ".big.txt.porlanx-old2"), false);
  }
  std::filesystem::remove_all(dir);
}

// The folder of -C is the one the run opened: renamed while the run waits
// at a prompt and replaced by a link to another folder, it still gets every
// member file, and the link's target is never touched.
TEST(HeldFolder, RenamedAndReplacedByALinkAtAPrompt) {
  xb::Pds p;
  p.members = {{.name = "ONE", .records = ebcs({"FIRST"}), .ispf = xb::Ispf{.cur = 9}},
               {.name = "TWO", .records = ebcs({"SECOND"}), .ispf = xb::Ispf{}},
               {.name = "THREE", .records = ebcs({"THIRD"}), .ispf = xb::Ispf{}, .aliases = {"TRIO"}}};
  const std::filesystem::path dir = maketempdir("porlanx-held");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "LIB.XMI", std::ios::binary) << xb::transmission(p);
  std::filesystem::create_directory(dir / "other");
  std::ofstream(dir / "other" / "two.txt", std::ios::binary) << "PRECIOUS";
  Child c = spawn(dir.string(), {"-xmisum", "-dsattr", "-dir", "-C", "out", "LIB.XMI"}, "report.txt");
  ASSERT_GT(c.pid, 0);
  const std::string err = firstline(c.err);
  EXPECT_EQ(err, "Press enter to continue, or type 'x' to exit\n");
  std::filesystem::rename(dir / "out", dir / "moved");
  std::filesystem::create_directory_symlink("other", dir / "out");
  ASSERT_TRUE(writeall(c.in, "\n"));
  close(c.in);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readfile((dir / "report.txt").string());
  EXPECT_EQ(filesin((dir / "moved").string(), ""),
            (Files{{"one.txt", "FIRST\r\n"}, {"three.txt", "THIRD\r\n"}, {"trio.txt", "THIRD\r\n"},
                   {"two.txt", "SECOND\r\n"}}));
  EXPECT_EQ(filesin((dir / "other").string(), ""), (Files{{"two.txt", "PRECIOUS"}}));
  std::filesystem::remove_all(dir);
}

// Interrupts at random moments of runs that make 3,000 member files, a
// tenth of them in place of files already there: every file under a
// member's name is whole (the member's content, or the file it was before),
// and nothing is left under a hidden name.
TEST(Interrupts, AtRandomMomentsNeverLeaveAPartialFile) {
  xb::Pds p;
  for (int i = 0; i < 3000; i++) {
    char name[16];
    snprintf(name, sizeof name, "M%04d", i);
    p.members.push_back({.name = name, .records = ebcs({name, "SECOND", "THIRD"}), .ispf = xb::Ispf{}});
  }
  const Bytes xmi = xb::transmission(p);
  auto content = [](int i) {
    char name[16];
    snprintf(name, sizeof name, "M%04d", i);
    return std::string(name) + "\r\nSECOND\r\nTHIRD\r\n";
  };
  srand(2026);
  const int sigs[] = {SIGINT, SIGTERM, SIGHUP};
  int interrupted = 0;
  // The moments are spread over the time a whole run takes here, measured
  // by the first run, which is not interrupted.
  long long span = 0;
  for (int run = 0; run < 41; run++) {
    SCOPED_TRACE(run);
    const std::filesystem::path dir = maketempdir("porlanx-signals");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir / "LIB.XMI", std::ios::binary) << xmi;
    for (int i = 0; i < 3000; i += 10) {
      char name[16];
      snprintf(name, sizeof name, "m%04d.txt", i);
      std::ofstream(dir / name, std::ios::binary) << "OLD";
    }
    Child c = spawn(dir.string(), {"-halt", "LIB.XMI"}, "report.txt");
    ASSERT_GT(c.pid, 0);
    close(c.in);
    const auto start = std::chrono::steady_clock::now();
    if (run > 0) {
      usleep(static_cast<useconds_t>(rand() % (span + 1)));
      kill(c.pid, sigs[run % 3]);
    }
    int status = 0;
    waitpid(c.pid, &status, 0);
    if (run == 0)
      span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    close(c.err);
    interrupted += WIFSIGNALED(status);
    for (auto& e : std::filesystem::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name == "LIB.XMI" || name == "report.txt") continue;
      int i = -1;
      ASSERT_EQ(sscanf(name.c_str(), "m%4d.txt", &i), 1) << name;
      const std::string data = readfile(e.path().string());
      if (i % 10 == 0 && data == "OLD") continue;
      EXPECT_EQ(data, content(i)) << name;
    }
    std::filesystem::remove_all(dir);
  }
  EXPECT_GT(interrupted, 10);
}

// The clash check compares files, not names: a second name that leads to a
// file the run made (a hard link made while the run waits at a prompt) takes
// the clash path, and the first file keeps its content.
TEST(NameClash, ANameThatLeadsToAFileTheRunMade) {
  xb::Pds p;
  p.members = {{.name = "ONE", .records = ebcs({"FIRST"}), .ispf = xb::Ispf{.cur = 9}},
               {.name = "TWO", .records = ebcs({"SECOND"}), .ispf = xb::Ispf{}}};
  const std::filesystem::path dir = maketempdir("porlanx-identity");
  ASSERT_FALSE(dir.empty());
  {
    std::ofstream f(dir / "LIB.XMI", std::ios::binary);
    f << xb::transmission(p);
  }
  Child c = spawn(dir.string(), {"-xmisum", "-dsattr", "-dir", "LIB.XMI"}, "report.txt");
  ASSERT_GT(c.pid, 0);
  // ONE's wrong record count: its prompt; TWO's file is not made yet.
  const std::string err = firstline(c.err);
  EXPECT_EQ(err, "Press enter to continue, or type 'x' to exit\n");
  std::filesystem::create_hard_link(dir / "one.txt", dir / "two.txt");
  ASSERT_TRUE(writeall(c.in, "\n"));
  close(c.in);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  const std::string report = readfile((dir / "report.txt").string());
  EXPECT_NE(report.find("Error opening two.txt for output: a file of that name was written earlier in this run\n" +
                        row("two.txt", 0, 0, " open err")),
            std::string::npos)
      << report;
  EXPECT_EQ(readfile((dir / "one.txt").string()), "FIRST\r\n");
  EXPECT_EQ(readfile((dir / "two.txt").string()), "FIRST\r\n");
  std::filesystem::remove_all(dir);
}
#endif

namespace {

// The byte offsets in the transmission x where a record ends (after a
// segment flagged X'40'), before its INMR06.
std::vector<size_t> boundaries(const Bytes& x) {
  std::vector<size_t> out;
  for (size_t at = 0; at + 2 <= x.size();) {
    size_t len = static_cast<unsigned char>(x[at]);
    if (x.compare(at + 2, 6, xb::ebc("INMR06")) == 0) break;
    at += len < 2 ? 2 : len;
    if (static_cast<unsigned char>(x[at - len + 1]) & 0x40) out.push_back(at);
  }
  return out;
}

}  // namespace

// A download cut at each record boundary in turn: never a success; each
// file there holds the start of its member's records (a member whose data
// began has some), and a member whose data never came has no file.
TEST(CutInput, AtEveryRecordBoundary) {
  xb::Pds p;
  p.members = {{.name = "FIRST", .records = ebcs({"ONE", "TWO"}), .ispf = xb::Ispf{}, .aliases = {"ALT"}},
               {.name = "EMPTY", .ispf = xb::Ispf{}},
               {.name = "SECOND", .records = lines(25), .ispf = xb::Ispf{}},
               {.name = "THIRD", .records = ebcs({"THREE"}), .ispf = xb::Ispf{}}};
  p.recsperblock = 10;
  const Bytes whole = xb::transmission(p);
  const RunResult full = runxmi(whole, {"-halt"});
  ASSERT_EQ(full.status, 0);
  const std::vector<size_t> cuts = boundaries(whole);
  ASSERT_GT(cuts.size(), 8u);
  for (size_t at : cuts) {
    SCOPED_TRACE(at);
    RunResult r = runxmi(xb::cut(whole, at), {"-halt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Warning - the input ends before the end of the transmission; it is incomplete\n"),
              std::string::npos)
        << r.out;
    for (auto& [name, data] : r.files) {
      ASSERT_TRUE(full.files.count(name)) << name;
      EXPECT_EQ(full.files.at(name).compare(0, data.size(), data), 0) << name;
      if (!full.files.at(name).empty()) {
        EXPECT_FALSE(data.empty()) << name;
      }
      EXPECT_NE(r.out.find("\n" + name + " "), std::string::npos) << name << ": no row";
    }
  }
}
