// The run state: everything one run of porlanx owns, in one object, grouped by
// the subsystem that owns each field, and the few helpers every subsystem
// shares (getvbin, strxset, halt, the input byte reader; common.cc), the
// fixed-width fields (format.cc), the platform's file system (fsys.cc,
// fsys_win.cc) and the background writer of member files (bgwrite.cc).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "translate/translate.h"

// Sizes of the run's buffers.
constexpr int segmax = 256;          // one segment's data: at most 253 bytes
constexpr int blockmax = 65536;      // the largest unload record accepted
constexpr int blockguard = 1024;     // zero bytes behind the block buffer
constexpr int ctlmax = 65536;        // the largest control record kept
constexpr int inbufsize = 1 << 18;   // input stream buffer
constexpr int fnsize = 260;          // file names: 259 characters and a zero
constexpr int extsize = 40;          // output extension: 39 characters and a zero
constexpr int direntsize = 20;       // one entry of the directory table
constexpr long outbufsize = 1 << 17; // a member file's output buffer
constexpr int outbufcount = 4;       // ... of which one is filled while the others are written

// What the INMR02 records of one file of the transmission (those with its
// file number) say of it; the first value of each key counts.
struct Filegroup {
  char dsn[80] = {};
  bool hasdsn = false;
  long dsorg = -1;           // INMDSORG
  int recfm = -1;            // the DCB RECFM bits: the first byte of INMRECFM
  long lrecl = -1;
  long blksize = -1;
  bool utility = false;      // INMUTILN names a utility
  bool iebcopy = false;      // ... and IEBCOPY among them: the file is an unload
  bool term = false;         // INMTERM: the file is a message
};

// A --member pattern as the index keeps it: in upper case, once however
// often it was given.
struct Pattern {
  std::string text;
  bool matched = false;  // an entry's name has matched it
};


// A stretch of the report stream, by offsets, that the scan of a scratch
// report (--quiet, --json, --to-stdout) reads apart from its neighbours: the
// input's own text (a message, a listing line, a +list record), whose lines
// are never taken for the program's, or a row whose check is no success,
// which is sent as an error line.
struct Textspan {
  long long begin = 0, end = 0;
  bool send = false;
  bool dump = false;         // a dump a + option asked for: in native mode on standard output
};

// The facts of a JSON document (run/run.h), gathered while the run goes.
struct Facts;

// The identity of a file: device and inode, or volume serial number and
// file index.
struct Fileid {
  unsigned long long dev = 0, ino = 0;
  auto operator<=>(const Fileid&) const = default;
};

// The files a run has made, in little room a file: the file index (inode)
// of each made on the device of the first, sorted, and those made since
// the last sort; any made on another device apart.
// The thread that writes a member file's full output buffers while the
// run fills the next (common/bgwrite.cc).
struct Bgwriter;

// The thread that reads a large input file ahead while the run edits what
// came before (common/bgwrite.cc).
struct Bgreader;

// What the library notes of a run's data walks, and what a run of its
// for one member's data follows (lib/lib.h).
struct Libwalk;

struct Madeids {
  unsigned long long dev = 0;
  bool any = false;
  std::vector<unsigned long long> sorted, recent;
  std::set<Fileid> elsewhere;
};

// Notes the file id as made by the run; true when it was.
void addmade(Madeids& m, const Fileid& id);
bool wasmade(const Madeids& m, const Fileid& id);

// The mode a command takes when neither --classic nor --native is given:
// native (true) off Windows, classic on Windows (common/fsys.cc,
// common/fsys_win.cc).
bool fsnativedefault();

// True where the platform's text files end their lines in LF alone (off
// Windows), and where it reads file names as UTF-8 (off Windows: Windows
// reads the bytes of a name in its ANSI code page).
bool fslfnative();
bool fsutf8names();

// A file of a run written whole that holds a transmission, to unpack
// under -r: its name in the run's folder, under --test the bytes it would
// hold, and the facts of its member in the run's JSON document (the file
// of the document and the member's place; -1: the sequential dataset's;
// file -1: no document).
struct Nestfile {
  std::string file;
  std::string data;
  long long factfile = -1, factmember = -1;
};

// The member file being written, and the one replaced, as a run holds them
// for an interrupt (common/fsys.cc, common/fsys_win.cc): a new one for each
// run; the runs of one command share the first's.
struct Pending;
std::shared_ptr<Pending> fspending();

