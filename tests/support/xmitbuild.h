// Test fixture builder: writes whole TSO TRANSMIT files byte for byte, from the
// segments and their flags, the control records INMR01 to INMR06 with their text
// units, down to the IEBCOPY unload of a PDS (COPYR1, COPYR2, directory records,
// member data blocks behind their count fields). All numbers are big-endian.
// Bytes are raw std::string; text is given in ASCII and written in EBCDIC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xb {

using Bytes = std::string;

// ---------------------------------------------------------------- basics

// ASCII text to EBCDIC (code page 037): letters, digits, blank and the
// punctuation . < ( + | & ! $ * ) ; - / , % _ > ? : # @ ' = " [ ] { } \ ~ ^.
// Any other character aborts the test with a message.
Bytes ebc(std::string_view ascii);

// Each line through ebc: a member's records.
std::vector<Bytes> ebcs(const std::vector<std::string>& lines);

// ebc(ascii) padded with EBCDIC blanks (X'40') to n bytes, or cut to n.
Bytes ebcpad(std::string_view ascii, size_t n);

// v as an n-byte big-endian number (n 1 to 8); aborts when v does not fit.
Bytes be(uint64_t v, int n);

// Damage: the first n bytes of b (all of b when it is shorter).
Bytes cut(Bytes b, size_t n);

// Damage: b with byte n set to v (n must lie inside b).
Bytes setbyte(Bytes b, size_t n, uint8_t v);

// ---------------------------------------------------------------- text units

// Text unit keys.
constexpr uint16_t INMDDNAM = 0x0001;  // DD name
constexpr uint16_t INMDSNAM = 0x0002;  // dataset name, one value per qualifier
constexpr uint16_t INMMEMBR = 0x0003;  // member names
constexpr uint16_t INMSECND = 0x000B;  // secondary space
constexpr uint16_t INMDIR   = 0x000C;  // directory blocks
constexpr uint16_t INMEXPDT = 0x0022;  // expiration date
constexpr uint16_t INMTERM  = 0x0028;  // the file is a message; count 0, no values
constexpr uint16_t INMBLKSZ = 0x0030;  // block size
constexpr uint16_t INMDSORG = 0x003C;  // dataset organisation
constexpr uint16_t INMLRECL = 0x0042;  // record length
constexpr uint16_t INMRECFM = 0x0049;  // record format
constexpr uint16_t INMTNODE = 0x1001;  // target node
constexpr uint16_t INMTUID  = 0x1002;  // target user id
constexpr uint16_t INMFNODE = 0x1011;  // origin node
constexpr uint16_t INMFUID  = 0x1012;  // origin user id
constexpr uint16_t INMLREF  = 0x1020;  // last reference date
constexpr uint16_t INMLCHG  = 0x1021;  // last change date
constexpr uint16_t INMCREAT = 0x1022;  // creation date
constexpr uint16_t INMFVERS = 0x1023;  // origin version
constexpr uint16_t INMFTIME = 0x1024;  // origin time stamp yyyymmddhhmmss...
constexpr uint16_t INMTTIME = 0x1025;  // destination time stamp
constexpr uint16_t INMFACK  = 0x1026;  // acknowledgement request
constexpr uint16_t INMERRCD = 0x1027;  // receive error code
constexpr uint16_t INMUTILN = 0x1028;  // utility program name
constexpr uint16_t INMUSERP = 0x1029;  // user parameter
constexpr uint16_t INMRECCT = 0x102A;  // record count
constexpr uint16_t INMSIZE  = 0x102C;  // file size in bytes
constexpr uint16_t INMNUMF  = 0x102F;  // number of files
constexpr uint16_t INMTYPE  = 0x8012;  // dataset type

// A text unit: key, and its values. When raw is set, textunit() writes raw
// as it stands instead (a count or a length that lies, a unit cut short).
struct Unit {
  uint16_t key = 0;
  std::vector<Bytes> values = {};
  std::optional<Bytes> raw = {};
};

