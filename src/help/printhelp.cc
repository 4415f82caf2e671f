// The help screens: about, general help, syntax, syntax examples, and the
// translation, RDW, sequence field and debugging option topics, each ended
// by a press-enter prompt.
#include "help/help.h"

#include "common/common.h"
#include "version.h"

namespace {

// The about screen: the notice line (copyright holder and license) and the
// version line with the place of the documentation.
constexpr char noticeline[] =
    "porlanx - Copyright (c) 2026 the porlanx developers - MIT License\n";
// PORLANX_VERSION and PORLANX_DOCS must be string literals: the compiler joins adjacent literals
// into one array here, so a number or a variable in their place would not build.
constexpr char versionline[] = "Version " PORLANX_VERSION " - documentation: " PORLANX_DOCS "\n";

// The name the syntax examples print, and as many blanks for their
// continuation lines.
constexpr char program[] = "porlanx";
// Seven blanks, one for each letter of "porlanx", so a continuation line starts its text in the
// same column as a line that prints the name.
constexpr char notprogram[] = "       ";
// Both sizes count the closing null, so this compares 8 with 8. A longer or shorter program name
// stops the build until the blanks are changed to match; without the check the examples would
// silently lose their alignment.
static_assert(sizeof program == sizeof notprogram);

// Shared by each halt() call in printhelp. It has no newline of its own, so the screens end their
// text with one to put the prompt on a fresh line.
constexpr char prompt[] = "Press enter to continue";

// Printed only under the general help flag, straight after the version line; the about flag alone
// does not bring it. The text brings its own blank line at the start and at the end, so printhelp
// adds none around it.
constexpr char generalhelp[] =
    "\n"
    "porlanx runs in a console or terminal window on Linux, Windows and other\n"
    "systems. It reads the output of the TSO/E TRANSMIT command of OS/390 or\n"
    "z/OS, downloaded in binary, and writes one file per member of a PDS or\n"
    "PDSE, and one per sequential dataset, into the current directory or the\n"
    "folder given with -C.\n"
    "\n"
    "PDS and PDSE libraries and sequential datasets are supported. RECFM F, V\n"
    "and U are supported; spanned records (V[B]S) are not.\n"
    "\n"
    "An embedded MESSAGE, when present, is displayed. It helps to keep track\n"
    "of the state of changes to the transmitted data.\n"
    "\n"
    "ISPF statistics present in the PDS directory are displayed before the\n"
    "output files are created, and the number of records written for each\n"
    "member is checked against them.\n"
    "\n"
    "Options are written with a + or a - sign in front of the option name:\n"
    "+ turns the option on and - turns it off. Examples follow.\n"
    "\n"
    "If any help option is given, nothing else is done once the help has been\n"
    "displayed.\n"
    "\n";

// Two tables side by side, lined up with blanks: the help options begin in column 45 on each row
// that has one. In the left table the sign is the default and the words tell what that sign does,
// as in "-seq     remove sequence field". The text is fixed and not built from the option
// settings, so a changed default needs both its sign and its wording changed here.
constexpr char syntaxscreen[] =
    "\n"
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
    "\n";

// The syntax examples: each line begins with program or notprogram.
struct Example {
  // Chooses between two prefixes of equal width, so it never moves the text that follows. It is
  // not looked at when text is null.
  bool named;  // program, else notprogram
  // Null stands for an empty line. Otherwise the text brings its own leading blanks and its
  // closing newline, since the loop in printhelp adds neither.
  const char* text;
};

// Rows print in this order. Each text has 12 characters before its explanation, which with the 7
// of the prefix puts the explanations in column 20; a new row must keep to that. The row with a
// name but no argument shows a run without operands, which takes the default input OS390.XMI.
constexpr Example examples[] = {
    {true, " +help      General help, no other actions taken\n"},
    {true, " +syntax    Syntax help, no other actions taken\n"},
    {true, " +about     Copyright & version, no other actions taken\n"},
    {false, nullptr},
    {true, " ABC        Input file ABC.XMI\n"},
    {false, "            Output files mem1.txt, mem2.txt ...\n"},
    {false, "            Sequence field removed, trailing blanks removed\n"},
    {true, " ABC.XMI    Exactly same as above example\n"},
    {true, " ABC ASM    Same input as above, output mem1.asm, mem2.asm ...\n"},
    {false, "            Sequence field removed, trailing blanks removed\n"},
    {true, " +seq ABC   Preserve sequence field in each record\n"},
    {true, " -trim ABC  Sequence field removed, trailing blanks preserved\n"},
    {true, " +seq -trim Sequence field preserved, trailing blanks preserved\n"},
    {true, "            Input file OS390.XMI\n"},
    {false, "            Sequence field removed, trailing blanks removed\n"},
};

// By the rules given here, the line "C1 41 asm" has the EBCDIC value in columns 1 and 2, the ASCII
// value in 4 and 5 and the extension from 7 on. It applies when the output extension starts with
// asm, and is ignored for the default TXT. The text starts without a blank line, so printhelp
// writes one before it.
constexpr char tranhelp[] =
    "Translation help:\n"
    "\n"
    "The transmitted dataset is taken to be in EBCDIC. A default table\n"
    "translates EBCDIC to ASCII; the +map option displays it. If it does not\n"
    "suit, put your changes in the file PORLANX.MAP in the current directory.\n"
    "When that file is present its changes are applied before the +map option\n"
    "is processed, so +map shows the values the output files are written with.\n"
    "Ready map files for the common EBCDIC code pages (037, 1047, 500, 273,\n"
    "285, 297, 1140 to 1148) come with porlanx in its maps directory: copy the\n"
    "one for your code page to PORLANX.MAP (those in maps/latin1 also keep\n"
    "national letters as ISO-8859-1). Each line of the file must be formatted\n"
    "exactly as follows:\n"
    "\n"
    "First two characters:  EBCDIC character (example: C1 = EBCDIC A)\n"
    "Next character:        space\n"
    "Next two characters:   ASCII value (example: 41 = ASCII A)\n"
    "Next character:        end-of-line or space\n"
    "remaining characters:  conditional change extension (example: asm)\n"
    "\n"
    "When a change line carries an extension, the start of the output\n"
    "extension (given on the command line, or the default TXT) is compared\n"
    "with it, case-sensitively. When they are equal the change is applied to\n"
    "the table; otherwise the line is ignored. To use a code page's map file\n"
    "only for one extension, add a blank and the extension to each of its\n"
    "lines; one PORLANX.MAP can so hold the changes for several extensions.\n"
    "\n";

// The length in the example counts the four bytes of the RDW itself: 4 plus the 3 bytes of ABC
// gives x'0007'. A reader of such a file takes 4 off again to find the record's size.
constexpr char rdwhelp[] =
    "RDW help:\n"
    "\n"
    "RDW stands for Record Descriptor Word, a four-byte field in front of each\n"
    "record of an OS/390 RECFM V[B] (variable length record) file. porlanx can\n"
    "write RDWs in front of any type of output record: RECFM F (fixed),\n"
    "V (variable) or U (undefined).\n"
    "\n"
    "RECFM U PDSes often hold OS/390 load modules; -tran +rdw may be useful\n"
    "for load modules that are to be processed on the PC.\n"
    "\n"
    "The format of the RDW is:\n"
    "\n"
    "  +0 length=2:  'length' of the following record, plus 4\n"
    "  +2 length=2:  two bytes of hex zeroes\n"
    "  +4 length=n:  record, of 'length' minus 4\n"
    "\n"
    "Example: x'0007',x'0000',c'ABC'\n"
    "\n"
    "Since PC files know nothing of OS/390 blocking, no block descriptor words\n"
    "(BDWs) are written.\n"
    "\n";

// Unlike the other topic texts, this one begins with its own newline. Of the rule it states:
// 00010000 in the field is removed under -seq, while 0001000A stays in the record because one
// character is not a digit. The newlines at the end set the prompt well below the text.
constexpr char seqhelp[] =
    "\n"
    "Sequence field help:\n"
    "\n"
    "Sequence fields are taken to be columns 73 to 80 (counting from 1) for\n"
    "RECFM=F and columns 1 to 8 for RECFM=V. RECFM=U files are not expected\n"
    "to have sequence fields.\n"
    "\n"
    "For each record written while -seq is in effect, the sequence field is\n"
    "tested to be all numeric. If any character of it is not a digit, the\n"
    "record is taken to have no sequence field and the area is preserved: the\n"
    "option is ignored for that record. Under -tran the test looks at the\n"
    "untranslated bytes, so EBCDIC sequence numbers are kept.\n"
    "\n\n\n\n\n\n\n\n\n\n\n\n";

// Reached only through its own flag; the general help does not include it.
constexpr char bughelp[] =
    "Debugging options:\n"
    "\n"
    "The debugging options are a way to begin to understand the TRANSMIT\n"
    "wrapper data and the IEBCOPY unload data formats.\n"
    "\n"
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
    "\n"
    "\n";

// The long options, listed after the help screens by --help.
const char* const longhelp =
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
    "\n";

}  // namespace