struct Run {
  // ---- run control (run/) ----
  char opttran = '+';
  char optseq = '-';
  char optrdw = '-';
  char optabout = '-';
  char opthelp = '-';
  char optsyntax = '-';
  char optdirhex = '-';
  char opthelptran = '-';
  char opthelprdw = '-';
  char opthelpseq = '-';
  char opthelpbug = '-';
  char optlist = '-';
  char optdumpdir = '-';
  char optgetseg = '-';
  char optsnapseg = '-';
  char optgetblock = '-';
  char optsnapblock = '-';
  char optsnaphalt = '-';
  char optblock1 = '-';
  char optblock2 = '-';
  char opttrimblank = '+';
  char optdir = '+';
  char optxmisum = '+';
  char optdsattr = '+';
  char opthalt = '+';
  char optwrite = '+';
  char optmap = '-';
  char cmdseq = '-';         // optseq as the command line gave it (a RECFM U dataset sets optseq)
  bool native = fsnativedefault();  // the native mode (--native) rather than the classic
                             // console's (--classic): the defaults of the text, name, prompt
                             // and diagnostic options
  int fatal = 0;             // set to 1 once; every caller unwinds to main
  int failed = 0;            // set to 1 once a member file could not be opened or written
                             // whole, or the input ends inside a record: the run goes on,
                             // and ends with status 1
  bool raw = false;          // --raw: members written as their records' bytes
  bool keep = false;         // -k, --keep: an existing file is never replaced
  bool skipold = false;      // -n, --skip-old-files: a member whose file exists is not written,
                             // the file left as it is (not under --to-stdout)
  bool text = false;         // --text: RECFM U members written as text in native mode too
  bool version = false;      // --version: the version line first
  bool lf = false;           // --lf: records end in LF instead of CR LF
  bool utf8 = false;         // --utf8: translated text written as UTF-8 (the table's bytes as
                             // ISO 8859-1)
  bool utf8names = false;    // ... and in native mode the file names and the report's text of
                             // the transmission too (where the platform reads names as UTF-8)
  char cmdeol = 0;           // the line end the command line chose last: 'l' (--lf), 'c'
                             // (--crlf); 0: the mode's (moderesolve sets lf)
  char cmdcharset = 0;       // ... and its character set: 'u' (--utf8), 'l' (--latin1)
  int codepage = 0;          // --codepage=CP: the run's table is that code page's; 0: none
  bool upper = false;        // --upper: file names keep the members' case, the extension upper
  bool touch = false;        // -m, --touch: files keep the time they were written
  std::string envoptions;    // PORLANX_OPTIONS (main): words taken before the arguments
  bool helpnow = false;      // --help, -h, -?, --version: the screens without prompts, status 0
  bool helplong = false;     // --help, -h, -?: the long options listed after the help screens
  bool listonly = false;     // -write stopped the run after the listing: status 0
  std::string outdir;        // -C, --directory: the folder member files go to; "": the current
  long long folder = -1;     // that folder, held open (fsholddir): a descriptor, or on Windows
                             // a handle; -1: none
  std::vector<std::string> patterns;  // --member: the names to write; none: every member
  long long unselected = 0;  // directory entries left out by --member
  // ... indexed (extract/select.cc): the patterns that can match a name, each once;
  std::vector<Pattern> selpats;
  std::vector<size_t> selof;  // ... the place there of each one given; SIZE_MAX: none
  std::unordered_map<std::string, size_t> selnames;  // ... by their text
  std::unordered_multimap<std::string, size_t> selwild;  // ... those with * or ? by their
                                                         // head and tail
  FILE* fin = nullptr;       // the transmission file
  char FNin[fnsize] = "OS390.XMI";
  char outext[extsize] = "TXT";
  bool extset = false;       // an output extension was given (--ext, or the second operand): ext
  std::string ext;

  // ---- scripts and batches (run/) ----
  bool quiet = false;        // -q, --quiet: no report; its error lines on standard error
  bool json = false;         // --json: a JSON document of the run; on standard output in place
  std::string jsonfile;      // of the report, or with --json=FILE in that file beside it
  bool test = false;         // -t, --test: every member file goes to the null device
  bool tostdout = false;     // -O, --to-stdout: the members' data go to standard output
  int dataerrno = 0;         // ... writing it failed: the reason; nothing more is written, and
                             // the run ends there
  bool nofolder = false;     // --test: the output folder does not exist; nothing is in it
  bool finconsole = false;   // the input is the console's input stream ("-"): it is not closed
  bool scan = false;         // r.out is a scratch stream, read back when the run ends: spans kept
  bool reported = false;     // the end-of-run report was printed
  std::vector<Textspan> spans;  // ... its stretches read apart, in the order printed
  Facts* facts = nullptr;    // --json: the document's facts, gathered as the run goes; null: none
  FILE* console = nullptr;   // under a scratch report, the console's own standard output
  bool stdoutnone = false;   // standard output was not open when the program started (its
                             // descriptor is on the null device for the report alone)
  std::set<Fileid> inputids;  // the command's inputs that exist, by identity: no member file
                              // of any of its runs takes one's place
  bool docset = false;       // --json=FILE: its document is being written beside FILE, so that
                             // no member file takes FILE's place:
  std::string docbase;       // ... FILE's name without its folder,
  Fileid docdir;             // ... the identity of its folder,
  bool docfold = false;      // ... which finds names without regard to case,
  Fileid docid;              // ... and the identity of the file the document goes to meanwhile
  int docsame = -1;          // the member files' folder is FILE's folder: 1, 0 when not; -1 while
                             // not yet looked at
  bool relay = false;        // native mode's report: the scratch relayed, its error and warning
                             // lines to standard error (run/batch.cc)
  long long relayed = 0;     // ... the bytes of it relayed so far
  bool relaydamaged = false;  // ... a line of it said the input is damaged
  std::string typed;         // ... the input's name as typed, in front of those lines
  bool recursive = false;    // -r, --recursive: each file written whole that holds a
                             // transmission is unpacked after the run, into a folder beside it
  int nestdepth = 0;         // ... the run's level: 0 the command's input, 1 to 8 nested
  std::string nestrel;       // ... the run's folder relative to the output folder, "" or
                             // ending in "/"
  std::string nestpath;      // ... a nested run: its input's path, or under --test
  const std::string* nestdata = nullptr;  // ... the bytes the run above would have written
  std::string* nestdoc = nullptr;  // ... and where its JSON document goes: its member's facts
  std::vector<Nestfile> nested;  // the files of the run to unpack, in the order of their rows
  std::vector<std::string> deepnames;  // ... and those too deep to be, by relative path
  std::string xmibytes;      // -r -t: the current member's bytes when it is a transmission