// A unit with one value: the ASCII text in EBCDIC.
Unit chars(uint16_t key, std::string_view ascii);
// A unit with one value: value as an nbytes big-endian number.
Unit num(uint16_t key, uint64_t value, int nbytes);
// INMDSNAM with one EBCDIC value per qualifier ("SYS1.USER.MACLIB": 3 values).
Unit dsnam(std::string_view dsn);
// A unit with the given raw values.
Unit unit(uint16_t key, std::vector<Bytes> values);
// A unit written as the given bytes, as they stand.
Unit rawunit(Bytes bytes);

// The unit's bytes: key(2) count(2), then per value length(2) and value.
Bytes textunit(const Unit& u);

// A control record: "INMR0n" in EBCDIC, for INMR02 the file number (4 bytes),
// then the units one after the other.
Bytes inmr(int n, const std::vector<Unit>& units, uint32_t filenum = 1);

// ---------------------------------------------------------------- segments

// Segment: length(1) = data bytes + 2, flag(1), data (0 to 253 bytes).
constexpr uint8_t SEGFIRST = 0x80;  // first segment of a record
constexpr uint8_t SEGLAST  = 0x40;  // last segment of a record
constexpr uint8_t SEGCTL   = 0x20;  // segment of a control record
constexpr int SEGMAX = 253;         // most data bytes in one segment

// Writes records as segments into bytes. A record is cut into segments of
// segsize data bytes (the last one shorter); a record of 0 bytes is one
// segment of length byte 2. Control segments carry X'20', plus X'80' on the
// first and X'40' on the last segment of the record; data segments X'80' and
// X'40' alone. A size of -1 takes the writer's segsize.
struct Xmit {
  Bytes bytes;
  int segsize = SEGMAX;

  // One control record.
  void control(const Bytes& rec, int size = -1);
  // One data record.
  void data(const Bytes& rec, int size = -1);
  // One control record cut at chosen sizes: segment i takes sizes[i] bytes,
  // the last size repeating.
  void control(const Bytes& rec, const std::vector<int>& sizes);
  // One data record cut at chosen sizes, as for control.
  void data(const Bytes& rec, const std::vector<int>& sizes);
  // One segment as given: any length byte (0 to 255), any flag, any data.
  void segment(int lengthbyte, int flag, const Bytes& data);
  // Bytes appended as they stand.
  void raw(const Bytes& b);
};

// ---------------------------------------------------------------- unload

// COPYR1 identifier: unload indicators X'00' and the IEBCOPY id X'CA6D0F'.
// X'01CA6D0F' and X'11CA6D0F' mark PDSE unloads.
inline const Bytes EYECATCHER("\x00\xCA\x6D\x0F", 4);
inline const Bytes PDSEDATA("\x01\xCA\x6D\x0F", 4);      // a PDSE of data members
inline const Bytes PDSEPROGRAMS("\x11\xCA\x6D\x0F", 4);  // a PDSE of program objects

// COPYR1, 56 bytes:
//   0 eyecatcher(4)  4 DSORG(2)  6 BLKSIZE(2)  8 LRECL(2)  10 RECFM(1)
//   11 KEYLEN(1) 0   12 OPTCD(1) 0   13 SMS flags(1) 0
//   14 block size of the unload file(2) 3120
//   16 device type of the source volume(20): UCB type X'3030200F' (3390),
//      largest block 32760, 3340 cylinders, 15 tracks per cylinder, track
//      length 58786, overhead 0, X'22500000'
//   36 number of header records(2) 2   38 reserved(18) zeros
Bytes copyr1(int dsorg, int recfm, int lrecl, int blksize,
             const Bytes& eyecatcher = EYECATCHER);

// COPYR2, 276 bytes: the tail of the source DEB (16 bytes: number of extents
// 1, then X'FF000000 8F000000 00000000'), 16 extents of 16 bytes each (UCB
// address(4), BB(2), start CC(2) HH(2), end CC(2) HH(2), tracks(2); the first
// one from cylinder cyl, head 0, over tracks tracks, the others zero), then 4
// zero bytes.
Bytes copyr2(uint16_t cyl = 0x20, uint16_t tracks = 15);

