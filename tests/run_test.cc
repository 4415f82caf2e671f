// Whole runs of the driver: the arguments (input name and its ".XMI" and ".xmi"
// retries, options, the output extension), the first-segment check, the loop over the
// segments to INMR06 or the end of the input, the segment edge cases with
// their traces, the +map display, and the real binary's exit status.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/runner.h"
#include "support/texts.h"
#include "support/xmitbuild.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace xb;

namespace {

// The end-of-run report of a run that wrote no member.
std::string report(size_t nbytes, const std::string& fn = "OS390.XMI", const std::string& dsn = "") {
  return "\nRead " + std::to_string(nbytes) + " bytes of " + fn + "\nRead 0 bytes of " + dsn +
         " data\nWrote 0 files, 0 bytes, 0 records\nDone\n";
}

// INMR01 alone (no text units), then the control records given, then INMR06.
Bytes ctlfile(const std::vector<Bytes>& records = {}, bool end = true) {
  Xmit x;
  x.control(inmr(1, {}));
  for (const Bytes& r : records) x.control(r);
  if (end) x.control(inmr06());
  return x.bytes;
}

// A one-member PDS: MEM1 holding the record HELLO.
Bytes onemember() {
  Pds p;
  p.members = {Member{"MEM1", {ebc("HELLO")}, Ispf{}}};
  return transmission(p);
}

const std::string missing = "Execution will terminate following display of help.\n"
                            "\nSyntax: [options...] [[path]fn[.exti] [exto]]\n";
const std::string prompt = "Press enter to continue\n";

TEST(Arguments, InputNameAndItsXmiRetry) {
  const Bytes xmi = ctlfile();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;  // each holding xmi
    std::string fn;                  // the name read
  };
  const Case cases[] = {
      {"no arguments: OS390.XMI", {}, {"OS390.XMI"}, "OS390.XMI"},
      {"ABC missing, ABC.XMI read", {"ABC"}, {"ABC.XMI"}, "ABC.XMI"},
      {"ABC present: read as given", {"ABC"}, {"ABC", "ABC.XMI"}, "ABC"},
      // On Windows, whose names are one file whatever their case, the ".XMI"
      // retry finds it already.
      {"lib missing, lib.XMI missing, lib.xmi read", {"lib"}, {"lib.xmi"},
       onwindows ? "lib.XMI" : "lib.xmi"},
      {"ABC.XMI before ABC.xmi", {"ABC"}, {"ABC.XMI", "ABC.xmi"}, "ABC.XMI"},
      {"OS390 falls back like any name", {"OS390"}, {"OS390.XMI"}, "OS390.XMI"},
      {"-help is a valid option", {"-help"}, {"OS390.XMI"}, "OS390.XMI"},
      {"options after the names are options", {"ABC", "-dir", "EXT", "-xmisum"}, {"ABC.XMI"},
       "ABC.XMI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSpec s;
    s.args = c.args;
    for (const std::string& f : c.files) s.files[f] = xmi;
    RunResult res = runporlanx(s);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, report(xmi.size(), c.fn));
    EXPECT_EQ(res.err, "");
    EXPECT_TRUE(res.files.empty());
  }
}

