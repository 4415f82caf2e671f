// Unloaded PDS structure: the IEBCOPY unload's attribute blocks, embedded
// messages, the directory table and the directory listing with ISPF
// statistics.
#pragma once

#include <cstdint>

struct Run;

// The directory entry:
//   name(8) TTR(3) C(1) user data(2 * (C & X'1F'))
// and the directory table's 20-byte entry:
//   name(8) TTR(3) the member file's state(1, kept by the member-file code)
//   ISPF current line count(4; its top bit: the entry is an alias), 0
//   without statistics
//   the statistics' MODIFIED date and time(4): the low 32 bits of the
//   seconds from 1901-12-14 00:00:00 to it, as if both were UTC, plus 1; 0
//   without them, when they are none, or outside 1901-12-14 to 2099-12-31.
//   Those years take 33 bits: the top one is the state byte's top bit, read
//   before the member's files are opened and take that byte (dirwhentop).
constexpr int dirttr = 8;
constexpr int dircountat = 12;
constexpr int dirwhenat = 16;
constexpr unsigned char diralias = 0x80;    // in the count's first byte
constexpr int dirwhentop = 11;              // the state byte
constexpr unsigned char dirwhenbit = 0x80;  // in it: the MODIFIED time's bit 32

// The form of the ISPF statistics the directory entry e carries: 30 (15
// halfwords of user data ending in two EBCDIC blanks), 40 (20 halfwords
// whose flags byte, the third, has X'20': the extended form, with 4-byte
// line counts), or 0 for none.
int ispfform(const unsigned char* e);

// Where an entry's line counts (current, initial, modified) begin in a form
// of the statistics, and how long each is.
int ispfcounts(int form);
int ispfcountlen(int form);

// The ISPF current line count of a table entry; 0 when it has none.
uint32_t dircount(const unsigned char* entry);

// A PDSE unload record after COPYR2 is one count field and its key and data:
//   type(1) zero(5) TTR(3) KL(1) DL(2)  key(KL)  data(DL)
// the TTR being the token of the member the record belongs to. The types,
// in the order they come: directory blocks, the directory's end; per member
// its data blocks, their end, its attribute record and that one's end; the
// dataset's attribute record; the end of the unload.
constexpr int pdsedirblock = 0x08;
constexpr int pdsedirend = 0x88;
constexpr int pdsedata = 0x00;
constexpr int pdsedataend = 0x80;
constexpr int pdsememattr = 0x04;
constexpr int pdsememattrend = 0x84;
constexpr int pdsedsattr = 0x02;
constexpr int pdseend = 0xC2;
constexpr int pdsettr = 6;

// Handles a run of data segments: an embedded message, or one IEBCOPY unload
// with its directory and members. 0 when the run goes on (a control segment
// is current or the input has ended), 1 with r.fatal set when it must stop.
int procdata(Run& r);

// A file whose INMR03 came and then no data: a sequential dataset is written
// as an empty file. Called before the next control record and at the end of
// the input. 0 when the run goes on, 1 with r.fatal set when it must stop.
int emptyfile(Run& r);

// Reads the directory records, the first of which is in r.block, into the
// directory table, lists them and sorts the table by TTR. 0 when done, 1 with
// r.fatal set on an invalid block or a failed allocation.
int procdir(Run& r);

// Grows the directory table to r.direntries entries; null with r.fatal set
// when the storage cannot be had.
unsigned char* diralloc(Run& r);

// Handles the directory block whose used-length halfword is at r.pos: mode 0
// counts its entries, 1 stores and lists them. 1 when the walk goes on, 0 at
// the end marker or an invalid block (r.fatal tells them apart).
int parsedirblk(Run& r, int mode);

// The length of the directory entry at r.pos, or 0 for the end marker.
int parsemem(Run& r);

// Stores the entry at r.pos in the table and lists it; its length, or 0 for
// the end marker.
int printdirmem(Run& r);

// Orders two table entries by TTR.
int cmpttr(const void* a, const void* b);

// Makes the next table entry the current member (dirpos, assocpos,
// membername).
void nextmem(Run& r);

// The two header lines of the directory listing, after an empty line.
void dirheader(Run& r);

// The two dates of a directory entry with ISPF statistics, in r.datestr.
char* ispfdate(Run& r, const unsigned char* entry);

// The same two dates, each " %.4d/%.2d/%.2d", written at p: the end of what
// was written.
char* putdates(char* p, const unsigned char* entry);

// The two packed digits of a byte as a number; a sign digit counts for none.
inline int unpack(int byte) {
  int h = (byte >> 4) & 15, l = byte & 15;
  return l > 9 ? h : 10 * h + l;
}

// Year and day of the year of a packed date 0CYYDDDF.
inline void unpackdate(const unsigned char* packed, int* year, int* day) {
  *year = 1900 + 100 * unpack(packed[0]) + unpack(packed[1]);
  *day = 10 * unpack(packed[2]) + unpack(packed[3]);
}

// The year is a leap year of the Gregorian calendar.
inline bool leapyear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Month and day of the month of a day of the year.
inline void juliangreg(int year, int dayofyear, int* month, int* day) {
  static constexpr signed char days[2][13] = {
      {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
      {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
  const int leap = leapyear(year);
  int m = 1;
  // Past the end of the year the month stays December.
  while (m < 12 && dayofyear > days[leap][m]) dayofyear -= days[leap][m++];
  *month = m;
  *day = dayofyear;
}

// A date and time of the ISPF statistics, when it is one.
struct Ispftime {
  int year, month, day, hour, minute, second;
};

// The packed date 0CYYDDDF at date, with the packed hour, minute and
// second bytes, into *t: false when it is none (a digit above 9, a day of 0
// or past its year's end, an hour above 23, a minute or second above 59).
bool ispftime(const unsigned char* date, int hour, int minute, int second, Ispftime* t);

// The MODIFIED date and time of a directory entry's statistics (the
// entry's own, or those its table entry keeps).
inline bool ispfmodified(const unsigned char* e, Ispftime* t) {
  return ispftime(e + 20, e[24], e[25], e[15], t);
}
// Keeps the MODIFIED date and time of the directory entry e's statistics
// in the table entry t, when it is one and falls in the years it can hold.
void dirsetmodified(unsigned char* t, const unsigned char* e);

// The MODIFIED date and time a table entry keeps, as ispfnaive gives it:
// false when it has none. Only until the entry's file state is set.
bool dirmodified(const unsigned char* entry, long long* naive);

// The entry of the table is an alias.
inline bool diraliasof(const unsigned char* entry) {
  return (entry[dircountat] & diralias) != 0;
}

// The MODIFIED date and time of a directory entry's statistics, as the
// seconds from 1970-01-01 they would be as UTC (found without the month and
// day): false when they are none, by the rules of ispftime.
bool ispfnaive(const unsigned char* e, long long* naive);

// The packed date 0CYYDDDF at p into t's year, month and day: false when it
// is none.
bool ispfday(const unsigned char* p, Ispftime* t);