// Count field, 12 bytes: F(1) M(1) BB(2) CC(2) HH(2) R(1) KL(1) DL(2).
constexpr int COUNTLEN = 12;
struct Count {
  uint8_t f = 0;    // flag byte
  uint8_t m = 0;    // extent number
  uint16_t bb = 0;  // bin
  uint16_t cc = 0;  // cylinder
  uint16_t hh = 0;  // head
  uint8_t r = 0;    // record on the track
  uint8_t kl = 0;   // key length
  uint16_t dl = 0;  // data length
};
Bytes countfield(const Count& c);
// The same, positionally.
Bytes countfield(int kl, int dl, uint8_t f = 0, uint8_t m = 0, uint16_t bb = 0,
                 uint16_t cc = 0, uint16_t hh = 0, uint8_t r = 0);

// End of a member: a count field with KL and DL zero. All zero by default;
// real unloads carry the CC HH R of the position where it stands.
Bytes eom(uint16_t cc = 0, uint16_t hh = 0, uint8_t r = 0);

// A member data block: countfield(KL 0, DL = data size, CC HH R) + data.
// Keep CC or HH non-zero so it never begins like a directory record.
Bytes datablock(const Bytes& data, uint16_t cc = 0x20, uint16_t hh = 0, uint8_t r = 1);

// ---------------------------------------------------------------- ISPF

// ISPF statistics, the 30 bytes of user data of a directory entry:
//   0 version(1) 1 modification level(1) 2 flags(1) 3 seconds(1), packed
//   4 created(4) 8 last changed(4), packed 0CYYDDDF
//   12 hour(1) 13 minute(1), packed   14 current lines(2) 16 initial lines(2)
//   18 modified lines(2)   20 user id(8), EBCDIC blank-padded   28 X'4040'
// or their extended form, 40 bytes, X'20' in the flags: bytes 0 to 27 the
// same, their 2-byte line counts at most 65535, then
//   28 current lines(4) 32 initial lines(4) 36 modified lines(4)
// cur -1: the member's record count (0 in ispfdata); init -1: the same as cur.
struct Ispf {
  int ver = 1, mod = 0;
  int unused = 0;                // bytes 2 and 3 as a halfword (the flags and seconds)
  int cyear = 2023, cday = 45;   // created
  int myear = 2023, mday = 45;   // last changed
  int hh = 0x14, mm = 0x30;      // packed: X'14' X'30' is 14:30
  long cur = -1, init = -1, modl = 0;
  std::string user = "USER";
  bool blanks = true;            // bytes 28-29 X'4040'; false: X'0000' (the 30-byte form)
  bool extended = false;         // the 40-byte form
};
constexpr int ISPFLEN = 30;
constexpr int ISPFEXTLEN = 40;

// Packed date 0CYYDDDF: century digit C (0 for 19xx, 1 for 20xx), year in
// the century YY, day of the year DDD (0 to 999), sign F.
Bytes packdate(int year, int day);

// The 30 bytes of the statistics.
Bytes ispfdata(const Ispf& s);

// ---------------------------------------------------------------- directory

// Directory entry: name(8) EBCDIC blank-padded, TTR(3), C(1), user data.
// C = (alias ? X'80' : 0) | halfwords of user data; cbyte >= 0 replaces it.
struct Entry {
  std::string name = {};
  uint32_t ttr = 0;
  Bytes userdata = {};
  bool alias = false;
  int cbyte = -1;
};
constexpr int DIRBLKLEN = 256;              // a directory block
constexpr int DIRUNITLEN = COUNTLEN + 8 + DIRBLKLEN;  // count, key, block: 276

Bytes direntry(const Entry& e);

// The end marker entry: name X'FF'*8, TTR 0, C 0.
Bytes endentry();

// Directory block, 256 bytes: used length(2) = 2 + bytes of the entries
// (usedlen >= 0 replaces it), the entries, zeros to 256.
Bytes dirblock(const std::vector<Bytes>& entries, int usedlen = -1);

// One unit of a directory record, 276 bytes: a count field whose F M BB CC HH
// are zero, R 0, KL 8, DL 256; the 8-byte key (by default the last name in the
// block, X'FF'*8 for a block that holds the end marker or nothing); the block.
Bytes dirunit(const Bytes& block256, std::optional<Bytes> key = {});

// A directory record: the units of the blocks, one after the other.
Bytes dirrecord(const std::vector<Bytes>& blocks);