TEST(Arguments, InputThatCannotBeOpened) {
  struct Case {
    std::vector<std::string> args;
    std::string named;  // the name in the message
    std::string err;
    std::string reason = "No such file or directory";
  };
  // A name longer than the file system holds (255 bytes); Windows finds no
  // such file.
  const std::string toolong = onwindows ? "No such file or directory" : "File name too long";
  const Case cases[] = {
      {{"ABC"}, "ABC.XMI", prompt + prompt},          // the message's prompt, the syntax screen's
      {{"ABC", "ASM"}, "ABC.XMI", prompt + prompt},
      {{}, "OS390.XMI", prompt + prompt},             // the default name is tried once
      {{"ABC.XMI"}, "ABC.XMI.XMI", prompt + prompt},
      {{"-halt", "ABC"}, "ABC.XMI", ""},
      {{"lib"}, "lib.XMI", prompt + prompt},  // also after the ".xmi" retry
      // A name that fits only without ".XMI" is tried once, as given.
      {{std::string(255, 'n')}, std::string(255, 'n') + ".XMI", prompt + prompt, toolong},
      {{std::string(256, 'n')}, std::string(256, 'n'), prompt + prompt, toolong},
      {{std::string(259, 'n')}, std::string(259, 'n'), prompt + prompt, toolong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    RunSpec s;
    s.args = c.args;
    RunResult res = runporlanx(s);
    EXPECT_EQ(res.status, 1);
    // Without a name, a line says how to give one.
    const std::string usage =
        c.args.empty() ? "Usage: porlanx [options] FILE [EXT]; porlanx --help lists the options\n" : "";
    std::string head = "Error opening input file " + c.named + ": " + c.reason + "\n" + missing;
    head.insert(head.find('\n', head.find("Execution")) + 1, usage);
    EXPECT_EQ(res.out.substr(0, head.size()), head);
    EXPECT_EQ(res.out.find("Done"), std::string::npos);
    EXPECT_EQ(res.err, c.err);
    EXPECT_TRUE(res.files.empty());
  }
}

TEST(Arguments, DirectoryNamedLikeTheInputIsPassedOver) {
  const fs::path tmp = maketempdir("porlanx-dir");
  ASSERT_FALSE(tmp.empty());
  const std::string dir = tmp.generic_string();
  const Bytes xmi = ctlfile();
  ASSERT_TRUE(fs::create_directory(dir + "/ABC"));
  std::ofstream(dir + "/ABC.XMI", std::ios::binary) << xmi;
  RunResult res = runporlanx(runspec({dir + "/ABC"}));
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, report(xmi.size(), dir + "/ABC.XMI"));
  // A directory alone is an input that cannot be opened, and the error
  // names it.
  fs::remove(dir + "/ABC.XMI");
  res = runporlanx(runspec({dir + "/ABC"}));
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out.rfind("Error opening input file " + dir + "/ABC: Is a directory\n" + missing, 0), 0u);
  fs::remove_all(dir);
}

// Makes name a file this process cannot read, holding it open without
// sharing (Windows) in *held; false when there is no way here. As root,
// whom file modes do not stop, a write-only file of the kernel's stands in.
bool makeunreadable(const char* name, int* held) {
  std::ofstream(name, std::ios::binary) << "INMR01";
#ifdef _WIN32
  *held = _sopen(name, _O_RDONLY | _O_BINARY, _SH_DENYRW);
  return *held >= 0;
#else
  (void)held;
  if (geteuid() != 0) return chmod(name, 0) == 0;
  const char* writeonly = "/proc/sys/vm/compact_memory";
  FILE* f = fopen(writeonly, "rb");
  if (f) fclose(f);
  if (f || errno != EACCES) return false;
  fs::remove(name);
  return makelink(writeonly, name);
#endif
}

