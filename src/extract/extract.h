// Member extraction: cutting member data into records, editing and writing
// them, one output file per member, and the written-files table.
//   writemem.cc  the member data walk of a PDS unload: count fields, blocks
//                cut into records by the record format
//   pdsemem.cc   the member data walk of a PDSE unload: records tied to
//                their members by TTR
//   makerec.cc   editing and writing one record (translation, sequence
//                field, trailing blanks, RDW, line end)
//   seqfile.cc   the file of a sequential dataset: one record per data
//                record of the transmission
//   memfile.cc   the member files, aliases, the written-files table
//   select.cc    the members --member chooses, and the patterns that
//                matched none
#pragma once

#include <cstdint>

struct Run;

// How a member is written, decided on its first record (r.memform): as text
// lines, or, when the member is itself a transmission (and under +tran), as
// the bytes of its records just as they stand, with nothing between them.
constexpr int memtext = 1;
constexpr int memxmit = 2;
constexpr int membytes = 3;  // a program object: its pages as they stand
constexpr int memraw = 4;    // --raw: its records' bytes, V records with their RDWs

// The member is written as the bytes of its records (a transmission, a
// program object, --raw).
inline bool asbytes(int memform) { return memform >= memxmit; }

// The directory table entry's spare byte 11: the state of the entry's file,
// 0 until its member's data comes; till then its top bit is the MODIFIED
// time's (unload/unload.h), which the member's files read when they open.
constexpr int dirstate = 11;

// Under -write nothing is written: the run ends after the listing, with
// status 0 (r.fatal and r.listonly set). True when it does.
bool writenothing(Run& r);

// Walks the member data records that follow the directory up to the next
// control segment or the end of the input, and writes the member files. 0
// when done; 1 with r.fatal set when the run must stop.
int writemem(Run& r);

// The same for the records of a PDSE unload, which name the member each
// belongs to by its TTR: each member's data goes to the files of the
// directory entries with that TTR, in the order the data comes.
int writepdse(Run& r);

// Cuts the data of one block, r.block[start, end), into records by the
// dataset's record format and writes them to the current member's files;
// cut says the input's end cut the data short at end, so that a last F
// record shorter than LRECL is written as far as it came. 0, or 1 with
// r.fatal set.
int blockrecords(Run& r, long start, long end, bool cut = false);

// For fixed-length records: 0 when the LRECL is one a record can have (1
// to 65535); else "Fatal error; LRECL %ld is not valid for fixed-length
// records", 1 with r.fatal set. blockrecords checks it at a block that
// holds data.
int fixedlrecl(Run& r);

// The bytes of a block of len bytes that count as the dataset's data read:
// all of them, but for a variable-length block's BDW.
long long blockbytes(const Run& r, long len);

// In native mode the records of RECFM U (unless --text) are written as
// their bytes, as --raw writes them: load modules.
bool nativebytes(const Run& r);

// -r unpacks nested transmissions to this many levels below the input.
constexpr int maxnest = 8;

// The current member's kind as its data is written: "transmission" when
// its first record begins like one (whatever the options), "bytes" when
// it is written as its records' bytes (a program object, RECFM U in native
// mode, --raw), else "text".
const char* memberkind(const Run& r);

// Decides how the current member is written (r.memform), unless it is
// decided, from its first record, have bytes at data.
void formof(Run& r, const unsigned char* data, long have);

// In native mode, before the current member's files are made: decides how
// it is written from the first record of the block data r.block[start,
// end), by the record format, when it holds one.
void firstform(Run& r, long start, long end);

// Native mode, at the end of the run, before the table goes: r.lostcount,
// the number of the selected members without a whole file (no file, cut
// short, not written whole, removed by a fatal error), and r.lostnames,
// the names the listing shows of the first ten of them in the
// transmission's order, a sequential dataset by its name.
void lostmembers(Run& r);