  // ---- control records (run/) ----
  char dsn[80] = {};
  long lrecl = 0;            // INMLRECL, then the LRECL of COPYR1
  int msgfile = 0;           // the next file is a message (INMTERM)
  char fromnode[9] = {};
  char fromuser[9] = {};
  char tonode[9] = {};
  char touser[9] = {};
  char fromtime[20] = {};
  long long numfiles = 0;
  unsigned char ctlrec[ctlmax] = {};   // the joined control record, raw
  unsigned char tranctl[ctlmax] = {};  // the same, translated
  int ctllen = 0;
  bool segpending = false;   // the current segment was read ahead and is still to be handled
  std::map<long long, Filegroup> groups;  // by file number
  long long ctlfile = -1;    // the file number of the INMR02 being walked; -1 in other records
  long long inmr03s = 0;     // INMR03 records met: the k-th opens file k
  long long filenow = 0;     // the file whose data comes (its group applied); 0: none yet
  bool filepending = false;  // its INMR03 came and no data yet
  bool msgfirst = false;     // the first INMR02's first segment says the first file is a message

  // ---- segment reader (xmit/) ----
  unsigned char line[segmax] = {};
  unsigned char tranline[segmax] = {};
  int tranlen = 0;           // bytes of tranline that may be non-zero
  long long segsread = 0;    // segments read so far
  int seglen = 0;
  int segflag = 0;           // -1 once the input has ended
  long long segbytesread = 0;
  unsigned char inbufarr[inbufsize + 8] = {};  // buffered input stream of fin, and a guard
                                               // that may be read behind its bytes
  unsigned char* inbuf = inbufarr;  // where the input's buffered bytes are: inbufarr, or a
                                    // buffer of the background reader
  Bgreader* rd = nullptr;    // the background reader of a large input file, once started
  bool rdtried = false;      // ... whether it may be is decided
  int inpos = 0;
  int inlen = 0;
  bool ineof = false;        // a read has met the end of the input
  bool instream = false;     // the input is read as a stream: standard input ("-"), or a file
                             // that cannot seek; each read takes what has come, and the input
                             // is read to the end of the 80-byte card that INMR06 ends in
  bool streamend = false;    // ... and a read of the stream has met its end
  std::string* ahead = nullptr;  // a "-" input: the bytes the "-" input before it read beyond
                                 // its transmission, taken before standard input is read; what
                                 // this run reads and does not take is left there (cleanup)
  int inerr = 0;             // a read of the input failed: the error number, not yet reported
  bool inrecord = false;     // the last segment read is not the last of its record
  bool incut = false;        // the input ends inside a record
  bool incomplete = false;   // the input ends before INMR06

  // ---- data block assembly (xmit/) ----
  unsigned char* block = nullptr;  // blockmax bytes and the zeroed guard
  int blocklen = 0;
  int blockdirty = 0;        // bytes of block that may be non-zero
  int pos = 0;
  int maxpos = 0;
  int blocktrailer = 0;
  int datablock = 0;

  // ---- dataset attributes (unload/) ----
  int dsorg = 0;
  int blksize = 0;
  int recfm = 0;
  int unsupported = 0;
  int vbfile = 0;
  int pdse = 0;              // the unload is of a PDSE: 1 of data members, 2 of program objects

  // ---- directory table and listing (unload/) ----
  unsigned char* dir = nullptr;
  long dirlen = 0;           // bytes in the table, 16 per entry
  long dircap = 0;           // bytes allocated for the table
  long dirbase = 0;          // offset of the current unload's first entry
  long direntries = 0;
  long dirpos = 0;
  unsigned char lastmem[8] = {};
  char membername[8] = {};
  long assocpos = 0;
  char datestr[80] = {};