// The reason an input cannot be opened, in the system's words: that of the
// first name tried that exists (a folder, a file that cannot be read, a
// link), which the message names; when none exists, that of the last name
// tried, whose ".XMI" form the message names.
TEST(Arguments, InputOpenErrorGivesTheReasonOfTheFirstNameThere) {
  int held = -1;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<bool()> make;  // in the run's folder; false: not possible here
    std::string line;
    size_t names = 1;            // the names make makes
  };
  auto folder = [](const char* name) { return [name] { return fs::create_directory(name); }; };
  const Case cases[] = {
      {"missing", {}, [] { return true; }, "OS390.XMI: No such file or directory"},
      {"a folder", {}, folder("OS390.XMI"), "OS390.XMI: Is a directory"},
      // On Windows, whose names are one file whatever their case, the ".XMI"
      // retry finds it already.
      {"a folder, found by the .xmi retry", {"ABC"}, folder("ABC.xmi"),
       onwindows ? "ABC.XMI: Is a directory" : "ABC.xmi: Is a directory"},
      {"a folder as given, then nothing", {"ABC"}, folder("ABC"), "ABC: Is a directory"},
      {"a folder as given before an unreadable ABC.XMI", {"ABC"},
       [&held] { return fs::create_directory("ABC") && makeunreadable("ABC.XMI", &held); },
       "ABC: Is a directory", 2},
      {"unreadable", {}, [&held] { return makeunreadable("OS390.XMI", &held); },
       "OS390.XMI: Permission denied"},
      {"unreadable as given", {"ABC"}, [&held] { return makeunreadable("ABC", &held); },
       "ABC: Permission denied"},
      {"unreadable, found by the .XMI retry", {"ABC"}, [&held] { return makeunreadable("ABC.XMI", &held); },
       "ABC.XMI: Permission denied"},
      {"a link to a folder as given", {"ABC"}, [] { return makelink(".", "ABC"); }, "ABC: Is a directory"},
      {"a link to nothing as given", {"ABC"}, [] { return makelink("NOWHERE", "ABC"); },
       "ABC: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool made = true;
    RunSpec s;
    s.args = c.args;
    s.atstart = [&](::Run&) { made = c.make(); };
    s.atend = [&held] {
#ifdef _WIN32
      if (held >= 0) _close(held);
#endif
      held = -1;
    };
    RunResult res = runporlanx(s);
    if (!made) continue;  // no such file can be made here
    EXPECT_EQ(res.status, 1);
    // Without a name, a line says how to give one.
    std::string head = "Error opening input file " + c.line + "\n" + missing;
    if (c.args.empty())
      head.insert(head.find('\n', head.find("Execution")) + 1,
                  "Usage: porlanx [options] FILE [EXT]; porlanx --help lists the options\n");
    EXPECT_EQ(res.out.rfind(head, 0), 0u) << res.out;
    EXPECT_LE(res.files.size(), c.names);  // what the case made, and nothing else
  }
}

TEST(Arguments, OptionErrorsAndLongArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string longname = "Fatal error; input file name longer than 259 characters\n";
  const std::string longext = "Fatal error; output extension longer than 39 characters\n";
  const Case cases[] = {
      {{"+bogus"}, "Option error: +bogus\n"},
      {{"+"}, "Option error: +\n"},
      {{"NOPE", "+bogus"}, "Option error: +bogus\n"},  // after the name too
      {{"+TRAN"}, "Option error: +TRAN\n"},
      {{"+tranx"}, "Option error: +tranx\n"},
      {{"+tra"}, "Option error: +tra\n"},
      {{"+help%s%n"}, "Option error: +help%s%n\n"},
      // Options before it have taken effect, none after it is looked at.
      {{"-halt", "+xyz", "+help"}, "Option error: +xyz\n"},
      {{std::string(260, 'n')}, longname},
      {{std::string(260, 'n'), std::string(40, 'e')}, longname},
      {{"NOPE", std::string(40, 'e')}, longext},  // before NOPE is looked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    RunSpec s;
    s.args = c.args;
    s.files = {{"OS390.XMI", ctlfile()}, {"ABC", ctlfile()}};
    RunResult res = runporlanx(s);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(res.err, "");
    EXPECT_TRUE(res.files.empty());
  }
}

TEST(Arguments, HelpWithANameOpensNothing) {
  RunSpec s;
  s.args = {"-halt", "+syntax", "ABC"};  // ABC does not exist: no error for it
  RunResult res = runporlanx(s);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out.rfind("\nSyntax: [options...] [[path]fn[.exti] [exto]]\n", 0), 0u);
  EXPECT_EQ(res.out.find("Error opening"), std::string::npos);
  EXPECT_EQ(res.out.find("Done"), std::string::npos);
  s.files = {{"ABC", "\x08\xE0not a transmission"}};
  res = runporlanx(s);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out.find("TSO TRANSMIT"), std::string::npos);
  EXPECT_EQ(res.out.find("Read "), std::string::npos);
}

TEST(Arguments, RepeatedOptionsLastOneCounts) {
  const Bytes xmi = ctlfile({inmr(2, {})});
  const std::string summary =
      "\nTSO TRANSMIT dataset sent to user ? at node ?\nfrom user ? at node ? on //? at ::\n"
      "contains one file.\n";
  struct Case {
    std::vector<std::string> args;
    bool shown;
  };
  const Case cases[] = {
      {{"-xmisum"}, false},
      {{"+xmisum", "-xmisum"}, false},
      {{"-xmisum", "+xmisum"}, true},
      {{"-xmisum", "-xmisum", "+xmisum", "+xmisum"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " last, of " + std::to_string(c.args.size()));
    RunResult res = runxmi(xmi, c.args);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, (c.shown ? summary : "") + report(xmi.size()));
  }
}

