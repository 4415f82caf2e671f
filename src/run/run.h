// Run control: the program's entry, the option table and command line, the
// loop over the transmission's records, the control records and their text
// units, and the end-of-run report.
#pragma once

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
};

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

// True when a help screen was asked for.
bool helpwanted(const Run& r);

// Prints "Option error" for arg and the help asked for before it; r.fatal
// is set.
void optionerror(Run& r, const char* arg);

// Gives the run to the options of the run from: their flags, values and
// modes, the console streams and the build-time switches.
void copyoptions(Run& to, const Run& from);

// Checks the input name's and the extension's lengths and opens the input
// name (null: the default; "-": the console's input stream). brief leaves
// out the syntax screen and its prompt after an input that cannot be
// opened. 0 when it is open; else 1 with r.fatal set and the error printed.
int openrun(Run& r, const char* name, bool brief);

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