  // ---- member records and files (extract/) ----
  unsigned char* rec = nullptr;  // the record buffer
  long reccap = 0;
  long recpos = 0;
  long reclen = 0;           // length of the record in progress
  long long membyteswritten = 0;
  long long memrecswritten = 0;
  long long databytesread = 0;
  long long databyteswritten = 0;
  long long datarecswritten = 0;
  int outfd = -1;            // the file the current member's records go to; -1: none
  int outerr = 0;            // writing outfd failed: the error number; nothing more is written
  char FNout[fnsize] = {};
  long outdirpos = 0;        // the entry whose file outfd is
  Fileid outid;              // ... and that file's identity
  bool memcurrent = false;   // a member is current (its files were opened)
  bool memtimed = false;     // its files take the time memwhen (seconds since the epoch)
  long long memwhen = 0;
  long groupend = 0;         // end of the current member's entries in dir
  unsigned char outbufs[outbufcount][outbufsize];  // records not yet written to outfd: one
                                         // being filled, the others written in the background
                                         // (never read before it is written: not cleared)
  unsigned char* outbuf = outbufs[0];  // the one being filled
  long outlen = 0;           // bytes in outbuf
  Bgwriter* bg = nullptr;    // the background writer, once started
  unsigned char copybuf[1 << 16];  // copying a member to its aliases' files (not cleared)
  long long fileswritten = 0;
  long long warncounts = 0;
  std::set<std::string> made;  // under --test, which makes no file: the names it would make
  Madeids madeids;           // the member files this run has made, once known (idsknown): until
                             // a name is found taken, or a member has several names, they are
                             // not looked up
  bool idsknown = false;
  std::vector<std::pair<long, std::string>> seqfiles;  // the sequential datasets' files made:
                                                       // their table entries and names
  std::set<std::string> entries;  // the member files' folder's entry names, as the folder holds
                                  // them; read when first needed
  bool entriesread = false;  // ... and they have been read
  std::shared_ptr<Pending> pend = fspending();  // its member file being written (fscreate)
  int asidesnone = -1;       // the folder held no name of a file set aside when first looked
                             // at for files an interrupted run left (1), or may have (0); -1:
                             // not yet looked at
  long long startsec = 0;    // when the run began, in seconds since the epoch
  std::set<Fileid> groupids;   // the files made for the current member
  std::unordered_map<std::string, long> groupnames;  // the current member's names: the entry
                                                     // whose file each one is
  std::unordered_map<long, long> shareof;  // an entry whose name is another's: that one
  bool mempending = false;   // a member is next whose data has not begun: no file yet
  bool straydata = false;    // data has come since the directory's entries were used up
  long long beyond = 0;      // member data runs beyond the directory's entries
  int memform = 0;           // how the current member is written: 0 before its first record
  bool memisxmit = false;    // ... its first record begins like a transmission, whatever the
                             // form: its kind
  long long xmitfiles = 0;   // member files written that hold transmissions
  std::vector<std::string> xminames;  // ... in native mode their names, in the order written
  std::set<long> xmientries;  // native mode: the table entries whose files are named .xmi, their
                              // member being a transmission
  bool loadastext = false;   // members of a RECFM U library were written as text
  bool loadasbytes = false;  // ... or, in native mode, as their bytes
  long long fileskept = 0;   // members whose files were there and kept (-n)
  long long openfails = 0;   // member files refused or not opened, or not written whole
  std::vector<long> lost;    // native mode: entries whose files are not whole (cut short, not
                             // opened or written, removed by a fatal error), as met
  std::vector<long> dirbases;  // native mode: where each unload's entries begin in the table
  std::map<long, std::string> seqdsns;  // native mode: each sequential dataset's entry and name
  long long lostcount = 0;   // ... the members without a whole file (cleanup),
  std::vector<std::string> lostnames;  // ... the names the listing shows of the first ten of
                             // them, in the transmission's order
  uint32_t memttr = 0;       // a PDSE's current member: the TTR of its data
  bool memleftout = false;   // --member leaves out all the current member's names: its data is
                             // only counted
  std::set<uint32_t> strayttrs;       // a PDSE's TTRs whose data belongs to no member, reported
  std::array<bool, 256> typeseen{};   // unknown PDSE record types, reported
  std::vector<std::string> endwarnings;  // warnings for the end-of-run report, in the order met
  std::vector<std::string> countwarnings;  // ... of PDSE records that do not match their count
                                           // fields, after those
  std::set<uint32_t> damagedttrs;     // the TTRs of those, reported
  bool cutrec = false;       // the record being written is cut short: no sequence field is removed
  bool memcut = false;       // the current member's data ends where the input was cut
  bool rdwlong = false;      // a record of the current member's file was longer than an RDW can
                             // count: its RDW is X'FFFF0000'
  long seqentry = -1;        // the directory table entry of the sequential dataset being written
  char seqname[80] = {};     // ... and the name its file is made from