// Options may follow the input name and the extension; an extension that
// begins with a sign is given after "--" or with --ext.
TEST(Arguments, OptionsAfterTheNameAndTheExtension) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    bool listed;  // +list took effect
  };
  const Case cases[] = {
      {{"ABC"}, "mem1.txt", false},
      {{"ABC", "+list"}, "mem1.txt", true},
      {{"ABC", "ASM", "+list"}, "mem1.asm", true},
      {{"+list", "ABC", "ASM"}, "mem1.asm", true},
      {{"ABC", "--", "+list"}, "mem1.+list", false},
      {{"--", "ABC", "--help"}, "mem1.--help", false},
      {{"ABC", "--ext=+list"}, "mem1.+list", false},
      {{"--ext", "-x", "ABC"}, "mem1.-x", false},
      {{"ABC", "TXT", "--ext", "ASM"}, "", false},  // --ext: both names are inputs
      {{"ABC", std::string(39, 'E')}, "mem1." + std::string(39, 'e'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult res = runxmi(onemember(), c.args, "", "ABC.XMI");
    if (c.file.empty()) {
      EXPECT_EQ(res.status, 1);  // TXT cannot be opened
      EXPECT_NE(res.out.find("Error opening input file TXT.XMI"), std::string::npos) << res.out;
      EXPECT_TRUE(res.files.count("ABC.d"));  // the folder of the input that opened
      continue;
    }
    EXPECT_EQ(res.status, 0);
    ASSERT_EQ(res.files.size(), 1u);
    EXPECT_EQ(res.files.begin()->first, c.file);
    EXPECT_EQ(res.files.begin()->second, "HELLO\r\n");
    EXPECT_EQ(res.out.find("\nHELLO\n") != std::string::npos, c.listed);
  }
}

const std::string kNotXmit = "Input file not a TSO TRANSMIT dataset\n";
const std::string kAscii = "The file looks converted to ASCII in transit; transfer it again in binary\n";

// The whole transmission made ASCII, as a text-mode download does: its
// EBCDIC letters and digits turned into ASCII, and each X'25' (an EBCDIC
// line feed) into X'0A'.
Bytes asascii(Bytes b) {
  for (char& c : b) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0xC1 && u <= 0xC9) c = static_cast<char>('A' + u - 0xC1);
    if (u >= 0xD1 && u <= 0xD9) c = static_cast<char>('J' + u - 0xD1);
    if (u >= 0xE2 && u <= 0xE9) c = static_cast<char>('S' + u - 0xE2);
    if (u >= 0xF0 && u <= 0xF9) c = static_cast<char>('0' + u - 0xF0);
    if (u == 0x40) c = ' ';
    if (u == 0x25) c = '\n';
  }
  return b;
}