// The tests stand side by side and are not alternatives, so several flags in one run give several
// screens. The general help flag also turns on the about, syntax and example screens, while the
// four topics answer only to their own flags. A flag counts as set only when it is '+'. General
// help alone stops at three prompts: after the general text, the syntax and the examples.
void printhelp(Run& r) {
  // The run's own output stream, which need not be stdout: the library, for one, points it at the
  // null device. New text belongs on this stream too, or it would escape such a redirection.
  FILE* o = r.out;
  // The about block below writes a newline as well in this case, so general help opens with two
  // empty lines and +about alone with one.
  if (r.opthelp == '+') fputs("\n", o);

  // r.version is looked at only inside this block, so it shows nothing unless the about flag is
  // set with it. It puts the bare name and version in place of the leading empty line; the notice
  // and the full version line follow either way.
  if (r.optabout == '+' || r.opthelp == '+') {
    // --version alone: the version first, for scripts that read it.
    if (r.version && r.opthelp != '+')
      fputs("porlanx " PORLANX_VERSION "\n", o);
    else
      fputs("\n", o);
    fputs(noticeline, o);
    fputs(versionline, o);
    // About by itself ends without a prompt: the general text and its halt() belong to general
    // help alone.
    if (r.opthelp == '+') {
      fputs(generalhelp, o);
      halt(r, prompt);
    }
  }

  // One test for both flags, so giving general help and syntax together still prints this screen
  // once.
  if (r.optsyntax == '+' || r.opthelp == '+') {
    fputs(syntaxscreen, o);
    halt(r, prompt);
  }

  // The syntax flag alone does not bring the examples; they come only with general help.
  if (r.opthelp == '+') {
    fputs("\n", o);
    fputs("Syntax examples and their results\n", o);
    fputs("---------------------------------\n", o);
    for (const Example& e : examples) {
      // This test must come before the two fputs calls, as fputs may not be given a null pointer.
      // Skipping the rest of the pass also keeps the prefix off the empty line.
      if (!e.text) {
        fputs("\n", o);
        continue;
      }
      // For example, the row {true, " ABC        Input file ABC.XMI\n"} prints "porlanx ABC
      // Input file ABC.XMI", and the row after it starts with seven blanks instead of the name.
      fputs(e.named ? program : notprogram, o);
      fputs(e.text, o);
    }
    fputs("\n\n\n\n", o);
    halt(r, prompt);
    // Comes after the last general help prompt and has none of its own, so without a topic flag it
    // is the last thing printed. Because of the enclosing test, helplong has no effect unless
    // general help is on.
    if (r.helplong) fputs(longhelp, o);
  }

  // This topic and those below do not test opthelp, so each appears only when asked for by name.
  // The newline is written here because the text has none at its start.
  if (r.opthelptran == '+') {
    fputs("\n", o);
    fputs(tranhelp, o);
    halt(r, prompt);
  }

  if (r.opthelprdw == '+') {
    fputs("\n", o);
    fputs(rdwhelp, o);
    halt(r, prompt);
  }

  // No newline is written first, as for the other topics, because seqhelp starts with one; another
  // here would leave two empty lines.
  if (r.opthelpseq == '+') {
    fputs(seqhelp, o);
    halt(r, prompt);
  }

  // The last screen: after its prompt control goes back to the caller, and ending the run is not
  // done here.
  if (r.opthelpbug == '+') {
    fputs("\n", o);
    fputs(bughelp, o);
    halt(r, prompt);
  }
}