// The 12 zero bytes that end the last directory record of real unloads.
Bytes direof();

// ---------------------------------------------------------------- member data

// Fixed-length data: the records, each padded with X'40' or cut to lrecl.
Bytes fdata(const std::vector<Bytes>& records, int lrecl);

// Variable-length block: BDW (length(2) including itself, X'0000'), then per
// record RDW (length(2) including itself, X'0000') and the record.
Bytes vdata(const std::vector<Bytes>& records);

// ---------------------------------------------------------------- PDS

// One member: its records (raw bytes, usually EBCDIC), ISPF statistics or
// other user data for its directory entry, and the names of its aliases.
struct Member {
  std::string name = {};
  std::vector<Bytes> records = {};
  std::optional<Ispf> ispf = {};
  std::vector<std::string> aliases = {};
  Bytes userdata = {};                 // user data when there are no statistics
  std::optional<uint32_t> ttr = {};    // directory TTR in place of its data's own
};

// A partitioned dataset and how its unload is laid out.
// Member blocks: F (RECFM X'80'): recsperblock records of lrecl bytes, 1 when
// not blocked (no X'10'); V (X'40'): records with RDWs packed behind a BDW up
// to blksize, 1 when not blocked; U (X'C0'): each record is a block.
// Positions: blocks and member ends take records R = 1, 2, ... of relative
// tracks firsttrack, firsttrack + 1, ...; CC = cyl + track / 15, HH = track % 15;
// a member's TTR is the track and R of its first block (of its end, when empty).
struct Pds {
  std::string dsn = "USER.TEST.PDS";
  int dsorg = 0x0200, recfm = 0x90, lrecl = 80, blksize = 800;
  std::vector<Member> members = {};  // in TTR order: their data comes in this order
  int recsperblock = 0;              // F: records per block; 0: blksize / lrecl
  int blocksperrecord = 1;           // blocks in one unload record; 0: the whole member
  bool eomalone = false;             // member end in a record of its own, not behind the last block
  bool spanmembers = false;          // records filled across members: a member end may stand mid-record
  int entriesperblock = 0;           // directory entries per block; 0: as many as fit
  int dirblocksperrecord = 0;        // directory blocks per record; 0: all in one
  bool direof = true;                // the last directory record ends in direof()
  uint16_t cyl = 0x20;               // cylinder where the dataset begins
  int firsttrack = 1;                // relative track of the first member block
  int blockspertrack = 0;            // 0: 56664 / blksize (a 3390 track), 1 to 255
  Bytes eyecatcher = EYECATCHER;     // COPYR1 identifier (a PDSE's own when left so)
  int pdse = 0;                      // 1: unloaded from a PDSE of data members; 2: of program
                                     // objects (pdserecords); the layout fields above then
                                     // matter only for the blocks' contents and the tokens
};

// Each member's TTR, in the order of members (the data's own, before ttr overrides).
std::vector<uint32_t> memberttrs(const Pds& p);

// The directory records: entries of members and aliases sorted by EBCDIC name,
// the end marker last, packed into blocks and records as the Pds says.
std::vector<Bytes> dirrecords(const Pds& p);

// The member data records: each member's blocks in TTR order, then its end.
std::vector<Bytes> datarecords(const Pds& p);

// The count field of a PDSE unload record, 12 bytes:
//   type(1) zero(5) TTR(3) KL(1) DL(2)
// Types: X'08' a directory block (KL 8, DL 256), X'88' end of the
// directory, X'00' a data block of the member with that TTR, X'80' the end
// of its data, X'04' its attribute record (279 bytes, "IGWFAHR ") and X'84'
// its end, X'02' the dataset's attribute record (160 bytes), X'C2' the end of
// the unload.
Bytes pdsecount(int type, uint32_t ttr, int kl, int dl);

// A PDSE unload's records after COPYR2: one X'08' record per directory block,
// X'88', per member (its TTR the token memberttrs gives) one X'00' record per
// block, X'80', X'04' and X'84', then X'02' and X'C2'.
std::vector<Bytes> pdserecords(const Pds& p);