TEST(FirstSegment, NotATransmissionEndsWithStatus4AndTheReport) {
  struct Case {
    const char* name;
    Bytes xmi;
    std::string fn;
    size_t nbytes;       // the bytes the segments read hold
    bool ascii = false;  // the first segment begins with INMR01 in ASCII
  };
  Xmit one;
  one.control(ebc("HELLO WORLD"));
  const Case cases[] = {
      {"empty file", "", "OS390.XMI", 0},
      {"one segment of other text", one.bytes + ctlfile(), "OS390.XMI", 13},
      {"INMR02 first", "\x0c\xe0"s + inmr(2, {}), "OS390.XMI", 12},
      {"INMR01 in ASCII", "\x08\xe0INMR01"s, "OS390.XMI", 8, true},
      {"a transmission made ASCII", asascii(onemember()), "OS390.XMI", asascii(onemember())[0] & 0xFFu,
       true},
      // A file that is no transmission reads as the bytes of its first
      // segment that are there.
      {"INMR0 alone in ASCII", "\x07\xe0INMR0"s + "1", "OS390.XMI", 7},
      {"inmr01 in lower case", "\x08\xe0inmr01"s, "OS390.XMI", 8},
      // A text file: its first byte is taken for a length byte, and the
      // segment is what there is of it.
      {"a text file", "hello, world\n", "notes.txt", 13},
      {"a text file beginning INMR01", "INMR01 notes\n", "notes.txt", 13},
      {"a text file longer than its first byte says", "a" + std::string(200, 'b'), "notes.txt", 'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult res = runxmi(c.xmi, {c.fn}, "", c.fn);
    EXPECT_EQ(res.status, 4);
    EXPECT_EQ(res.out, kNotXmit + (c.ascii ? kAscii : "") + report(c.nbytes, c.fn));
    EXPECT_EQ(res.err, "");
  }
}

// The real transmission that reached its repository converted to ASCII.
TEST(FirstSegment, RealFileConvertedToAscii) {
  const std::string path =
      PORLANX_SOURCE_DIR "/../shared/corpus/colinpaicemq__SMFFormatter__xmit";
  const std::string xmi = readfile(path);
  if (xmi.empty()) GTEST_SKIP() << "no corpus file " << path;
  RunResult res = runxmi(xmi, {"-halt", "SMF"}, "", "SMF");
  EXPECT_EQ(res.status, 4);
  EXPECT_EQ(res.out, kNotXmit + kAscii + report(static_cast<unsigned char>(xmi[0]), "SMF"));
  EXPECT_TRUE(res.files.empty());
}

TEST(Segments, LengthBytesTracesAndTheEndOfInput) {
  // INMR03 filling a whole segment: name(6), INMUSERP key(2) count(2) length(2) value(241).
  const Bytes full = inmr(3, {unit(INMUSERP, {Bytes(241, '\xC1')})});
  ASSERT_EQ(full.size(), 253u);
  // INMR01 and INMR06 are both one segment of 6 bytes.
  const std::string six = "Control segment; seglen 0006, segflag e0\n";
  const std::string eoi = "Control segment; seglen -0003, segflag ffffffff\n";
  struct Case {
    const char* name;
    Bytes middle;     // between INMR01 and INMR06
    bool end;         // INMR06 present
    size_t nbytes;    // the length bytes read
    std::string trace;  // the trace lines of the segments after INMR01
    bool cut = false;   // the input ends inside a record
  };
  auto seg = [](int lengthbyte, int flag, const Bytes& data) {
    Xmit x;
    x.segment(lengthbyte, flag, data);
    return x.bytes;
  };
  const Case cases[] = {
      {"length byte 2", seg(2, 0xE0, ""), true, 18,
       "Control segment; seglen 0000, segflag e0\n" + six},
      {"length byte 255", seg(255, 0xE0, full), true, 271,
       "Control segment; seglen 0253, segflag e0\n" + six},
      // Smaller than the header: empty, the flag still read, the length byte counted.
      {"length byte 0", seg(0, 0xE0, ""), true, 16,
       "Control segment; seglen 0000, segflag e0\n" + six},
      {"length byte 1", seg(1, 0xE0, ""), true, 17,
       "Control segment; seglen 0000, segflag e0\n" + six},
      {"flag without X'40'", seg(2, 0xA0, ""), true, 18,
       "Control segment; seglen 0000, segflag a0\n" + six},
      {"no INMR06", "", false, 8, eoi},
      {"no INMR06 after a segment", seg(8, 0xE0, ebc("INMR03")), false, 16,
       "Control segment; seglen 0006, segflag e0\n" + eoi},
      // Cut after a length byte: the end of the input, with that one byte
      // counted; the transmission is incomplete.
      {"cut after a length byte", "\x08"s, false, 9, eoi, true},
      // Cut inside a segment's data: the read met the end, so the loop ends
      // before the segment is handled; the bytes that came count.
      {"cut inside the data", seg(20, 0xE0, ebc("INMR03")), false, 16,
       "Control segment; seglen 0018, segflag e0\n", true},
      // A record whose last segment never came.
      {"cut after a segment without X'40'", seg(8, 0xA0, ebc("INMR03")), false, 16,
       "Control segment; seglen 0006, segflag a0\n" + eoi, true},
  };
  const std::string cutwarning = "Warning - the input ends inside a record; the transmission is incomplete\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes xmi = ctlfile({}, false) + c.middle + (c.end ? seg(8, 0xE0, inmr06()) : "");
    RunResult res = runxmi(xmi, {"+getseg"});
    // An input that ends without INMR06 is incomplete, cut inside a record
    // or not.
    EXPECT_EQ(res.status, c.end ? 0 : 1);
    std::string totals = report(c.nbytes);
    if (c.cut) totals.insert(totals.size() - 5, cutwarning);
    if (!c.cut && !c.end)
      totals.insert(totals.size() - 5,
                    "Warning - the input ends before the end of the transmission; it is incomplete\n");
    EXPECT_EQ(maskaddr(res.out), six + c.trace + totals);
    EXPECT_EQ(res.err, "");
  }
}

