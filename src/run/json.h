// The JSON document of a run (--json): the facts the engine notes as the run
// goes, only when a document is asked for, and the document written from
// them once the run has ended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct Run;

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
  long long bytes = 0, records = 0;
  const char* check = nullptr;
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

// Takes the summary's fields as they are now, the first time only.
void notesummary(Run& r);

// A new file of the transmission, of kind, with the dataset's attributes
// as the run holds them (org and fmt the texts of its DSORG and RECFM).
void notefile(Run& r, Filekind kind, const char* org, const char* fmt);

// A line of the message being printed, n bytes at text.
void noteline(Run& r, const unsigned char* text, size_t n);

// The directory entry e as the listing lists it: its name and (with ISPF
// statistics) user id as shown; selected when --member chose it.
void noteentry(Run& r, const unsigned char* e, const char* name, const char* user, bool selected);

// The row of the table entry at off of r.dir: its file name, bytes,
// records and check.
void noterow(Run& r, long off, const char* file, long long bytes, long long records,
             const char* check);

// Writes the document of the run r on input (the name as typed) ended with
// status, its "warnings" and "errors" the report's lines given, on one line
// to f.
void writedoc(FILE* f, Run& r, const char* input, int status, const std::vector<std::string>& warnings,
              const std::vector<std::string>& errors);