  // ---- translation (translate/) ----
  std::array<unsigned char, 256> trantab = deftrantab();
  int transpecial = -1;      // the table gives X'00' or X'0A' for some code; -1: not yet known
  int tranhigh = -1;         // ... a byte above X'7F' for some code; -1: not yet known
  int trandigits = -2;       // X'F0': the only codes giving digits are X'F0' to X'F9'; -1: not
                             // only those; -2: not yet known
  uint16_t tranpairs[65536];  // two codes as one number: their translations (makepairs; not
                              // cleared)
  bool pairsready = false;   // tranpairs is made from trantab
  std::array<unsigned char, 256> datatab{};  // the table member records are translated
                             // through when it differs from trantab (euro set)
  int euro = -1;             // --utf8 with a euro code page: the byte datatab gives its euro
                             // sign, written as U+20AC; -1: none (datatab unused)

  // ---- diagnostics (diag/): build-time switches no option changes ----
  int showsnapaddr = 1;
  int snapcr = 0;
  int snapshorthdr = 0;
  int snapassumeascii = 0;
  int ctlsnap = 0;
  int getsegstats = 0;
  int prtoutrec = 0;
  int dbugshowopen = 0;
  int dbugshowclose = 0;
  int dbugnolink = 0;        // aliases are copies, as on a folder that makes no hard links
  int dbugplain = 0;         // member data is read and written by the plain paths alone: no
                             // background writer, no records read in runs
  void (*dbugmeanwhile)(const char* name) = nullptr;  // tests: called after an existing member
                             // file is looked at and before it is set aside, as another program
                             // could change it then

  // ---- the library (lib/) ----
  // The input when the library reads it, not r.fin: at most n bytes at
  // offset at into buf; the number read, 0 at the end, -1 on an error
  // (errno). insize: its size, -1 when unknown.
  long (*readin)(void* ctx, unsigned char* buf, size_t n, long long at) = nullptr;
  void* readctx = nullptr;
  long long insize = -1;
  long long inread = 0;      // bytes of the input read into the buffer so far (r.fin or readin)
  long long segat = 0;       // where in the input the segment current begins
  long long blockat = 0;     // ... and the record in r.block
  long long filesmet = 0;    // files of the transmission met (messages too)
  std::string* sink = nullptr;  // the current member's data goes here, not to a file
  Libwalk* walk = nullptr;   // the data walks noted, or the one member's followed; null: none
  std::string mapname = "PORLANX.MAP";  // the map file; "": none
  const std::string* maptext = nullptr;  // ... or its text

  // ---- console ----
  char outstreambuf[1 << 16];  // the report stream's buffer when it is no terminal (main)
  FILE* out = stdout;        // report, help, traces and dumps
  FILE* snap = nullptr;      // snap dumps; null: out
  FILE* err = stderr;        // the press-enter prompt
  FILE* in = stdin;          // answers to the prompt
  bool inisdata = false;     // r.in is the input itself: no answer is read from it
  int outerrno = 0;          // the reason a flush of r.out failed first; 0: none yet
  bool outreported = false;  // writing r.out failed and has been reported
};

// The unsigned big-endian number in the n bytes at data; 0 for n <= 0. Over
// more than 4 bytes the low-order 32 bits are kept.
uint32_t getvbin(const unsigned char* data, long n);

// Clears all size bytes of field, then copies at most size - 1 of the first n
// bytes of data into it, so that the field ends in a zero byte.
void strxset(char* field, int size, const unsigned char* data, long n);

// The press-enter prompt on r.err, answered from r.in. Prints message and a
// line end, or the default prompt when message is null. Returns 1 when the
// answer begins with a lower-case x, else 0; at once 0 under -halt, and
// when r.in is the input itself.
int halt(Run& r, const char* message);

// Any member-file write still under way in the background is finished, and
// its failure reported, so that a fatal error is printed after it
// (extract/memfile.cc).
void memsettle(Run& r);

// The days from 1970-01-01 to a date of the Gregorian calendar (month 1 to
// 12), and the date of such a day.
long long civildays(long long year, int month, int day);
void civildate(long long days, int* year, int* month, int* day);

// Writes the n bytes of the transmission's own text at text (a dataset
// name, a message line, a listing line) to f as the report shows them:
// under r.utf8names each byte above X'7F' as the UTF-8 of its ISO 8859-1
// character, else as they are. The number of bytes written.
size_t puttranstext(const Run& r, FILE* f, const void* text, size_t n);
inline size_t puttranstext(const Run& r, FILE* f, const char* text) {
  return puttranstext(r, f, text, strlen(text));
}
// Under r.relay, the report's whole lines printed since the last call are
// shown: each error and warning line on r.err, standard output flushed
// before it; the others on standard output (run/batch.cc). Before a prompt,
// and once the run is over.
void relayreport(Run& r);

