// The library: the engine's runs for a program's own use, behind the public
// header include/porlanx/porlanx.h.
//   walk.cc     what a run notes of each file's data walk (where each
//               member's data begins in the input, where the walk ends),
//               and a run that follows one member's data: the walks of
//               the files before it stepped over, the member's own begun
//               where it begins, the run ended once the member is whole
//   porlanx.cc  the public interface: open, the members' data, extract
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Run;

// Where a member's data begins in the input: the record in which it does
// (the offset of its first segment) and the offset in that record of the
// member's first count field (0 for a PDSE, whose records are one each).
struct Datastart {
  uint32_t ttr = 0;
  long long at = 0;
  long within = 0;
};

// One file of the transmission, by the order met: where its data walk
// ended (the segment after it; -1: at the end of the input, or a fatal
// error), and where each member's data began.
struct Filewalk {
  long long end = -1;
  std::vector<Datastart> starts;
  bool dirkept = false;          // its directory table, as the directory's walk left it
  std::string dir;
};

struct Libwalk {
  std::vector<Filewalk> files;   // noted by a run that notes
  // A run that follows one member's data (noted set: the notes of the run
  // that noted): the file (its index) and where the data begins; seq: the
  // file is a sequential dataset, followed from its start.
  const std::vector<Filewalk>* noted = nullptr;
  long long file = -1;
  bool seq = false;
  Datastart start;
  bool done = false;             // ... the member is whole,
  int form = 0;                  // written as r.memform says (extract/extract.h)
};

// At the start of a file's data walk, the header printed: in a run that
// notes, begins the file's notes (0). In a run that follows a member: a
// file before the member's is stepped over, the input read on from the
// segment that ended its walk (1: the walk is over); in the member's file
// the input is read from the record where the data begins, which is in
// r.block, the walk's state made that of the member's beginning, and
// *within is where in the record the walk starts (0). -1 with r.fatal set
// when the input holds no such place.
int walkfile(Run& r, long* within);

// At the end of a library's directory: a run that notes keeps the table.
void walkdirend(Run& r);

// Where a library's directory begins: in a run that follows a member, the
// table the run that noted kept is taken in place of the directory's
// records, which are not read (true; r.fatal set when storage fails).
bool walkdir(Run& r);

// At the end of a file's data walk: notes where it ended.
void walkend(Run& r);

// The member of TTR ttr begins at the count field at within of the record
// in r.block: noted.
void walknote(Run& r, uint32_t ttr, long within);

// A member is whole, written as form says: in a run that follows one, it
// is that one, and the run ends (true, r.fatal set).
bool walkdone(Run& r, int form);
