// Run control: the program's entry, the option table and command line, the
// loop over the transmission's records, the control records and their text
// units, the end-of-run report, the command's several inputs and modes, and
// the JSON document of a run (--json): the facts the engine notes as the run
// goes, only when a document is asked for, and the document written from
// them once the run has ended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct Run;

// One whole command of porlanx on argv, in the current directory, with the
// console streams of r: its options parsed once, then each input read by a
// run of its own, in order (one input: in r itself). Returns the exit
// status, the highest of the inputs': 0, 1 or 4.
int mainrun(Run& r, int argc, char** argv);

// The command line beside its options: the input names as typed, in order
// (none: the default OS390.XMI), and the first argument in error.
struct Command {
  std::vector<const char*> inputs;
  const char* bad = nullptr;
  bool haltgiven = false;    // +halt or -halt was given
  int envwords = 0;          // argv[1] to argv[envwords] are the words of PORLANX_OPTIONS
  bool badenv = false;       // bad is one of them
  const char* folder = nullptr;  // native mode: the second of two operands, a folder
};

// The words of r.envoptions (split at blanks) between argv[0] and argv[1],
// in words, which keeps the strings; c.envwords says how many there are.
std::vector<char*> withenvoptions(const Run& r, int argc, char** argv, std::vector<std::string>& words,
                                  Command& c);

// Reads the transmission open on r.fin from its first segment to its end
// and ends the run (cleanup and the report). Returns the exit status.
int readxmi(Run& r);

// Checks that the report stream r.out was written whole: flushes it (and
// closes it when close is set) and looks at its error indicator. When
// writing it failed, prints "porlanx: error writing standard output" with
// the reason on r.err, once per run, and returns 1; else status.
int outcheck(Run& r, int status, bool close);

// Sets the option flags of r from the whole command line (options may
// stand anywhere; "--" ends them; a lone "-" is standard input) and fills c
// with the inputs, the second of two operands being the output extension
// unless --ext is given or it names a regular file. Prints nothing: an
// argument in error is left in c.bad, the flags as the arguments before it
// set them. 0, or 1 when an argument is in error.
int parseargs(Run& r, int argc, char** argv, Command& c);

// Gives the run the defaults of its mode (r.native) where no option chose
// otherwise, whatever the order of the options: the line end (--lf,
// --crlf), the character set of the text, the names and the report
// (--utf8, --latin1), and no prompt in native mode unless halt was given
// (+halt or -halt). parseargs calls it once the command line and
// PORLANX_OPTIONS are parsed; a run given its options otherwise calls it
// before it reads.
void moderesolve(Run& r, bool haltgiven);

// True when a help screen was asked for.
bool helpwanted(const Run& r);

// Prints "Option error" for arg (one of the words of PORLANX_OPTIONS when
// env is set) and the help asked for before it; r.fatal is set.
void optionerror(Run& r, const char* arg, bool env);

// Gives the run to the options of the run from: their flags, values and
// modes, the console streams and the build-time switches.
void copyoptions(Run& to, const Run& from);

// Checks the input name's and the extension's lengths and opens the input
// name (null: the default; "-": the console's input stream). brief leaves
// out the syntax screen and its prompt after an input that cannot be
// opened. 0 when it is open; else 1 with r.fatal set and the error printed.
int openrun(Run& r, const char* name, bool brief);

// Makes the extension given (--ext, the second operand) the run's, after
// checking its length. 0, or 1 with r.fatal set and the error printed.
int extrun(Run& r);

// One run of the library on the input it reads (r.readin), its options
// set: the output folder held (unless r.nofolder), the map applied, the
// input read, the report on a scratch stream (standard error's lines too),
// read back as --json reads it into the report's warning and error lines
// (errors also the lines of the program's name); report, when not null,
// takes the whole text. Returns the exit status.
int librun(Run& r, std::vector<std::string>& warnings, std::vector<std::string>& errors,
           std::string* report);

// Applies the map file (and shows the table under +map). 0, or 1 with
// r.fatal set.
int maprun(Run& r);

// Ends the run that stops here with status: cleanup and the report, then
// the exit status.
int endrun(Run& r, int status);

// 1 when arg is a sign followed by exactly keyword, after storing the sign
// in *flag; else 0 with the flag untouched.
int parseopt(const char* arg, const char* keyword, char* flag);

// The i-th keyword of the option table (0 to 26), or nullptr past its end;
// and the i-th option's flag in r ('+' or '-'), '\0' past the end.
const char* optkeyword(int i);
char optvalue(const Run& r, int i);

// Closes the input and any member file, frees the buffers and, unless
// r.fatal is set, prints the end-of-run report.
void cleanup(Run& r);