TEST(Segments, DataSegmentTraceLine) {
  // An embedded message of one 253-byte line in a data segment flagged X'C0'.
  Xmit x;
  x.control(inmr(1, {}));
  x.control(inmr(2, {unit(INMTERM, {})}));
  x.control(inmr(3, {}));
  x.data(ebcpad("MESSAGE LINE", 253));
  x.control(inmr06());
  RunResult res = runxmi(x.bytes, {"+getseg", "-xmisum"});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out,
            "Control segment; seglen 0006, segflag e0\n"
            "Control segment; seglen 0014, segflag e0\n"
            "Control segment; seglen 0006, segflag e0\n"
            "Data segment; seglen 0253, segflag c0\n"
            "\nMESSAGE LINE" + std::string(241, ' ') + "\n"
            "Control segment; seglen 0006, segflag e0\n" + report(x.bytes.size()));
}

TEST(Segments, SnapsegDumpsTheRawBytesWithoutTraceLines) {
  Xmit x;
  x.control(inmr(1, {}));
  x.segment(2, 0xE0, "");
  x.control(inmr06());
  x.raw(Bytes(40, '\x40'));  // fill after INMR06: counted, not dumped
  const std::string dump01 = "0000  c9d5d4d9 f0f1" + std::string(23, ' ') + "*INMR01*\n";
  const std::string dump06 = "0000  c9d5d4d9 f0f6" + std::string(23, ' ') + "*INMR06*\n";
  RunResult res = runxmi(x.bytes, {"+snapseg"});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(maskaddr(res.out),
            "<snap> ADDR.6 (0x0006) segment\n" + dump01 +
                "<snap> ADDR.0 (0x0000) segment\n"
                "<snap> ADDR.6 (0x0006) segment\n" + dump06 + report(x.bytes.size()));
}

TEST(Segments, FillAfterInmr06IsCountedToTheFileSize) {
  for (size_t fill : {0, 1, 40, 70000}) {
    SCOPED_TRACE(fill);
    Xmit x;
    x.control(inmr(1, {}));
    x.control(inmr06());
    x.raw(Bytes(fill, '\x00'));
    RunResult res = runxmi(x.bytes);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, report(x.bytes.size()));
  }
}

// The fill of a regular file is counted from the file's size, not read: a
// file of 64 GiB of holes after INMR06 takes no time.
TEST(Segments, FillAfterInmr06IsNotRead) {
  if (onwindows) GTEST_SKIP() << "a file with holes (sparse) is not made so on Windows";
  const Bytes xmi = ctlfile();
  const uintmax_t holes = uintmax_t{1} << 36;
  RunSpec s;
  s.files["OS390.XMI"] = xmi;
  s.atstart = [&](::Run&) { fs::resize_file("OS390.XMI", xmi.size() + holes); };
  RunResult res = runchild(s, -1, 10);
  ASSERT_NE(res.status, kHung);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, report(xmi.size() + holes));
}

// cat X /dev/zero | porlanx /dev/stdin: a pipe is read to the end of the
// 80-byte card that INMR06 ends in, which it counts, and no further.
TEST(Segments, PipeEndsAtInmr06) {
  if (onwindows) GTEST_SKIP() << "Windows has no file name for standard input";
  const Bytes xmi = onemember();
  ProgSpec s;
  s.args = {"-xmisum", "-dsattr", "-dir", "/dev/stdin"};
  s.input = xmi + Bytes(1000, '\0');
  s.endless = true;
  RunResult res = runprog(s, 20);
  ASSERT_NE(res.status, kHung);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.err, "");
  const size_t card = (xmi.size() + 79) / 80 * 80;  // INMR06's card, whole
  EXPECT_EQ(res.out, kTable + "mem1.txt              7          1 OK\n\nRead " + std::to_string(card) +
                         " bytes of /dev/stdin\nRead 80 bytes of USER.TEST.PDS data\n"
                         "Wrote 1 file, 7 bytes, 1 records\nDone\n");
  EXPECT_EQ(res.files, (std::map<std::string, std::string>{{"mem1.txt", "HELLO\r\n"}}));
}