// The whole unload: COPYR1, COPYR2, dirrecords, datarecords (a PDSE's:
// COPYR1, COPYR2, pdserecords).
std::vector<Bytes> unloadrecords(const Pds& p);

// ---------------------------------------------------------------- transmission

// How the transmission around the unload is written. An empty name or time
// leaves its text unit out of INMR01.
struct Opts {
  std::string fromnode = "NODEA", fromuser = "SENDER";
  std::string tonode = "NODEB", touser = "RECEIVER";
  std::string time = "20230214143000";   // INMFTIME, yyyymmddhhmmss...
  std::optional<int> numfiles = {};      // INMNUMF; default: the files sent
  bool numf = true;                      // write INMNUMF at all
  std::vector<std::string> message = {}; // lines of an embedded message; empty: none
  int msglrecl = 80;                     // message records blank-padded to this; 0: as given
  int segsize = SEGMAX;                  // data bytes per segment
  bool inmr06 = true;                    // end with INMR06
  Bytes fill = {};                       // bytes after INMR06, as they stand
};

// INMR01: INMLRECL 80, INMFNODE, INMFUID, INMTNODE, INMTUID, INMFTIME, INMNUMF.
Bytes inmr01(const Opts& o);

// INMR02 of an IEBCOPY unload: INMUTILN IEBCOPY, INMSIZE, INMDSORG, INMTYPE 0,
// INMLRECL, INMBLKSZ, INMRECFM (the RECFM byte and X'00'), INMDIR, INMDSNAM.
Bytes inmr02(const Pds& p, uint32_t filenum = 1);

// INMR02 of the file as sent (utility INMCOPY): INMUTILN, INMTERM when it is a
// message, INMSIZE, INMDSORG PS (X'4000'), INMLRECL, INMBLKSZ, INMRECFM.
Bytes inmr02copy(uint32_t filenum, uint32_t size, int lrecl, int blksize, int recfm,
                 bool message = false);

// INMR03: INMSIZE, INMDSORG PS, INMLRECL, INMRECFM.
Bytes inmr03(uint32_t size, int lrecl = 80, int recfm = 0x0001);

// INMR06: the name alone.
Bytes inmr06();

// The whole file: INMR01; for a message its INMR02 (file 1, INMTERM); the PDS's
// INMR02 pair (IEBCOPY and INMCOPY); for a message INMR03 and one data record
// per line; INMR03 and the unload records; INMR06; the fill.
Bytes transmission(const Pds& p, const Opts& o = {});

// A sequential dataset as TRANSMIT sends it (utility INMCOPY alone): its
// INMR02 gives its name and attributes, and each of its records is one data
// record of the transmission (F: as given; V: without an RDW; U: a block).
struct Seq {
  std::string dsn = "USER.TEST.DATA";  // empty: no INMDSNAM
  int dsorg = 0x4000, recfm = 0x90, lrecl = 80, blksize = 3120;
  std::vector<Bytes> records = {};
  std::string utility = "INMCOPY";
};

// Its INMR02: INMUTILN, INMSIZE, INMDSORG, INMLRECL, INMBLKSZ, INMRECFM (the
// RECFM byte and X'00'), INMDSNAM.
Bytes inmr02seq(const Seq& s, uint32_t filenum = 1);

// One file of a transmission of several.
struct File {
  std::optional<Pds> pds = {};
  std::optional<Seq> seq = {};
};

// The whole file of several files: INMR01 (INMNUMF the number of files),
// the INMR02 records of every file in turn (file k: a PDS's IEBCOPY and
// INMCOPY pair, a dataset's one), then per file INMR03 and its data
// records, INMR06.
Bytes transmission(const std::vector<File>& files, const Opts& o = {});

// A writer holding INMR01, the PDS's INMR02 pair and INMR03 of a
// transmission of p whose unload records are given, for the caller to go on
// with the unload records themselves (whole, cut or damaged).
Xmit head(const Pds& p, const std::vector<Bytes>& unload);

// A transmission whose library (FB 80) holds the transmission xmi as its
// one member name, cut into 80-byte records (the last filled with zeros),
// beside a text member README: a nested transmission.
Bytes wrapped(const Bytes& xmi, const std::string& name = "LOAD");

}  // namespace xb
