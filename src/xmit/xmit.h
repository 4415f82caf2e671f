// TRANSMIT input: reading the segments of the transmission file and joining
// data segments into the records of the IEBCOPY unload (data blocks).
#pragma once

struct Run;

// Segment flag bits.
constexpr int segfirst = 0x80;    // first segment of a record
constexpr int seglast = 0x40;     // last segment of a record
constexpr int segcontrol = 0x20;  // part of a control record

// The count field in front of every block of member data:
//   F(1) M(1) BB(2) CC(2) HH(2) R(1) KL(1) DL(2)
constexpr int countsize = 12;
constexpr int countkl = 9;
constexpr int countdl = 10;

// Reads the next segment into r.line (raw) and r.tranline (translated), sets
// seglen, segflag and pos (0). A trace switch not 0 prints the trace line; of
// exactly 1 also dumps the data.
void getseg(Run& r, int trace);

// getseg for a data segment inside a record (not its last, not empty, at
// most room bytes of data) that stands whole in the input buffer, with no
// trace on: its data goes straight to dst instead of r.line, which keeps the
// segment before. The copy is of a fixed segmax bytes, the data and what
// stands behind it, and dst must have room for them: returns segmax, the
// bytes of dst written. 0, with nothing read, for any other segment.
int getmidseg(Run& r, unsigned char* dst, int room);

// Joins the data segments of one unload record into r.block. fromcurrent
// non-zero: the record begins with the current segment; 0: with the next one.
// Stops early at a control segment or the end of the input (segflag then has
// X'20' set). Sets r.fatal on a wrong call or a record over the buffer size.
void getblock(Run& r, int fromcurrent);

// The data records that follow, as long as each is one segment (first and
// last) of exactly len data bytes that stands whole in the input buffer,
// and no trace is on: joined into r.block one after the other, as many as
// it holds, as if each had been read by getblock and handled before the
// next. The number joined (r.blocklen is that times len); 0, with nothing
// read, when the next record is not one of them.
long getrecords(Run& r, int len);

// The same records read where they stand, in the input buffer, as far as
// it holds them and at most most of them: the first one's data, len + 2
// bytes from one to the next, and *count of them (0 and null when the next
// record is not one of them). They are there until the input is read again.
const unsigned char* getrecrun(Run& r, int len, long most, long* count);

// The walk over the data records of one transmitted file, the first of
// which is in r.block: with first set, true when it holds something; then,
// after each record is handled, reads the next and is true while there is
// one. False at the control segment or the end of the input that ends the
// file (a record cut short by them is handled, over the bytes it gathered,
// as the last), and when a read fails (r.fatal set).
bool moredata(Run& r, bool first);
