// Run control: the program's entry, the option table and command line, the
// loop over the transmission's records, the control records and their text
// units, and the end-of-run report.
#pragma once

struct Run;

// One whole run of porlanx on argv, in the current directory, with the
// console streams of r. Returns the exit status: 0, 1 or 4.
int mainrun(Run& r, int argc, char** argv);

// Reads the transmission open on r.fin from its first segment to its end
// and ends the run (cleanup and the report). Returns the exit status.
int readxmi(Run& r);

// Checks that the report stream r.out was written whole: flushes it (and
// closes it when close is set) and looks at its error indicator. When
// writing it failed, prints "porlanx: error writing standard output" with
// the reason on r.err, once per run, and returns 1; else status.
int outcheck(Run& r, int status, bool close);

// Sets the option flags, opens the input, takes the output extension and
// applies the map file. 0 when the run goes on; otherwise non-zero with
// r.fatal set (help shown, option error, input not opened, bad map file).
int cmdline(Run& r, int argc, char** argv);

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