// The extension of the dataset's member files, when none is given: in
// native mode "bin" for the members written as their bytes (RECFM U unless
// --text, program objects), else "txt".
void datasetext(Run& r);

// One record of len bytes at data (of which have are there; the rest is
// zero) of the current member. Counted for the member only when one of its
// files is open. The member's first record decides how all of its records
// are written; under --raw a variable-length record's RDW, rdw, goes in
// front of it. 0, or 1 with r.fatal set.
int memrecord(Run& r, const unsigned char* data, long have, long len,
              const unsigned char* rdw = nullptr);

// Writes the sequential dataset whose first data record is current as one
// file, named after the dataset: each data record of the transmission is one
// of its records. 0 when done; 1 with r.fatal set when the run must stop.
int writeseq(Run& r);

// The offset in r.dir of the first entry of the current unload with the
// TTR, or -1. The table is sorted by TTR from r.dirbase on.
long findttr(const Run& r, uint32_t ttr);

// Member files get the MODIFIED times of their statistics: files are
// written, and neither -m, --test, -O nor the library's data runs say
// otherwise.
bool timeswanted(const Run& r);

// Builds the index of the --member patterns (r.selpats, r.selof,
// r.selnames, r.selwild) from r.patterns, once they are all given.
void selectindex(Run& r);

// True when the member name, 8 bytes of EBCDIC as the directory holds it,
// is to be written: --member gave no pattern, or one that matches it (in
// upper case, without its trailing blanks; * and ? match as in a shell).
// mark notes the patterns that match.
bool wanted(Run& r, const unsigned char* name, bool mark);

// Prints "Warning - no member matches" for each pattern that matched no
// name, once per pattern as given, in the order given; any makes the run
// end with status 1.
void unmatched(Run& r);

// Opens the files of the member whose entries begin at dir offset off.
void startmem(Run& r, long off);

// A fatal error in the middle of a member: its file, if one is being
// written, is closed and removed, and the file it replaced put back.
void memdiscard(Run& r);

// Adds a line to the end-of-run warnings and makes the run end with status
// 1.
void endwarning(Run& r, const char* text);

// Gathers and writes one record: data null starts a record; data with
// length > 0 appends; data not null with length 0 edits and writes it (a
// member written as a transmission has its records only listed here) and
// returns its byte count. 1 with r.fatal set when storage fails.
long makerec(Run& r, const unsigned char* data, long length);

// Edits and writes count whole records of len bytes (len >= 0) that stand
// one after the other at src in the block buffer (whose guard may be read
// behind them), or stride bytes apart (in the input buffer, whose guard
// may be read too), straight into the open member file's buffer: the same
// bytes as gathering each with makerec. Their byte count; 1 with r.fatal
// set when storage fails.
long putrecs(Run& r, const unsigned char* src, long count, long len, long stride = -1);

// Writes the len bytes at src into the open member file's buffer as they
// stand. Returns len.
long putraw(Run& r, const unsigned char* src, long len);

// Opens the files of the current member (the entries at r.assocpos sharing
// its TTR).
void openout(Run& r);

// Writes the buffered records of the member file out; outclose then closes
// it, and no member file is open. The first write or close that fails is
// reported ("Error writing") and kept in r.outerr: nothing more is written
// to that file. timed: the file takes the member's time (memwhen) as it
// closes.
void outflush(Run& r);
void outclose(Run& r, bool timed = false);

// Waits for the member file's writes under way, reporting a failure as
// outflush does; outlast then writes the rest of the buffer.
void outsettle(Run& r);
void outlast(Run& r);

// With flag non-zero prints the table header first. Finishes the current
// member, if any: closes its files, prints its rows with their record-count
// checks and opens the next member's files. 1 when the user answered x at a
// record-count prompt (r.fatal set), else 0.
int closeout(Run& r, int flag);

// Finishes the current member, if any, at the end of the member data, as
// closeout does, but opens no further member's file. 1 when the user
// answered x at a record-count prompt (r.fatal set), else 0.
int endmem(Run& r);
