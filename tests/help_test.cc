// The help screens in whole runs: which screens each help option brings, in
// what order, with which prompts, and their exact lines. Prose paragraphs
// are checked for their place and shape, not their wording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/runner.h"
#include "version.h"

namespace {

// One piece of a screen: exact text, or a paragraph (one or more non-empty
// lines).
struct Piece {
  // The kind decides how match() treats the piece. For text, s must appear byte for byte; for
  // para, s is ignored and the output itself decides how long the piece is.
  enum Kind { text, para } kind;
  std::string s;
};

// Shorthand that keeps the screen tables below readable as tables. The string is taken by value
// and moved into the piece, so literals and built strings such as std::string(12, '\n') both work.
Piece T(std::string s) { return {Piece::text, std::move(s)}; }
// One shared paragraph piece, copied into each screen that needs it. It takes every line up to the
// next blank one, so the piece after it has to begin with "\n"; a second P directly after it would
// find no lines and fail.
const Piece P{Piece::para, ""};

using Screen = std::vector<Piece>;

// Matches the pieces against out from pos on; false with a note in why when
// they do not match.
bool match(const std::string& out, size_t& pos, const Screen& screen, std::string& why) {
  // Gives the line at p with its newline, or an empty string when no newline follows. A blank line
  // therefore has size 1 and an unterminated tail size 0, and both end a paragraph in the loop
  // below.
  auto lineat = [&](size_t p) {
    size_t e = out.find('\n', p);
    return e == std::string::npos ? std::string() : out.substr(p, e - p + 1);
  };
  // pos moves only over output that has matched. On a mismatch in a text piece it still points to
  // where that piece was expected, which the caller uses to print the rest.
  for (const Piece& piece : screen) {
    switch (piece.kind) {
      case Piece::text:
        // When fewer characters are left than the piece has, compare() sees a shorter string and
        // reports a difference, so cut-off output is a mismatch. pos never passes the end of out,
        // which compare() and substr() would answer with an exception.
        if (out.compare(pos, piece.s.size(), piece.s) != 0) {
          why = "expected \"" + piece.s + "\" at " + std::to_string(pos) + ", found \"" +
                out.substr(pos, piece.s.size()) + "\"";
          return false;
        }
        pos += piece.s.size();
        break;
      case Piece::para: {
        int lines = 0;
        // Size above 1 means at least one character before the newline. For "ab\ncd\n\n" the loop
        // takes two lines, moves pos by 6 and stops on the blank line, which is left for the next
        // piece.
        for (std::string l = lineat(pos); l.size() > 1; l = lineat(pos)) {
          // l includes its newline, so 80 here is 79 characters and the newline. The limit holds
          // for paragraphs only; text pieces are fixed by their exact content. It counts bytes.
          if (l.size() > 80) {
            why = "line wider than 79 characters: " + l;
            return false;
          }
          pos += l.size();
          lines++;
        }
        // Without this check an absent paragraph would pass, because the loop above is content
        // with no lines at all.
        if (lines == 0) {
          why = "expected a paragraph at " + std::to_string(pos);
          return false;
        }
        break;
      }
    }
  }
  return true;
}

// The about lines: the copyright holder and license, then the version and
// where the documentation is (the manual page, or on Windows the README).
const Screen about = {T("\n"
                        "porlanx - Copyright (c) 2026 the porlanx developers - MIT License\n"
                        "Version " PORLANX_VERSION " - documentation: " PORLANX_DOCS "\n")};

// --version: the version first, then the same lines.
const Screen version = {T("porlanx " PORLANX_VERSION "\n"
                          "porlanx - Copyright (c) 2026 the porlanx developers - MIT License\n"
                          "Version " PORLANX_VERSION " - documentation: " PORLANX_DOCS "\n")};

// Six paragraphs of free wording, with one blank line before, between and after them. Splitting or
// joining a paragraph in the program changes the shape and needs a change here.
const Screen general = {T("\n"), P, T("\n"), P, T("\n"), P, T("\n"),
                        P,       T("\n"), P, T("\n"), P, T("\n")};

// Exact down to the columns, so a changed default or a new option in the program's table has to be
// changed here too. The same screen serves +syntax, its place within +help, and the missing-input
// case.
const Screen syntax = {
    T("\n"
      "Syntax: [options...] [[path]fn[.exti] [exto]]\n"
      "\n"
      " path      path name of input file (default=current directory)\n"
      " fn[.exti] input file name (default fn=OS390 ext=XMI)\n"
      " [exto]    output file extension (default=TXT)\n"
      "           output fn = PDS member name\n"
      "                                            Help (default: not displayed\n"
      "Default options    on/yes(+)   off/no(-)          unless error occurs):\n"
      "------------------------------------------- ------------------------------\n"
      "+tran    translate from EBCDIC to ASCII     -about    copyright & version\n"
      "-seq     remove sequence field              -help     general help\n"
      "+trim    remove trailing blanks             -syntax   syntax help\n"
      "-rdw     no OS/390 RDW                      -helpbug  debug help\n"
      "+dir     display PDS directory              -helptran translation help\n"
      "+write   write output file(s)               -helprdw  RDW help\n"
      "+halt    issue <press enter> prompt         -helpseq  sequence field help\n"
      "+xmisum  display TRANSMIT dataset summary\n"
      "+dsattr  display dataset attributes\n"
      "-dirhex  don't display directory entries'\n"
      "         userdata in hex\n"
      "-map     don't show translation table\n"
      "\n")};

// The last string adds four newlines after the one that ends the text, so the screen closes with
// four blank lines. They are part of the match.
const Screen examples = {
    T("\n"
      "Syntax examples and their results\n"
      "---------------------------------\n"
      "porlanx +help      General help, no other actions taken\n"
      "porlanx +syntax    Syntax help, no other actions taken\n"
      "porlanx +about     Copyright & version, no other actions taken\n"
      "\n"
      "porlanx ABC        Input file ABC.XMI\n"
      "                   Output files mem1.txt, mem2.txt ...\n"
      "                   Sequence field removed, trailing blanks removed\n"
      "porlanx ABC.XMI    Exactly same as above example\n"
      "porlanx ABC ASM    Same input as above, output mem1.asm, mem2.asm ...\n"
      "                   Sequence field removed, trailing blanks removed\n"
      "porlanx +seq ABC   Preserve sequence field in each record\n"
      "porlanx -trim ABC  Sequence field removed, trailing blanks preserved\n"
      "porlanx +seq -trim Sequence field preserved, trailing blanks preserved\n"
      "porlanx            Input file OS390.XMI\n"
      "                   Sequence field removed, trailing blanks removed\n"
      "\n\n\n\n")};

// The two neighbouring text pieces after the first paragraph match as if they were one. The table
// between the paragraphs is exact, while the wording around it is free.
const Screen tran = {
    T("\nTranslation help:\n\n"), P, T("\n"),
    T("First two characters:  EBCDIC character (example: C1 = EBCDIC A)\n"
      "Next character:        space\n"
      "Next two characters:   ASCII value (example: 41 = ASCII A)\n"
      "Next character:        end-of-line or space\n"
      "remaining characters:  conditional change extension (example: asm)\n"
      "\n"),
    P, T("\n")};

// The example line agrees with the layout above it: c'ABC' is 3 bytes, plus 4 for the RDW itself
// gives 7, hence x'0007'.
const Screen rdw = {T("\nRDW help:\n\n"), P, T("\n"), P,
                    T("\n"
                      "The format of the RDW is:\n"
                      "\n"
                      "  +0 length=2:  'length' of the following record, plus 4\n"
                      "  +2 length=2:  two bytes of hex zeroes\n"
                      "  +4 length=n:  record, of 'length' minus 4\n"
                      "\n"
                      "Example: x'0007',x'0000',c'ABC'\n"
                      "\n"),
                    P, T("\n")};

// The paragraph has already taken the newline of its own last line, so these twelve newlines are
// twelve blank lines.
const Screen seq = {T("\nSequence field help:\n\n"), P, T("\n"), P, T(std::string(12, '\n'))};

// The paragraph ends at the blank line that opens the option list. The list is exact and is
// followed by two blank lines.
const Screen bug = {
    T("\nDebugging options:\n\n"), P,
    T("\n"
      "+list          list output records on stdout\n"
      "+block1        snap Data block one (IEBCOPY dataset attributes)\n"
      "+block2        snap Data block two (IEBCOPY mystery block)\n"
      "+dumpdir       snap IEBCOPY directory block(s)\n"
      "+getseg        print getseg() summary information for each segment\n"
      "+snapseg       snap getseg() data (length and flag: use +getseg)\n"
      "+getblock      print getblock() summary information for each Data block\n"
      "+snapblock     snap IEBCOPY Data block contents\n"
      "+snaphalt      pause for <press enter> during snap of data\n"
      "               (snap data is presented 256 bytes at a time)\n"
      "\n\n")};

// The blank line +help puts before its first screen. With the newline that about begins with,
// +help starts with two empty lines where +about alone starts with one. It stands before help
// because that vector copies its screens when it is initialized, in the order of definition.
const Screen nl = {T("\n")};

// The screens of +help, in their order.
const std::vector<Screen> help = {nl, about, general, syntax, examples};

// The whole of standard error expected from a run with n prompts. For 0 it is empty, so such a run
// must write nothing there.
std::string prompts(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "Press enter to continue\n";
  return s;
}

// Lets a case be written as help plus further screens. The left side is a copy, so the shared help
// vector stays as it is for the next case.
std::vector<Screen> operator+(std::vector<Screen> a, const std::vector<Screen>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The long options, listed after the help screens by --help.
const Screen longs = {T(
                        "Long options, anywhere on the command line (-- ends the options, - is\n"
                        "standard input, and the second of two names is the extension unless it\n"
                        "names a file or --ext is given):\n"
                        "  -C DIR, --directory DIR   write the member files into the folder DIR,\n"
                        "                            made when missing (also -CDIR, --directory=DIR)\n"
                        "  --member NAME             write only the members whose names match NAME;\n"
                        "                            * and ? match as in a shell, in any case; may\n"
                        "                            be given several times (also --member=NAME)\n"
                        "  --ext EXT                 the member files' extension (also --ext=EXT);\n"
                        "                            then every name given is an input\n"
                        "  --raw                     write each member as the bytes of its records,\n"
                        "                            unchanged (RDWs kept): load modules, binary data\n"
                        "  -k, --keep                never replace an existing file\n"
                        "  -n, --skip-old-files      leave a member whose file exists as it is, its\n"
                        "                            row \"kept\" (a run to finish a half-done folder)\n"
                        "  --text                    RECFM U members as text, not as their bytes\n"
                        "  -r, --recursive           unpack each file that holds a transmission\n"
                        "                            too, into a folder beside it (load.xmi: load/)\n"
                        "  -q, --quiet               nothing on standard output; the report's error\n"
                        "                            and warning lines on standard error\n"
                        "  --json                    the report as one JSON document, on one line\n"
                        "  --json=FILE               ... in FILE, the report shown as always\n"
                        "  -t, --test                read and check it all, write nothing\n"
                        "  -O, --to-stdout           the members' data to standard output, no file\n"
                        "  -h, -?, --help            this help, without prompts\n"
                        "  --version                 the version, without a prompt\n"
                        "\n"
                        "Text for Linux and macOS (member files get the MODIFIED time of their\n"
                        "ISPF statistics):\n"
                        "  --lf                      records end in LF instead of CR LF\n"
                        "  --utf8                    text as UTF-8: the table's bytes above X'7F'\n"
                        "                            as their ISO 8859-1 characters\n"
                        "  --codepage=CP             the table of code page CP (037, 273, 285, 297,\n"
                        "                            500, 1047, 1140-1148), no map file needed\n"
                        "  --upper                   file names as the members' names, the\n"
                        "                            extension in upper case (ASMJOB.TXT)\n"
                        "  -m, --touch               every file keeps the time it was written\n"
                        "  PORLANX_OPTIONS           options taken before the command line's:\n"
                        "                            PORLANX_OPTIONS=\"--lf --utf8 --codepage=1047\"\n"
                        "\n"
                        "Native and classic (native by default off Windows, classic on Windows):\n"
                        "  --native                  records end in LF (CR LF on Windows); text,\n"
                        "                            file names and the report in UTF-8; no prompt\n"
                        "                            unless +halt; an empty extension gives bare\n"
                        "                            names; a folder as the second name is an error\n"
                        "                            (-C DIR writes into it)\n"
                        "  --classic                 the classic console's ways, as on Windows: CR\n"
                        "                            LF, ISO 8859-1 bytes, the press-enter prompts\n"
                        "  --crlf                    records end in CR LF, in either mode\n"
                        "  --latin1                  text, names and report as ISO 8859-1 bytes\n"
                        "  The mode gives the defaults; --lf, --crlf, --utf8, --latin1 and +halt\n"
                        "  change them wherever they stand; of --classic and --native the last wins.\n"
                        "\n"
                        "Scripts and batches (several inputs: each into a folder of its own, no\n"
                        "prompt, the status the highest):\n"
                        "  porlanx -C out in/*.xmi          each input into out/NAME\n"
                        "  porlanx -q LIB.XMI               errors only, on standard error\n"
                        "  porlanx --json LIB.XMI           the report as a JSON document\n"
                        "  porlanx -t LIB.XMI               check LIB.XMI, write nothing\n"
                        "  porlanx -O --member HELLO LIB.XMI  member HELLO to standard output\n"
                        "  porlanx - < LIB.XMI              read standard input\n"
                        "  porlanx -- -odd.xmi +ext         names that begin with a sign\n"
                        "\n")};

// Each case is one run of the program. Standard output has to be exactly the listed screens, one
// after another, and standard error exactly the prompts.
TEST(Help, Screens) {
  struct Case {
    std::vector<std::string> args;
    std::string input;  // answers to the prompts
    std::vector<Screen> screens;
    // How many times the run asks for enter. General, syntax and examples count one each, which
    // makes 3 for +help; about has none; tran, rdw, seq and bug add one each, so all of them
    // together give 7.
    int prompts;
    // Status 1 is the default because the classic + options and the error cases end with it. Only
    // the cases led by --version, --help, -h or -? without an option error set 0.
    int status = 1;
  };
  // ABC gets the default extension XMI, and ASM is taken as the output extension, hence the name
  // in the message. The message has a prompt of its own and the syntax screen another, which gives
  // the 2 in its case.
  const std::string missing =
      "Error opening input file ABC.XMI: No such file or directory\n"
      "Execution will terminate following display of help.\n";
  // Fields in order: arguments, input, screens, prompts, status. Since help already holds about
  // and syntax, asking for those along with +help adds no screen. The +help case with three
  // answers expects the same as the one with empty input, so a prompt must not depend on getting
  // an answer.
  const Case cases[] = {
      {{"+about"}, "", {about}, 0},
      {{"+help"}, "", help, 3},
      // The options a Linux user types first: the same screens without a
      // prompt, the long options after the help, status 0.
      {{"--version"}, "", {version}, 0, 0},
      {{"--help"}, "", help + std::vector<Screen>{longs}, 0, 0},
      {{"-h"}, "", help + std::vector<Screen>{longs}, 0, 0},
      {{"-?"}, "", help + std::vector<Screen>{longs}, 0, 0},
      {{"--help", "+helpbug", "--version"}, "", help + std::vector<Screen>{longs, bug}, 0, 0},
      {{"--version", "+helptran"}, "", {version, tran}, 0, 0},
      {{"--help", "ABC"}, "", help + std::vector<Screen>{longs}, 0, 0},
      // An option error keeps its own path: the screens asked for before it,
      // with their prompts.
      {{"--help", "+bogus"}, "", std::vector<Screen>{{T("Option error: +bogus\n")}} + help, 3},
      {{"--help=all"}, "", {{T("Option error: --help=all\n")}}, 0},
      {{"---"}, "", {{T("Option error: ---\n")}}, 0},
      {{"+syntax"}, "", {syntax}, 1},
      {{"+help", "+helpbug"}, "", help + std::vector<Screen>{bug}, 4},
      {{"+helpbug", "+help"}, "", help + std::vector<Screen>{bug}, 4},
      {{"+helptran", "+helpseq"}, "", {tran, seq}, 2},
      {{"+helprdw"}, "", {rdw}, 1},
      {{"-halt", "+help"}, "", help, 0},
      {{"+help"}, "x\nx\nx\n", help, 3},
      // Each screen once, in the fixed order, whatever the order of the options.
      {{"+helpbug", "+helpseq", "+helprdw", "+helptran", "+syntax", "+help", "+about"},
       "",
       help + std::vector<Screen>{tran, rdw, seq, bug},
       7},
      // The help the options before an option error asked for.
      {{"+helpseq", "+bogus", "+help"}, "", {{T("Option error: +bogus\n")}, seq}, 1},
      {{"+bogus"}, "", {{T("Option error: +bogus\n")}}, 0},
      // A missing input: its messages and prompt, then the syntax screen.
      {{"ABC", "ASM"}, "", {{T(missing)}, syntax}, 2},
  };
  for (const Case& c : cases) {
    std::string name;
    for (auto& a : c.args) name += a + " ";
    // Names the options of the case in each failure below; otherwise a failure in this loop would
    // not show which run it belongs to.
    SCOPED_TRACE(name);
    RunSpec s;
    s.args = c.args;
    s.input = c.input;
    // The default input exists in every run, so a run without a file name cannot end in a
    // missing-input message. Help has to stop the program before it gets to the file.
    s.files = {{"OS390.XMI", "not read"}};
    RunResult res = runporlanx(s);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.err, prompts(c.prompts));
    // No member files may come out of a help run, even with an input at hand.
    EXPECT_TRUE(res.files.empty());
    size_t pos = 0;
    std::string why;
    // pos carries over from screen to screen, so nothing may stand between two of them. The loop
    // stops at the first mismatch, since later screens would be compared at the wrong place and
    // overwrite why.
    for (const Screen& screen : c.screens)
      if (!match(res.out, pos, screen, why)) break;
    EXPECT_EQ(why, "");
    // Catches output after the last expected screen, which match() alone would not notice. After a
    // mismatch it fails as well and prints everything from that point on.
    EXPECT_EQ(pos, res.out.size()) << "left over: " << res.out.substr(pos);
  }
}

// The paragraphs of the translation help are matched by shape only, so the names that must appear
// in them are looked for here.
TEST(Help, TranslationHelpNamesTheShippedMaps) {
  RunResult res = runporlanx(runspec({"+helptran"}));
  // The search is case-sensitive, so PORLANX.MAP does not satisfy it; the lower-case word has to
  // appear as well.
  EXPECT_NE(res.out.find("maps"), std::string::npos);
  EXPECT_NE(res.out.find("PORLANX.MAP"), std::string::npos);
}

}  // namespace