TEST(Map, TableShownWithTheShortHeaderAndItsOwnCharacters) {
  RunResult res = runxmi(ctlfile(), {"+map", "+snapseg"});
  EXPECT_EQ(res.status, 0);
  const std::string out = maskaddr(res.out);
  const std::string head =
      "EBCDIC to ASCII translation\n"
      "0000  20202020 20202020 20202020 20202020 *                *\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("\n00c0  7b414243 44454647 48492020 20202020 *{ABCDEFGHI      *\n"),
            std::string::npos);
  // Sixteen lines; then the next dump has the whole header and a translated column.
  const std::string after =
      "\n00f0  30313233 34353637 38392020 20202020 *0123456789      *\n"
      "<snap> ADDR.6 (0x0006) segment\n"
      "0000  c9d5d4d9 f0f1" + std::string(23, ' ') + "*INMR01*\n";
  const size_t at = out.find(after);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.begin() + static_cast<long>(at) + 1, '\n'), 16);
}

// The real program, started as a process in a directory of its own, its
// standard output and error going to one file (the prompt with the report)
// and its standard input read from a file: an x stops at the record-count
// prompt, Enter goes on, with the line end of either platform.
TEST(Binary, RunsAndReturnsItsExitStatus) {
  struct Case {
    std::vector<std::string> args;
    Bytes xmi;
    std::string input;
    int status;
    std::string out;
    std::map<std::string, std::string> files;
  };
  const std::string head = "\nDataset USER.TEST.PDS\nDsorg PO recfm FB blksize 800 lrecl 80\n";
  const std::string table = kTable + "mem1.txt              7          1 OK\n";
  const Bytes one = onemember();
  Pds stale;
  stale.members = {Member{"MEM1", {ebc("HELLO")}, Ispf{.cur = 5}}};
  const Bytes wrong = transmission(stale);
  const std::string wrongrow = kTable + "mem1.txt              7          1 error; ISPF statistics "
                               "records: 5\nPress enter to continue, or type 'x' to exit\n";
  const std::string tail = " bytes of OS390.XMI\nRead 80 bytes of USER.TEST.PDS data\n"
                           "Wrote 1 file, 7 bytes, 1 records\n";
  const Case cases[] = {
      {{"-xmisum", "-dir"}, one, "", 0,
       head + table + "\nRead " + std::to_string(one.size()) + tail + "Done\n",
       {{"mem1.txt", "HELLO\r\n"}}},
      {{}, "plain text\n", "", 4, "Input file not a TSO TRANSMIT dataset\n" + report(11), {}},
      {{"+nothing"}, one, "", 1, "Option error: +nothing\n", {}},
      {{"-xmisum", "-dir"}, wrong, "x\r\n", 1, head + wrongrow, {{"mem1.txt", "HELLO\r\n"}}},
      {{"-xmisum", "-dir"}, wrong, "x\n", 1, head + wrongrow, {{"mem1.txt", "HELLO\r\n"}}},
      {{"-xmisum", "-dir"}, wrong, "\r\n", 0,
       head + wrongrow + "\nRead " + std::to_string(wrong.size()) + tail +
           "Warning - 1 PDS member(s) appear to have wrong number of records\nDone\n",
       {{"mem1.txt", "HELLO\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.input));
    const fs::path dir = maketempdir("porlanx-bin");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir / "OS390.XMI", std::ios::binary) << c.xmi;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--classic");
    const BinResult res = runbinary(PORLANX_BINARY, args, dir, c.input);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.out, consoletext(c.out));
    std::map<std::string, std::string> files;
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "OS390.XMI")
        files[e.path().filename().string()] = readfile(e.path().string());
    EXPECT_EQ(files, c.files);
    fs::remove_all(dir);
  }
}

}  // namespace