// Flushes r.out, keeping in r.outerrno the reason of the first flush that
// fails.
void flushout(Run& r);

// ---- fixed-width fields (common/format.cc) ----
// Each writes at p and returns the end of what it wrote.

// v with at least digits decimal digits, zeros in front ("%.*llu").
char* putdec(char* p, unsigned long long v, int digits);
// v in decimal, right-aligned in width characters ("%*llu").
char* putright(char* p, unsigned long long v, int width);
// The low 4 * digits bits of v as exactly digits hexadecimal digits, upper
// or lower case ("%.*lX", "%.*lx" for a v of at most that many digits).
char* puthex(char* p, unsigned long v, int digits, bool upper);
// The n characters of text, left-aligned in width characters ("%-*.*s").
char* putleft(char* p, const char* text, size_t n, int width);

// The offset in r.out where a stretch of the input's own text (or a row)
// begins, when r.scan is set (else -1); spanend notes the stretch from there
// to the stream's offset now, send as Textspan has it; spanlen notes the n
// bytes from start that the caller has just written there (no second look
// at the offset: a listing of many thousand rows asks once a row).
long long spanstart(Run& r);
void spanend(Run& r, long long start, bool send, bool dump = false);
void spanlen(Run& r, long long start, size_t n, bool send);

// ---- the platform's file system (common/fsys.cc, common/fsys_win.cc) ----

// Sets the process's signal dispositions for the run, first thing: a write
// beyond the file-size limit, or into a pipe that no one reads any more,
// fails with its error (EFBIG, EPIPE), which the run reports and goes on
// after, instead of ending the process. (Windows has no such signals.)
void fssignals();

// Ends the process at once, as SIGPIPE ends it by default (a pipe whose
// reader has gone: status 141 in the shell). On Windows, which has no such
// signal, it returns.
void fspipeend();

// Gives the stream f, before its first use, the n bytes at buf as its
// buffer when it is no terminal (a file or a pipe): the report of a library
// of many thousand members goes out in few writes.
void fsreportbuffer(FILE* f, char* buf, size_t n);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on the
// null device (0 for reading, 1 and 2 for writing), so that no file the run
// opens takes one of them. Called first thing, before any stream is used.
// The descriptors it opened: bit 1 << fd each.
int fsstdopen();

// Opens the file name for binary reading; a directory counts as a file that
// cannot be opened. nullptr when it cannot be opened, with errno the
// system's reason (EISDIR for a directory).
FILE* fsopeninput(const char* name);

// True when something is at the name (a file, a folder, a link, whether it
// can be opened or not), without following a final link.
bool fsexists(const char* name);

// The bytes from the position of the input stream f to the end of its file
// (the file's size less the position), when f is open on a regular file;
// -1 when it is not (a pipe, a device, a stream of no file). (A run whose
// input is read ahead asks fsbgrest instead.)
long long fsinputrest(FILE* f);

// Opens the map file name for binary reading, without ever blocking (a FIFO
// is not waited for). nullptr when it cannot, with *err: 0 when there is no
// file of that name, -1 when there is one but it is not a regular file (a
// directory, FIFO, device or socket), else the system's error number (as
// EACCES). Not nullptr: *err is 0.
FILE* fsopenmap(const char* name, int* err);

// True when the streams a and b are open on the same file, pipe or device
// (the input is standard input itself). False when either has no
// descriptor.
bool fssamefile(FILE* a, FILE* b);

// Creates the folder path and its parents when missing: 0, or the system's
// error number (ENOTDIR when it or a parent exists as something other than
// a folder).
int fsmakedir(const char* path);

// True when name, as typed, is a regular file (or a link to one); and when
// it is a folder (or a link to one).
bool fsisfile(const char* name);
bool fsisdir(const char* name);

// The identity of what name, as typed, is (a link followed): false when
// nothing is there, or a folder.
bool fsfileidof(const char* name, Fileid* id);

// Makes a new file beside the file name, in its folder under a hidden name
// of its own, for a document that is to take name's place once whole (the
// JSON report): its stream, with *tmp its path, *id its identity, *dir the
// identity of the folder and *fold set when the folder finds names without
// regard to case; nullptr with errno when none can be made there. Until
// fsdocdone an interrupt removes it. The file's mode is the one name has,
// or a new file's. A name that is there as no regular file (a link, a
// device, a FIFO; on Windows a device name) is opened for writing as it is
// instead, *tmp then empty.
FILE* fsdocbegin(Run& r, const char* name, std::string* tmp, Fileid* id, Fileid* dir, bool* fold);

// Closes f, the stream of fsdocbegin, and renames its file tmp (when not
// empty) to name, in place of whatever file has that name: 0, or the
// system's error number (the file tmp is then removed).
int fsdocdone(Run& r, FILE* f, const std::string& tmp, const char* name);

// The identity of the member files' folder as the run holds it (the current
// directory when none is held): false when it cannot be had.
bool fsfolderid(const Run& r, Fileid* id);

