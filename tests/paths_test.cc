// The fast paths of member data against the plain ones: the background
// writer of member files, the background reader of a large input, and the
// records of a sequential dataset read in runs where they stand in the
// input. A run with them and one without
// (Run::dbugplain) give the same console text and the same files, byte for
// byte, on large libraries and datasets, a transmission of several files,
// and when a member file meets a file-size limit.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

using xb::Bytes;

namespace {

// n records of text: some with sequence numbers, some blank, some short.
std::vector<Bytes> records(int n, int seed) {
  std::vector<Bytes> out;
  for (int i = 0; i < n; i++) {
    int k = (i * 7 + seed) % 5;
    std::string t = k == 0   ? ""
                    : k == 1 ? "SHORT " + std::to_string(i)
                    : k == 2 ? std::string(60, static_cast<char>('A' + i % 26))
                             : "LINE " + std::to_string(i) + " OF " + std::to_string(seed);
    Bytes r = xb::ebcpad(t, 72);
    char seq[16];
    snprintf(seq, sizeof seq, "%08d", (i + 1) * 100);
    r += k == 4 ? xb::ebcpad("", 8) : xb::ebc(seq);
    out.push_back(r);
  }
  return out;
}

// The transmission of a message, a library of big and small members (with
// aliases), a sequential dataset whose records come mostly one segment each,
// and a VB library.
Bytes several() {
  xb::Pds fb;
  fb.blksize = 27920;
  fb.members = {{.name = "BIG1", .records = records(12000, 1), .ispf = xb::Ispf{}, .aliases = {"BIGALT"}},
                {.name = "SMALL", .records = records(3, 2), .ispf = xb::Ispf{}},
                {.name = "BIG2", .records = records(7000, 3), .ispf = xb::Ispf{.cur = 5}}};
  xb::Seq seq{.recfm = 0x90, .lrecl = 80, .blksize = 27920};
  seq.records = records(30000, 4);
  // A record of another length and one of two segments break the runs.
  seq.records[1000] = seq.records[1000].substr(0, 40);
  seq.records[20000] += Bytes(300, '\xC1');
  xb::Pds vb{.dsn = "USER.TEST.VB", .recfm = 0x50, .lrecl = 255, .blksize = 6233};
  std::vector<Bytes> v;
  for (int i = 0; i < 9000; i++) v.push_back(xb::ebcpad("VARIABLE " + std::to_string(i), 20 + i % 200));
  vb.members = {{.name = "VONE", .records = v, .ispf = xb::Ispf{}}};
  return xb::transmission({xb::File{.pds = fb}, xb::File{.seq = seq}, xb::File{.pds = vb}});
}

RunResult run(const Bytes& xmi, const std::vector<std::string>& args, bool plain, long long fsize = -1) {
  RunSpec s = runspec(args, {{"OS390.XMI", xmi}});
  s.atstart = [plain](::Run& r) { r.dbugplain = plain; };
  return fsize >= 0 ? runchild(s, fsize) : runporlanx(s);
}

TEST(FastPaths, GiveWhatThePlainPathsGive) {
  const Bytes xmi = several();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-halt"}, std::vector<std::string>{"-halt", "+seq", "-trim", "+rdw"},
        std::vector<std::string>{"-halt", "--raw"}, std::vector<std::string>{"-halt", "-tran"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult fast = run(xmi, args, false), plain = run(xmi, args, true);
    EXPECT_EQ(fast.status, plain.status);
    EXPECT_EQ(fast.out, plain.out);
    EXPECT_TRUE(fast.files == plain.files);
    EXPECT_EQ(fast.files.size(), 6u);
  }
}

// An input of more than 8 MB is read ahead: whole, with fill after INMR06
// (counted, not read), and cut in the middle of a record, it gives what a
// run that reads it itself gives.
TEST(FastPaths, ALargeInputReadAhead) {
  xb::Pds lib;
  lib.blksize = 27920;
  lib.members = {{.name = "HUGE1", .records = records(60000, 5), .ispf = xb::Ispf{}},
                 {.name = "HUGE2", .records = records(60000, 6), .ispf = xb::Ispf{}, .aliases = {"HUGEALT"}}};
  xb::Seq seq{.recfm = 0x90, .lrecl = 80, .blksize = 27920};
  seq.records = records(20000, 7);
  xb::Opts o;
  o.fill = Bytes(300000, '\x40');
  const Bytes whole = xb::transmission({xb::File{.pds = lib}, xb::File{.seq = seq}}, o);
  ASSERT_GT(whole.size(), 9u << 20);
  for (const Bytes& xmi : {whole, xb::cut(whole, whole.size() / 10 * 9 + 77)}) {
    SCOPED_TRACE(xmi.size());
    RunResult fast = run(xmi, {"-halt"}, false), plain = run(xmi, {"-halt"}, true);
    EXPECT_EQ(fast.status, plain.status);
    EXPECT_EQ(fast.out, plain.out);
    EXPECT_TRUE(fast.files == plain.files);
    EXPECT_NE(fast.out.find("\nRead " + std::to_string(xmi.size()) + " bytes of OS390.XMI\n"), std::string::npos)
        << fast.out.substr(fast.out.size() - 300);
  }
}

// A file-size limit that the files of BIG1 (under its alias's name) and of
// the sequential dataset meet in the middle of their data, in buffers
// written in the background: reported as writes made at once report them,
// in the same places, with the same rows.
TEST(FastPaths, AWriteErrorInTheBackground) {
  if (onwindows) GTEST_SKIP() << "a file-size limit on a process (setrlimit) is POSIX only";
  const Bytes xmi = several();
  RunResult fast = run(xmi, {"-halt"}, false, 200000), plain = run(xmi, {"-halt"}, true, 200000);
  EXPECT_EQ(fast.status, 1);
  EXPECT_NE(fast.out.find("Error writing bigalt.txt: File too large\n"), std::string::npos) << fast.out;
  EXPECT_NE(fast.out.find("Error writing user.test.data.txt: File too large\n"), std::string::npos);
  EXPECT_EQ(fast.out, plain.out);
  EXPECT_TRUE(fast.files == plain.files);
}

}  // namespace