// Handles the control record whose first segment is current: joins its
// segments, prints the transmission summary at the first INMR02 and walks the
// text units. Returns the record number (the character after "INMR0"), or 0
// when the record has no such name.
int proccontrol(Run& r);

// Makes file the one whose data comes next: its INMR02 group's dataset name
// becomes the run's, and a message is announced when the group says so.
void applyfile(Run& r, long long file);

// Gives the transmission summary fields their defaults.
void ctldefaults(Run& r);

// ---- the JSON document (run/json.cc) ----

// One directory entry of a library, in the order of the listing, and its
// row when one was printed.
struct Memberfacts {
  std::string name;        // as the listing shows it, without trailing blanks
  uint32_t ttr = 0;
  bool alias = false;      // X'80' of the entry's C byte
  bool stats = false;      // ISPF statistics, in either form:
  std::string version;     // "VV.MM"
  std::string created;     // "YYYY-MM-DD"; "" when the date is none
  std::string modified;    // "YYYY-MM-DDTHH:MM:SS"; "" when the date or time is none
  uint32_t lines = 0, initial = 0, changed = 0;
  std::string user;
  bool selected = true;    // --member chose it
  bool row = false;        // its row was printed:
  std::string file;
  bool fileutf8 = false;   // ... in UTF-8 already (native mode), not ISO 8859-1
  long long bytes = 0, records = 0;
  const char* check = nullptr;
  const char* kind = nullptr;  // "text", "bytes" or "transmission", as it was written; null: its
                               // data was not read (no row)
  bool nestable = false;   // -r: it is a transmission, and gets "unpacked":
  bool unpacked = false;   // ... a nested run's document,
  std::string doc;         // ... this one (without its line end); else null
};

enum Filekind { kmessage, klibrary, ksequential, kunsupported };

// One file of the transmission, in order.
struct Filefacts {
  Filekind kind = kmessage;
  std::string text;        // a message's lines, each ended by a line end
  std::string dataset, format, dsorg, recfm;
  long lrecl = 0, blksize = 0;
  std::vector<Memberfacts> members;
  std::multimap<std::string, size_t> awaiting;  // members by name and TTR, until their rows
  bool listed = false;     // an unload that is not supported: its directory's members, which
                           // the listing shows, are kept all the same (they get no row)
  Memberfacts seq;         // a sequential dataset's row
};

struct Facts {
  bool summary = false;    // the transmission summary's fields, taken at the first INMR02
  std::string fromuser, fromnode, touser, tonode, fromtime;
  std::vector<Filefacts> files;
};

// The checks a row, or a member without one, gives in the document.
constexpr const char* checkok = "ok";
constexpr const char* checknostats = "no statistics";
constexpr const char* checkcount = "wrong count";
constexpr const char* checkopen = "open error";
constexpr const char* checkwrite = "write error";
constexpr const char* checkcut = "cut short";
constexpr const char* checkrdw = "record too long";
constexpr const char* checkunsupported = "not supported";  // a member of such a dataset: no row
constexpr const char* checkkept = "kept";

// Takes the summary's fields as they are now, the first time only.
void notesummary(Run& r);

// Appends text to o as the document writes a string: as UTF-8 from ISO
// 8859-1, unless keep is set and it is UTF-8 already (a report line).
void jsonstring(std::string& o, const std::string& text, bool keep);

// A new file of the transmission, of kind, with the dataset's attributes
// as the run holds them (org and fmt the texts of its DSORG and RECFM);
// listed: an unload that is not supported, whose directory is listed.
void notefile(Run& r, Filekind kind, const char* org, const char* fmt, bool listed = false);

// A line of the message being printed, n bytes at text.
void noteline(Run& r, const unsigned char* text, size_t n);

// The directory entry e as the listing lists it: its name and (with ISPF
// statistics) user id as shown; selected when --member chose it.
void noteentry(Run& r, const unsigned char* e, const char* name, const char* user, bool selected);

// The row of the table entry at off of r.dir: its file name, bytes,
// records and check, and the current member's kind. Returns the member's
// place in the last file's members, -1 for a sequential dataset's row, -2
// when there is no document or no such entry.
long long noterow(Run& r, long off, const char* file, long long bytes, long long records,
                  const char* check);

// The document of the run r, as writedoc writes it, without its line end.
std::string docof(Run& r, const char* input, int status, const std::vector<std::string>& warnings,
                  const std::vector<std::string>& errors);

// The facts of the member noted at place (as noterow returns it) of the
// file fi of the document, or null.
Memberfacts* factsat(Run& r, long long fi, long long place);

// Writes the document of the run r on input (the name as typed) ended with
// status, its "warnings" and "errors" the report's lines given, on one line
// to f.
void writedoc(FILE* f, Run& r, const char* input, int status, const std::vector<std::string>& warnings,
              const std::vector<std::string>& errors);