// The last part of the path name, without its folders (on Windows also
// without a drive).
const char* fsbasename(const char* name);

// As fsmakedir, but nothing is made: 0 when the folder path is there and
// may be used, ENOENT when it or a parent is missing, else the reason it
// cannot be used.
int fsfinddir(const char* path);

// Makes the folder name in the folder r holds (when make is set; *made then
// tells whether it was made or was there already) and holds it for sub, as
// fsholddir holds a folder, never through a link; sub.outdir names its path.
// 0, or the system's error number (ENOENT without make when there is none).
int fsholdsub(const Run& r, const char* name, bool make, bool* made, Run& sub);

// Removes the folder name from the folder r holds, when it is empty.
void fsremovesub(const Run& r, const char* name);

// A descriptor open for writing on the null device; -1 with errno.
int fsnullfd();

// A stream that discards what it is given; nullptr when none can be had.
FILE* fsnullstream();

// A new empty file for reading and writing in binary, removed when it is
// closed (the scratch report); nullptr with errno when none can be made.
FILE* fsscratch();

// The descriptor of the stream f, flushed, in binary mode (Windows), for
// data written straight to it.
int fsdatafd(FILE* f);

// The input stream f (standard input) in binary mode, for reading a
// transmission from it.
FILE* fsbinaryin(FILE* f);

// True when arg asks for help in the platform's own way (/? on Windows).
bool fshelparg(const char* arg);

// What the member file name in the member files' folder is now (fsprobe),
// and why one cannot be made (fscreate): nothing there; a regular file that
// may be replaced; something else (a directory, symbolic link, FIFO,
// device, socket); the input file; the file standard output or standard
// error writes to. A positive value is the system's error number.
constexpr int fsnone = 0;
constexpr int fsregular = -1;
constexpr int fsother = -2;
constexpr int fsinput = -3;
constexpr int fsconsole = -4;
// A regular file that the folder finds under the name though no entry of
// the folder has that very name: another entry's, as a folder that
// compares names without regard to case finds it. It is never replaced.
constexpr int fsalias = -5;
// The file at the name is no longer the one looked at: another program
// made another file of the name meanwhile.
constexpr int fsmeanwhile = -6;

// What is at the member file name, without following a link; *id is set to
// the identity of what is there.
int fsprobe(Run& r, const char* name, Fileid* id);


// Holds the member files' folder (r.outdir, else the current directory)
// open for the rest of the run, in r.folder: every member file is made,
// probed, replaced and removed in the folder opened here, even once its
// name names another folder (renamed, or replaced by a link). On Windows the
// folder cannot be renamed or removed while it is held. 0, or the system's
// error number. fsreleasedir lets it go.
int fsholddir(Run& r);
void fsreleasedir(Run& r);

// Creates the member file name in the held folder as a new, empty regular
// file open for reading and writing, never through a link, never blocking,
// and never in place of anything: its descriptor, with *id its identity
// (when id is not null); -1
// with *why the system's error number (EEXIST when the name is taken, or on
// Windows is one the folder cannot hold as it stands: fsprobe then says
// what is there). When old is set, the regular file of that identity that
// has the name is first moved aside to a hidden name of the folder, so
// that its other names (hard links) keep their content; it is removed once
// the new file is whole (fswritten) and put back when the new file is
// removed (fsdiscard, fsfailed, an interrupt) or cannot be made. While it
// is aside the run holds a lock on it (flock; on Windows a handle that
// others cannot share for deletion), so that fsleftover tells it from a
// file an interrupted run left. A file of another identity there by then,
// or one another run is setting aside, is left alone: -1 with *why
// fsmeanwhile. The new file
// is the one being written: an interrupt removes it until fswritten, and
// from just before it is there until that is noted, an interrupt waits.
int fscreate(Run& r, const char* name, const Fileid* old, Fileid* id, int* why);

// The identity of the file open on fd: false when it cannot be had.
bool fsfileid(int fd, Fileid* id);

// Makes name in the held folder another name (a hard link) of the file
// target there, old as for fscreate: 0, or the system's error number
// (EEXIST when the name is taken; any other when the file system makes no
// such link here). A link is whole at once.
int fslink(Run& r, const char* target, const char* name, const Fileid* old);

// The seconds since the epoch, *secs, of a date and time read as local
// time, given as the seconds from 1970-01-01 it would be as UTC; false when
// the platform cannot tell them.
bool fslocalsecs(long long naive, long long* secs);

// Sets the modification time of the member file open as fd to when, in
// seconds since the epoch, and its access time too: 0, or the system's
// error number.
int fssettimefd(int fd, long long when);

// The file fscreate made last is whole (or has failed and keeps what it
// holds): the file it replaced goes, and an interrupt no longer removes
// it.
void fswritten(Run& r);

// The file fscreate made last, closed by now, is removed, and the file it
// replaced put back (a fatal error in the middle of a member).
void fsdiscard(Run& r);

// The file fscreate made last, closed by now, could not be written whole:
// when it replaced a file, it is removed and that file put back, as
// fsdiscard does; a new file stays as far as it was written.
void fsfailed(Run& r);

// The hidden names a replaced file of name is set aside under (fscreate:
// .NAME.porlanx-old, then .NAME.porlanx-old2, -old3, ...) are looked at in
// turn from the one numbered *k, up to the first that nothing has, for a
// file an interrupted run left there: a regular file whose lock no run
// holds. fsnone when there is none (more); else *k is its number and
// *hidden its name, and the value is fsregular when it took name's place
// (nothing had name, nor did taken: it was renamed back to name; under
// restore false it would be, and nothing is changed) or fsother when name
// is taken (the file stays as it is). A folder that held no hidden name of
// that form (.NAME.porlanx-old, -old2, ...) when first looked at holds no
// such file: nothing more is looked at in it.
int fsleftover(Run& r, const char* name, int* k, bool restore, bool taken, std::string* hidden);

// Makes SIGINT, SIGTERM and SIGHUP (Ctrl-C and Ctrl-Break on Windows)
// remove the member file being written, if any, and put back the file it
// replaced, before they end the process as they would have: those of r
// (and of the runs that share its state), the one run the process's
// handler looks at. A library's runs install nothing.
void fsinterrupts(Run& r);

// Makes a member file name one the platform can hold as an ordinary file of
// a folder (on Windows a trailing dot or blank becomes _, and a device name
// gets _ in front); name has room for one more character.
void fsfixname(char* name);

// The key under which the member file name is kept in Run::made: names that
// are one file on the platform have the same key (Windows compares names
// without regard to case).
std::string fsnamekey(const char* name);

// Writes n bytes to fd: 0 when all are written, else the system's error
// number.
int fswrite(int fd, const void* data, size_t n);

// Reads at most n bytes of fd at offset at, leaving the file position as it
// is: the number read, 0 at the end, -1 on an error (errno then holds the
// system's error number).
long fsreadat(int fd, void* buf, size_t n, long long at);

// Reads at most n bytes of the input stream f's file, pipe or device, past
// its stream buffer, in one read that returns what has come (at least one
// byte, unless at the end): the number read, 0 at the end, -1 on an error
// (errno).
long fsreadsome(FILE* f, void* buf, size_t n);

// Closes fd: 0, or the system's error number.
int fsclose(int fd);

// ---- the background writer (common/bgwrite.cc) ----

// True when the platform writes in the background (it has threads).
bool fsbghas();

// Hands the n bytes at data over to the run's background writer (started on
// first use), to be written to fd after those handed over before; data
// stays as it is until fsbgfree says it is free. Once a write fails,
// nothing more is written to its file.
void fsbgwrite(Run& r, int fd, const void* data, size_t n);

// Closes the member file open as fd, every write of which was handed over,
// with its modification and access time set to when (fssettimefd; a time
// that cannot be set leaves it as it is): 0, or the system's error number
// of the close. Where the writer has a thread, the time is set there, after
// the writes handed over before.
int fsbgclose(Run& r, int fd, long long when);

// Waits until no write of data is under way or to come: 0, or the system's
// error number of a write that has failed since the last fsbgwait.
int fsbgfree(Run& r, const void* data);

// Waits until every write handed over is done: 0, or the system's error
// number of the first that failed since the last fsbgwait.
int fsbgwait(Run& r);

// Ends the background writer (cleanup).
void fsbgend(Run& r);

// Starts reading the input ahead on a thread of its own, where the build
// has threads and r.fin is a regular file of more than 8 MB not yet read
// from: true when it does. Then fsbgnext hands the buffers over in turn:
// r.inbuf, r.inlen and r.inpos (0) say the next one; with keep, the bytes
// of the current one from r.inpos on come first in it. The number of new
// bytes; 0 at the end of the input, or when a read failed (r.inerr then
// holds its reason, for refill to report). fsbgrest gives the bytes of
// the file behind the buffer handed over; fsbgreadend ends the reader.
bool fsbgreadstart(Run& r);
long fsbgnext(Run& r, bool keep);
long long fsbgrest(const Run& r);
void fsbgreadend(Run& r);

// Refills the input buffer from r.fin and returns its first byte, or -1
// (setting r.ineof) at the end of the input. A read that fails ends the
// input too, once the bytes read before it have been taken: it prints
// "Fatal error reading" with the reason and sets r.fatal.
int refill(Run& r);

// Moves what is left of the input buffer to its front and reads more of
// the input behind it: the bytes added; 0 at the end of the input or once
// a read has failed (the failure is reported when the bytes before it have
// been taken, as refill reports it).
long topup(Run& r);

// The next byte of the input, or -1 (setting r.ineof) at its end or after a
// read error (r.fatal set).
inline int getbyte(Run& r) {
  if (r.inpos < r.inlen) return r.inbuf[r.inpos++];
  return refill(r);
}
