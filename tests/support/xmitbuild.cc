// Test fixture builder: TSO TRANSMIT segments and control records, and the
// IEBCOPY unload of a PDS, written byte for byte from descriptions.
#include "support/xmitbuild.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace xb {

namespace {

// A builder misuse is a fault in the test: say what and stop.
[[noreturn]] void fail(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::fputs("xmitbuild: ", stderr);
  std::vfprintf(stderr, fmt, ap);
  std::fputs("\n", stderr);
  va_end(ap);
  // Ends the whole test process, so callers need no error path: code after a failed check can rely
  // on the condition it tested.
  std::abort();
}

// EBCDIC (code page 037) code of an ASCII character, or -1.
int ebccode(unsigned char c) {
  // EBCDIC letters are not one run: each case sits in three runs with gaps between them, so each
  // run needs its own base. 'K' is 0xD1 + 1 = 0xD2, while 'S' starts again at 0xE2.
  if (c >= 'A' && c <= 'I') return 0xC1 + (c - 'A');
  if (c >= 'J' && c <= 'R') return 0xD1 + (c - 'J');
  if (c >= 'S' && c <= 'Z') return 0xE2 + (c - 'S');
  if (c >= 'a' && c <= 'i') return 0x81 + (c - 'a');
  if (c >= 'j' && c <= 'r') return 0x91 + (c - 'j');
  if (c >= 's' && c <= 'z') return 0xA2 + (c - 's');
  if (c >= '0' && c <= '9') return 0xF0 + (c - '0');
  switch (c) {
    case ' ': return 0x40;
    case '.': return 0x4B;
    case '<': return 0x4C;
    case '(': return 0x4D;
    case '+': return 0x4E;
    case '|': return 0x4F;
    case '&': return 0x50;
    case '!': return 0x5A;
    case '$': return 0x5B;
    case '*': return 0x5C;
    case ')': return 0x5D;
    case ';': return 0x5E;
    case '^': return 0x5F;
    case '-': return 0x60;
    case '/': return 0x61;
    case ',': return 0x6B;
    case '%': return 0x6C;
    case '_': return 0x6D;
    case '>': return 0x6E;
    case '?': return 0x6F;
    case ':': return 0x7A;
    case '#': return 0x7B;
    case '@': return 0x7C;
    case '\'': return 0x7D;
    case '=': return 0x7E;
    case '"': return 0x7F;
    case '~': return 0xA1;
    case '[': return 0xAD;
    case ']': return 0xBD;
    case '{': return 0xC0;
    case '}': return 0xD0;
    case '\\': return 0xE0;
    default: return -1;
  }
}

// Two decimal digits (0 to 99) as one packed byte.
uint8_t bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// The member name as the 8 bytes of a directory entry.
Bytes entryname(const std::string& name) {
  // The length must be checked here, because ebcpad would silently cut a longer name to 8 bytes.
  if (name.empty() || name.size() > 8) fail("member name '%s' is not 1 to 8 characters", name.c_str());
  return ebcpad(name, 8);
}

// Cuts rec into segments of the given sizes (the last one repeating).
void segments(Xmit& x, const Bytes& rec, std::vector<int> sizes, int ctl) {
  for (int s : sizes)
    if (s < 1 || s > SEGMAX) fail("segment size %d is not 1 to %d", s, SEGMAX);
  // With no sizes given, the transmission's own segment size serves for the whole record.
  if (sizes.empty()) sizes.push_back(x.segsize);
  size_t at = 0, i = 0;
  // The body runs at least once, so an empty record still gives one segment, flagged both first
  // and last. A 300-byte record with sizes {100, 150} gives segments of 100, 150 and 50 bytes, the
  // 150 being reused as the upper bound for the rest.
  do {
    size_t n = std::min(rec.size() - at, static_cast<size_t>(sizes[std::min(i, sizes.size() - 1)]));
    int flag = ctl;
    if (at == 0) flag |= SEGFIRST;
    if (at + n == rec.size()) flag |= SEGLAST;
    // The length byte counts itself and the flag byte as well as the data, so 100 data bytes are
    // written with length 102.
    x.segment(static_cast<int>(n) + 2, flag, rec.substr(at, n));
    at += n;
    ++i;
  } while (at < rec.size());
}

// One member block or member end, at its place on the volume.
struct Place {
  int track = 0;
  int r = 0;
};

// The layout of the member data: per member its pieces (blocks, then the end).
struct Layout {
  // The last piece of each member is its end; datarecords relies on that when it splits the end
  // from the blocks.
  std::vector<std::vector<Bytes>> pieces;
  // Per member, in the same order as pieces, the relative track and record number of its first
  // piece.
  std::vector<uint32_t> ttr;
};

// The member's records cut into block data by the dataset's record format.
std::vector<Bytes> memberblocks(const Pds& p, const Member& m) {
  std::vector<Bytes> out;
  const bool blocked = (p.recfm & 0x10) != 0;
  switch (p.recfm & 0xC0) {
    case 0xC0:  // U: each record a block
      return m.records;
    case 0x40: {  // V: RDW records behind a BDW, up to blksize
      std::vector<Bytes> cur;
      // The block descriptor takes 4 bytes, and so does each record's own descriptor. With blksize
      // 100 and 40-byte records the size goes 4, 48, 92; a third record would make 136, so it
      // starts a new block.
      size_t size = 4;
      for (const Bytes& rec : m.records) {
        size_t n = rec.size() + 4;
        // A block that is still empty takes its record whatever the size, so a record longer than
        // blksize gets a block to itself. Without the blocked bit, each record ends the block
        // before it.
        if (!cur.empty() && (!blocked || size + n > static_cast<size_t>(p.blksize))) {
          out.push_back(vdata(cur));
          cur.clear();
          size = 4;
        }
        cur.push_back(rec);
        size += n;
      }
      // A member without records leaves cur empty and gets no block, not a block holding only a
      // descriptor.
      if (!cur.empty()) out.push_back(vdata(cur));
      return out;
    }
    default: {  // F
      // LRECL is a divisor below and the length each record is brought to, so it must be positive.
      if (p.lrecl <= 0) fail("fixed-length PDS with LRECL %d", p.lrecl);
      // An explicit recsperblock wins even when the blocked bit is off. Otherwise a blocked
      // dataset takes what fits, at least one record: 3120 / 80 gives 39.
      int per = p.recsperblock > 0 ? p.recsperblock : blocked ? std::max(1, p.blksize / p.lrecl) : 1;
      for (size_t i = 0; i < m.records.size(); i += per) {
        std::vector<Bytes> chunk(m.records.begin() + i,
                                 m.records.begin() + std::min(m.records.size(), i + per));
        out.push_back(fdata(chunk, p.lrecl));
      }
      return out;
    }
  }
}

// Gives every block and every member end its own place on the volume, in member order. The result
// depends on p alone, so memberttrs and datarecords, which each call this, agree on where a member
// starts.
Layout layout(const Pds& p) {
  int pertrack = p.blockspertrack > 0 ? p.blockspertrack : 56664 / std::max(1, p.blksize);
  // The record number is written as one byte, hence the upper bound of 255; the lower bound keeps
  // a block size above 56664 from giving a track that holds nothing.
  pertrack = std::clamp(pertrack, 1, 255);
  Place at{p.firsttrack, 1};
  auto next = [&]() {
    // The move to a new track waits until a place is asked for. With 18 records to a track, the
    // 19th call returns record 1 of the next track; record numbers start at 1, not 0.
    if (at.r > pertrack) {
      ++at.track;
      at.r = 1;
    }
    Place here = at;
    ++at.r;
    return here;
  };
  // Count fields hold absolute cylinder and head, with 15 tracks to a cylinder: relative track 17
  // becomes cylinder p.cyl + 1, head 2.
  auto cc = [&](const Place& pl) { return static_cast<uint16_t>(p.cyl + pl.track / 15); };
  auto hh = [](const Place& pl) { return static_cast<uint16_t>(pl.track % 15); };

  Layout l;
  for (const Member& m : p.members) {
    std::vector<Bytes> pieces;
    // Track -1 means that no piece of this member has been placed yet.
    Place first{-1, 0};
    for (const Bytes& b : memberblocks(p, m)) {
      Place pl = next();
      if (first.track < 0) first = pl;
      pieces.push_back(datablock(b, cc(pl), hh(pl), static_cast<uint8_t>(pl.r)));
    }
    Place end = next();
    // An empty member starts at its end piece, so its directory entry still points at a place of
    // its own.
    if (first.track < 0) first = end;
    pieces.push_back(eom(cc(end), hh(end), static_cast<uint8_t>(end.r)));
    l.pieces.push_back(std::move(pieces));
    // Packs the relative track above the one-byte record number: track 2, record 5 is 0x000205.
    // Unlike the count fields, this does not include p.cyl.
    l.ttr.push_back(static_cast<uint32_t>(first.track) << 8 | static_cast<uint32_t>(first.r));
  }
  return l;
}

// Pieces joined into records of per pieces each (0: all in one).
void group(std::vector<Bytes>& out, const std::vector<Bytes>& pieces, int per) {
  // Without pieces this leaves per at 0, which is harmless as the loop below then never runs. Five
  // pieces with per 2 make records of 2, 2 and 1.
  if (per <= 0) per = static_cast<int>(pieces.size());
  for (size_t i = 0; i < pieces.size(); i += per) {
    Bytes rec;
    for (size_t j = i; j < std::min(pieces.size(), i + per); ++j) rec += pieces[j];
    out.push_back(rec);
  }
}

// The byte count of the records themselves, without segment headers; it supplies the INMSIZE
// values.
uint32_t total(const std::vector<Bytes>& recs) {
  size_t n = 0;
  for (const Bytes& r : recs) n += r.size();
  return static_cast<uint32_t>(n);
}

}  // namespace

// ---------------------------------------------------------------- basics

Bytes ebc(std::string_view ascii) {
  Bytes out;
  for (unsigned char c : ascii) {
    int e = ebccode(c);
    // A character without a code stops the test instead of being replaced, so a fixture cannot
    // quietly hold other text than its description.
    if (e < 0) fail("character 0x%02X ('%c') has no EBCDIC code here", c, c >= 0x20 && c < 0x7F ? c : '?');
    out += static_cast<char>(e);
  }
  return out;
}

std::vector<Bytes> ebcs(const std::vector<std::string>& lines) {
  std::vector<Bytes> out;
  for (const std::string& l : lines) out.push_back(ebc(l));
  return out;
}

Bytes ebcpad(std::string_view ascii, size_t n) {
  Bytes out = ebc(ascii);
  // 0x40 is the EBCDIC blank. resize also shortens, so text longer than n is cut to its first n
  // bytes.
  out.resize(n, '\x40');
  return out;
}

Bytes be(uint64_t v, int n) {
  if (n < 1 || n > 8) fail("be: %d bytes", n);
  // A value too large for its field fails instead of losing its high bytes. Negative arguments
  // turn into huge unsigned values and so fail too when n is below 8. The n < 8 test comes first
  // because shifting a 64-bit value by 64 is undefined.
  if (n < 8 && (v >> (8 * n)) != 0) fail("be: %llu does not fit in %d bytes", static_cast<unsigned long long>(v), n);
  Bytes out(n, '\0');
  // Fills from the last byte backwards, which puts the high byte first: be(3120, 2) is 0C 30.
  for (int i = n - 1; i >= 0; --i, v >>= 8) out[i] = static_cast<char>(v & 0xFF);
  return out;
}

Bytes cut(Bytes b, size_t n) {
  // Only ever shortens: an n beyond the end returns the bytes unchanged.
  if (n < b.size()) b.resize(n);
  return b;
}

// Works on its own copy, so one good fixture can be damaged in several ways without being rebuilt.
Bytes setbyte(Bytes b, size_t n, uint8_t v) {
  if (n >= b.size()) fail("setbyte: byte %zu of %zu", n, b.size());
  b[n] = static_cast<char>(v);
  return b;
}

// ---------------------------------------------------------------- text units

Unit chars(uint16_t key, std::string_view ascii) { return Unit{key, {ebc(ascii)}, {}}; }

Unit num(uint16_t key, uint64_t value, int nbytes) { return Unit{key, {be(value, nbytes)}, {}}; }

Unit dsnam(std::string_view dsn) {
  Unit u{INMDSNAM, {}, {}};
  size_t at = 0;
  // dsn itself never changes; the test only keeps an empty name from adding a value, and the loop
  // ends at the break. "USER.TEST.PDS" gives three values, one per qualifier, with the dots left
  // out.
  while (!dsn.empty()) {
    size_t dot = dsn.find('.', at);
    u.values.push_back(ebc(dsn.substr(at, dot == std::string_view::npos ? dot : dot - at)));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  return u;
}

Unit unit(uint16_t key, std::vector<Bytes> values) { return Unit{key, std::move(values), {}}; }

// The key 0 is a filler: textunit returns the raw bytes as they are and ignores key and values.
Unit rawunit(Bytes bytes) { return Unit{0, {}, std::move(bytes)}; }

Bytes textunit(const Unit& u) {
  if (u.raw) return *u.raw;
  // The key, the number of values, then each value behind its own 2-byte length. A one-byte value
  // of 80 is written after the key as 00 01 00 01 50; a unit without values stops after a count of
  // zero.
  Bytes out = be(u.key, 2) + be(u.values.size(), 2);
  for (const Bytes& v : u.values) out += be(v.size(), 2) + v;
  return out;
}

Bytes inmr(int n, const std::vector<Unit>& units, uint32_t filenum) {
  if (n < 0 || n > 9) fail("inmr: record number %d", n);
  Bytes out = ebc("INMR0" + std::to_string(n));
  // Only INMR02 has a file number, and it stands between the record name and the text units. For
  // other record numbers filenum is ignored.
  if (n == 2) out += be(filenum, 4);
  for (const Unit& u : units) out += textunit(u);
  return out;
}

// ---------------------------------------------------------------- segments

void Xmit::control(const Bytes& rec, int size) { segments(*this, rec, {size < 0 ? segsize : size}, SEGCTL); }

// A negative size selects segsize; the flag base 0, unlike SEGCTL in control, marks the segments
// as data.
void Xmit::data(const Bytes& rec, int size) { segments(*this, rec, {size < 0 ? segsize : size}, 0); }

void Xmit::control(const Bytes& rec, const std::vector<int>& sizes) { segments(*this, rec, sizes, SEGCTL); }

void Xmit::data(const Bytes& rec, const std::vector<int>& sizes) { segments(*this, rec, sizes, 0); }

// The length byte is written as given and not compared with the size of data, so a caller can
// build a segment whose header disagrees with its contents. Only the one-byte range of both header
// fields is checked.
void Xmit::segment(int lengthbyte, int flag, const Bytes& data) {
  if (lengthbyte < 0 || lengthbyte > 255 || flag < 0 || flag > 255)
    fail("segment: length byte %d, flag %d", lengthbyte, flag);
  bytes += static_cast<char>(lengthbyte);
  bytes += static_cast<char>(flag);
  bytes += data;
}

// Appends bytes with no segment header, unlike control and data.
void Xmit::raw(const Bytes& b) { bytes += b; }

// ---------------------------------------------------------------- unload

Bytes copyr1(int dsorg, int recfm, int lrecl, int blksize, const Bytes& eyecatcher) {
  // The field offsets noted below count from a 4-byte eyecatcher; another length would shift every
  // one of them.
  if (eyecatcher.size() != 4) fail("copyr1: eyecatcher of %zu bytes", eyecatcher.size());
  Bytes out = eyecatcher;
  out += be(dsorg, 2);                 // 4 DSORG
  out += be(blksize, 2);               // 6 BLKSIZE
  out += be(lrecl, 2);                 // 8 LRECL
  out += be(recfm, 1);                 // 10 RECFM
  out += be(0, 1);                     // 11 KEYLEN
  out += be(0, 1);                     // 12 OPTCD
  out += be(0, 1);                     // 13 SMS flags
  out += be(3120, 2);                  // 14 block size of the unload file
  out += be(0x3030200F, 4);            // 16 UCB device type (3390)
  out += be(32760, 4);                 // 20 largest block
  out += be(3340, 2);                  // 24 cylinders
  out += be(15, 2);                    // 26 tracks per cylinder
  out += be(58786, 2);                 // 28 track length
  out += be(0, 2);                     // 30 block overhead
  out += be(0x22500000, 4);            // 32 further device characteristics
  out += be(2, 2);                     // 36 number of header records
  out += Bytes(18, '\0');              // 38 reserved
  return out;                          // 56 bytes
}

Bytes copyr2(uint16_t cyl, uint16_t tracks) {
  Bytes out = be(1, 1) + be(0, 3) + be(0xFF000000, 4) + be(0x8F000000, 4) + be(0, 4);  // DEB tail
  // The extent's end is its last track, not the one after it; zero tracks give an end equal to the
  // start.
  uint16_t endtrack = static_cast<uint16_t>(tracks > 0 ? tracks - 1 : 0);
  out += be(0, 4) + be(0, 2);                                        // UCB address, BB
  out += be(cyl, 2) + be(0, 2);                                      // start CC HH
  // The extent starts at head 0, so 20 tracks from cylinder 10 end at relative track 19, which is
  // cylinder 11, head 4.
  out += be(cyl + endtrack / 15, 2) + be(endtrack % 15, 2);          // end CC HH
  out += be(tracks, 2);                                              // tracks
  out += Bytes(15 * 16, '\0');                                       // unused extents
  out += Bytes(4, '\0');
  return out;                                                        // 276 bytes
}

Bytes countfield(const Count& c) {
  // The fields add up to 12 bytes: 1 + 1 + 2 + 2 + 2 + 1 + 1 + 2.
  return be(c.f, 1) + be(c.m, 1) + be(c.bb, 2) + be(c.cc, 2) + be(c.hh, 2) + be(c.r, 1) + be(c.kl, 1) +
         be(c.dl, 2);
}

Bytes countfield(int kl, int dl, uint8_t f, uint8_t m, uint16_t bb, uint16_t cc, uint16_t hh, uint8_t r) {
  // Checked before the casts below, which would otherwise drop high bits silently.
  if (kl < 0 || kl > 0xFF || dl < 0 || dl > 0xFFFF) fail("countfield: KL %d DL %d", kl, dl);
  return countfield(Count{f, m, bb, cc, hh, r, static_cast<uint8_t>(kl), static_cast<uint16_t>(dl)});
}

// Sets only the address: no key or data length is given, and nothing follows the count field.
Bytes eom(uint16_t cc, uint16_t hh, uint8_t r) { return countfield(Count{.cc = cc, .hh = hh, .r = r}); }

Bytes datablock(const Bytes& data, uint16_t cc, uint16_t hh, uint8_t r) {
  // DL has two bytes, so a longer block would be written with a wrapped length.
  if (data.size() > 0xFFFF) fail("datablock: %zu bytes do not fit DL", data.size());
  return countfield(Count{.cc = cc, .hh = hh, .r = r, .dl = static_cast<uint16_t>(data.size())}) + data;
}

// ---------------------------------------------------------------- ISPF

Bytes packdate(int year, int day) {
  // The year limit keeps the century in one digit, 0 to 9. The day is bounded only by its three
  // digits, so impossible dates such as day 0 or day 400 can be built. Year 2024, day 45 becomes
  // 01 24 04 5F.
  if (year < 1900 || year > 2899 || day < 0 || day > 999) fail("packdate: year %d day %d", year, day);
  Bytes out;
  out += static_cast<char>((year - 1900) / 100);         // 0C
  out += static_cast<char>(bcd(year % 100));             // YY
  out += static_cast<char>(bcd(day / 10));               // DD
  out += static_cast<char>(((day % 10) << 4) | 0x0F);    // DF
  return out;
}

Bytes ispfdata(const Ispf& s) {
  long cur = s.cur < 0 ? 0 : s.cur;
  // An unset initial count follows the current one, which itself falls back to 0 when unset.
  long init = s.init < 0 ? cur : s.init;
  // With extended statistics the 2-byte counts stop at 65535 and the true counts follow in 4 bytes
  // each. Without them a larger count is passed on as it is, and be rejects it.
  auto half = [&](long v) { return s.extended ? std::min(v, 65535L) : v; };
  Bytes out = be(s.ver, 1) + be(s.mod, 1) + be(s.unused | (s.extended ? 0x2000 : 0), 2);
  out += packdate(s.cyear, s.cday) + packdate(s.myear, s.mday);
  out += be(s.hh, 1) + be(s.mm, 1);
  out += be(half(cur), 2) + be(half(init), 2) + be(half(s.modl), 2);
  out += ebcpad(s.user, 8);
  // The common part is 28 bytes; the extended form adds 12 to make 40, the plain one 2 to make 30.
  // Both are even, as direntry requires of user data.
  if (s.extended) return out + be(cur, 4) + be(init, 4) + be(s.modl, 4);
  out += s.blanks ? Bytes("\x40\x40") : Bytes(2, '\0');
  return out;
}

// ---------------------------------------------------------------- directory

Bytes direntry(const Entry& e) {
  if (e.ttr > 0xFFFFFF) fail("direntry: TTR %X", e.ttr);
  int c = e.cbyte;
  // A cbyte of 0 or more is written as given and skips the length checks, so it can contradict the
  // user data that follows.
  if (c < 0) {
    if (e.userdata.size() % 2 != 0 || e.userdata.size() > 62)
      fail("direntry %s: %zu bytes of user data", e.name.c_str(), e.userdata.size());
    // The low five bits count halfwords, hence the limit of 31 * 2 = 62 bytes. Plain ISPF
    // statistics of 30 bytes give 0x0F, or 0x8F for an alias.
    c = (e.alias ? 0x80 : 0) | static_cast<int>(e.userdata.size() / 2);
  }
  return entryname(e.name) + be(e.ttr, 3) + be(c, 1) + e.userdata;
}

// A name of eight FF bytes is above every EBCDIC name, and with no user data the entry is 12 bytes
// long.
Bytes endentry() { return Bytes(8, '\xFF') + be(0, 3) + be(0, 1); }

Bytes dirblock(const std::vector<Bytes>& entries, int usedlen) {
  Bytes body;
  for (const Bytes& e : entries) body += e;
  if (body.size() > DIRBLKLEN - 2) fail("dirblock: %zu bytes of entries", body.size());
  // The used length includes its own 2 bytes. A caller's value is taken without a check against
  // the entries.
  if (usedlen < 0) usedlen = static_cast<int>(body.size()) + 2;
  Bytes out = be(usedlen, 2) + body;
  out.resize(DIRBLKLEN, '\0');
  return out;
}

Bytes dirunit(const Bytes& block, std::optional<Bytes> key) {
  if (block.size() != DIRBLKLEN) fail("dirunit: block of %zu bytes", block.size());
  if (!key) {
    // This stays the key when the walk below finds no entry.
    key = Bytes(8, '\xFF');
    // The length in the block may have been set freely by the caller, so it is capped to keep the
    // walk inside the block.
    size_t used = std::min<size_t>(DIRBLKLEN, (static_cast<uint8_t>(block[0]) << 8) | static_cast<uint8_t>(block[1]));
    // Leaves the last entry's name in key. A PDSE's last block has a used length 4 short of the
    // end marker's full 12 bytes, so the walk stops before the marker and the key is the last
    // member's name, if the block has one.
    for (size_t at = 2; at + 12 <= used;) {
      Bytes name = block.substr(at, 8);
      if (name == Bytes(8, '\xFF')) {
        key = name;
        break;
      }
      key = name;
      // Steps over the 12 fixed bytes and the user data; the mask drops the alias bit and other
      // flags. A last byte of 0x8F gives 12 + 2 * 15 = 42.
      at += 12 + 2 * (static_cast<uint8_t>(block[at + 11]) & 0x1F);
    }
  }
  if (key->size() != 8) fail("dirunit: key of %zu bytes", key->size());
  return countfield(Count{.kl = 8, .dl = DIRBLKLEN}) + *key + block;
}

Bytes dirrecord(const std::vector<Bytes>& blocks) {
  Bytes out;
  for (const Bytes& b : blocks) out += dirunit(b);
  return out;
}

// A count field of zeros throughout, with no key or data after it.
Bytes direof() { return Bytes(COUNTLEN, '\0'); }

// ---------------------------------------------------------------- member data

Bytes fdata(const std::vector<Bytes>& records, int lrecl) {
  Bytes out;
  for (Bytes r : records) {
    // Each record is brought to exactly lrecl bytes, padded with EBCDIC blanks or cut.
    r.resize(lrecl, '\x40');
    out += r;
  }
  return out;
}

Bytes vdata(const std::vector<Bytes>& records) {
  Bytes body;
  // Both descriptors count their own 4 bytes: a single 3-byte record has a record length of 7 and
  // a block length of 11.
  for (const Bytes& r : records) body += be(r.size() + 4, 2) + be(0, 2) + r;
  return be(body.size() + 4, 2) + be(0, 2) + body;
}

// ---------------------------------------------------------------- PDS

std::vector<uint32_t> memberttrs(const Pds& p) { return layout(p).ttr; }

namespace {

// The directory blocks: entries of members and aliases sorted by EBCDIC
// name, the end marker last. A PDSE's used length counts only the name of
// the end marker.
std::vector<Bytes> dirblocks(const Pds& p) {
  std::vector<uint32_t> ttr = memberttrs(p);
  std::vector<Entry> entries;
  for (size_t i = 0; i < p.members.size(); ++i) {
    const Member& m = p.members[i];
    Bytes ud = m.userdata;
    // Statistics replace any userdata given for the member. They are completed in a copy, since an
    // unset current count comes from the number of records.
    if (m.ispf) {
      Ispf s = *m.ispf;
      if (s.cur < 0) s.cur = static_cast<long>(m.records.size());
      ud = ispfdata(s);
    }
    // An explicit ttr changes only what the directory says, for the member and its aliases alike;
    // the data keeps the places from layout.
    uint32_t t = m.ttr.value_or(ttr[i]);
    entries.push_back(Entry{m.name, t, ud, false, -1});
    for (const std::string& a : m.aliases) entries.push_back(Entry{a, t, ud, true, -1});
  }
  std::set<Bytes> names;
  // Names are compared as encoded and padded, so a member and an alias that differ only in
  // trailing blanks also clash.
  for (const Entry& e : entries)
    if (!names.insert(entryname(e.name)).second) fail("directory: name %s twice", e.name.c_str());
  // The order must be that of the EBCDIC bytes, where letters come before digits, unlike ASCII:
  // 'Z' is 0xE9 and '0' is 0xF0. dirunit depends on it when it takes a block's last name as the
  // key.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return entryname(a.name) < entryname(b.name); });

  std::vector<Bytes> raw;
  for (const Entry& e : entries) raw.push_back(direntry(e));
  // Added after the sort but before the split, so the end marker takes up room like any entry and
  // may land in a block of its own.
  raw.push_back(endentry());

  // Blocks: entries while they fit in the 256 bytes (and the per-block limit).
  std::vector<Bytes> blocks, cur;
  // The 2 bytes are the block's used-length field. Six entries of 42 bytes reach 254 and fit; even
  // the 12-byte end marker then needs a new block.
  size_t used = 2;
  for (const Bytes& e : raw) {
    bool full = used + e.size() > DIRBLKLEN ||
                (p.entriesperblock > 0 && cur.size() >= static_cast<size_t>(p.entriesperblock));
    if (!cur.empty() && full) {
      blocks.push_back(dirblock(cur));
      cur.clear();
      used = 2;
    }
    cur.push_back(e);
    used += e.size();
  }
  // cur holds at least the end marker here, so there is at least one block. The PDSE length leaves
  // out the marker's last 4 bytes, its TTR and C byte.
  blocks.push_back(p.pdse ? dirblock(cur, static_cast<int>(used) - 4) : dirblock(cur));
  return blocks;
}

}  // namespace

std::vector<Bytes> dirrecords(const Pds& p) {
  std::vector<Bytes> units;
  for (const Bytes& b : dirblocks(p)) units.push_back(dirunit(b));
  std::vector<Bytes> out;
  group(out, units, p.dirblocksperrecord);
  // Joined to the last directory record, not a record of its own. back() is valid because
  // dirblocks returns at least one block.
  if (p.direof) out.back() += direof();
  return out;
}

std::vector<Bytes> datarecords(const Pds& p) {
  Layout l = layout(p);
  std::vector<Bytes> out;
  // All pieces run on as one sequence, so a record can hold the end of one member and the start of
  // the next. Ends count towards blocksperrecord here, unlike below.
  if (p.spanmembers) {
    std::vector<Bytes> all;
    for (const auto& pieces : l.pieces) all.insert(all.end(), pieces.begin(), pieces.end());
    group(out, all, p.blocksperrecord);
    return out;
  }
  for (const auto& pieces : l.pieces) {
    std::vector<Bytes> blocks(pieces.begin(), pieces.end() - 1);
    const Bytes& end = pieces.back();
    group(out, blocks, p.blocksperrecord);
    // An empty member's end needs its own record, because out.back() would still be the previous
    // member's. Otherwise the end joins the member's last data record, even when that one already
    // has blocksperrecord blocks.
    if (p.eomalone || blocks.empty())
      out.push_back(end);
    else
      out.back() += end;
  }
  return out;
}

Bytes pdsecount(int type, uint32_t ttr, int kl, int dl) {
  if (type < 0 || type > 0xFF || ttr > 0xFFFFFF || kl < 0 || kl > 0xFF || dl < 0 || dl > 0xFFFF)
    fail("pdsecount: type %X TTR %X KL %d DL %d", type, ttr, kl, dl);
  // The same 12 bytes as an ordinary count field, with the TTR in bytes 6 to 8, where countfield
  // puts HH and R.
  return be(type, 1) + Bytes(5, '\0') + be(ttr, 3) + be(kl, 1) + be(dl, 2);
}

std::vector<Bytes> pdserecords(const Pds& p) {
  std::vector<Bytes> out;
  // dirunit still works out the key; only its count field is cut off and replaced by the PDSE
  // form.
  for (const Bytes& b : dirblocks(p))
    out.push_back(pdsecount(0x08, 0, 8, DIRBLKLEN) + dirunit(b).substr(COUNTLEN));
  out.push_back(pdsecount(0x88, 0, 0, 0));
  std::vector<uint32_t> ttr = memberttrs(p);
  // Stays 0 when there are no members; the two closing records use it.
  uint32_t last = 0;
  Bytes attr = ebc("IGWFAHR ");
  attr.resize(279, '\0');
  for (size_t i = 0; i < p.members.size(); ++i) {
    // One record per block, whatever blocksperrecord says. Each carries the TTR of the member's
    // start as layout found it, not the block's own place or an explicit ttr.
    for (const Bytes& b : memberblocks(p, p.members[i]))
      out.push_back(pdsecount(0x00, ttr[i], 0, static_cast<int>(b.size())) + b);
    out.push_back(pdsecount(0x80, ttr[i], 0, 0));
    out.push_back(pdsecount(0x04, ttr[i], 0, static_cast<int>(attr.size())) + attr);
    out.push_back(pdsecount(0x84, ttr[i], 0, 0));
    last = ttr[i];
  }
  Bytes ds = ebc("IGWFAHR ");
  ds.resize(160, '\0');
  out.push_back(pdsecount(0x02, last, 0, static_cast<int>(ds.size())) + ds);
  out.push_back(pdsecount(0xC2, last, 0, 0));
  return out;
}

std::vector<Bytes> unloadrecords(const Pds& p) {
  Bytes eye = p.eyecatcher;
  // Only the default eyecatcher is exchanged for a PDSE one, so a value set by the test survives.
  if (p.pdse && eye == EYECATCHER) eye = p.pdse == 2 ? PDSEPROGRAMS : PDSEDATA;
  std::vector<Bytes> out{copyr1(p.dsorg, p.recfm, p.lrecl, p.blksize, eye), copyr2(p.cyl)};
  if (p.pdse) {
    for (Bytes& r : pdserecords(p)) out.push_back(std::move(r));
    return out;
  }
  for (Bytes& r : dirrecords(p)) out.push_back(std::move(r));
  for (Bytes& r : datarecords(p)) out.push_back(std::move(r));
  return out;
}

// ---------------------------------------------------------------- transmission

Bytes inmr01(const Opts& o) {
  std::vector<Unit> u{num(INMLRECL, 80, 1)};
  if (!o.fromnode.empty()) u.push_back(chars(INMFNODE, o.fromnode));
  if (!o.fromuser.empty()) u.push_back(chars(INMFUID, o.fromuser));
  if (!o.tonode.empty()) u.push_back(chars(INMTNODE, o.tonode));
  if (!o.touser.empty()) u.push_back(chars(INMTUID, o.touser));
  if (!o.time.empty()) u.push_back(chars(INMFTIME, o.time));
  // Unless numfiles is set, a message counts as a file of its own, making 2.
  if (o.numf) u.push_back(num(INMNUMF, o.numfiles.value_or(o.message.empty() ? 1 : 2), 1));
  return inmr(1, u);
}

Bytes inmr02(const Pds& p, uint32_t filenum) {
  std::vector<Bytes> recs = unloadrecords(p);
  size_t dirblocks = 0;
  // Each record holds whole units, except that the last may end in the shorter end-of-directory
  // count field, which the integer division drops.
  for (const Bytes& r : dirrecords(p)) dirblocks += r.size() / DIRUNITLEN;
  // p.recfm is a single byte while the text unit holds two, so it moves to the high byte: 0x90
  // becomes 0x9000.
  return inmr(2,
              {chars(INMUTILN, "IEBCOPY"), num(INMSIZE, total(recs), 4), num(INMDSORG, p.dsorg, 2),
               num(INMTYPE, 0, 1), num(INMLRECL, p.lrecl, 4), num(INMBLKSZ, p.blksize, 4),
               num(INMRECFM, static_cast<uint64_t>(p.recfm) << 8, 2), num(INMDIR, dirblocks, 3), dsnam(p.dsn)},
              filenum);
}

Bytes inmr02copy(uint32_t filenum, uint32_t size, int lrecl, int blksize, int recfm, bool message) {
  std::vector<Unit> u{chars(INMUTILN, "INMCOPY")};
  // The unit has no values; its presence alone marks the file as the message.
  if (message) u.push_back(unit(INMTERM, {}));
  u.push_back(num(INMSIZE, size, 4));
  u.push_back(num(INMDSORG, 0x4000, 2));
  u.push_back(num(INMLRECL, lrecl, 4));
  u.push_back(num(INMBLKSZ, blksize, 4));
  // Written as passed: callers give both bytes, such as 0x4802, where inmr02 shifts a one-byte
  // value.
  u.push_back(num(INMRECFM, recfm, 2));
  return inmr(2, u, filenum);
}

Bytes inmr03(uint32_t size, int lrecl, int recfm) {
  return inmr(3, {num(INMSIZE, size, 4), num(INMDSORG, 0x4000, 2), num(INMLRECL, lrecl, 2),
                  num(INMRECFM, recfm, 2)});
}

Bytes inmr06() { return inmr(6, {}); }

Bytes transmission(const Pds& p, const Opts& o) {
  Xmit x;
  x.segsize = o.segsize;
  std::vector<Bytes> msg;
  // With msglrecl set, lines become fixed-length records, padded or cut; otherwise each keeps its
  // own length.
  for (const std::string& line : o.message) msg.push_back(o.msglrecl > 0 ? ebcpad(line, o.msglrecl) : ebc(line));
  std::vector<Bytes> unload = unloadrecords(p);

  x.control(inmr01(o));
  uint32_t file = 1;
  if (!msg.empty()) {
    int lrecl = o.msglrecl > 0 ? o.msglrecl : 255;
    x.control(inmr02copy(file, total(msg), lrecl, 3120, o.msglrecl > 0 ? 0x9000 : 0x5000, true));
    ++file;
  }
  x.control(inmr02(p, file));
  // The same file number as the INMR02 before it: the two describe successive steps for one file,
  // IEBCOPY and then INMCOPY.
  x.control(inmr02copy(file, total(unload), 32756, 3120, 0x4802));
  if (!msg.empty()) {
    x.control(inmr03(total(msg)));
    // Each record is segmented by itself, so the first and last flags preserve its bounds. The
    // message data comes before the dataset's, in the order of the INMR02 records.
    for (const Bytes& m : msg) x.data(m);
  }
  x.control(inmr03(total(unload)));
  for (const Bytes& r : unload) x.data(r);
  if (o.inmr06) x.control(inmr06());
  x.raw(o.fill);
  return x.bytes;
}

Bytes inmr02seq(const Seq& s, uint32_t filenum) {
  std::vector<Unit> u{chars(INMUTILN, s.utility), num(INMSIZE, total(s.records), 4),
                      num(INMDSORG, s.dsorg, 2), num(INMLRECL, s.lrecl, 4), num(INMBLKSZ, s.blksize, 4),
                      num(INMRECFM, static_cast<uint64_t>(s.recfm) << 8, 2)};
  if (!s.dsn.empty()) u.push_back(dsnam(s.dsn));
  return inmr(2, u, filenum);
}

Bytes transmission(const std::vector<File>& files, const Opts& o) {
  Xmit x;
  x.segsize = o.segsize;
  Opts first = o;
  // Filled in here because inmr01 would otherwise count 1 or 2 from the message option. This
  // overload writes no message data.
  if (!first.numfiles) first.numfiles = static_cast<int>(files.size());
  x.control(inmr01(first));
  // Keeps each file's records, since every INMR02 must be written before the first INMR03 and its
  // data.
  std::vector<std::vector<Bytes>> data;
  for (size_t i = 0; i < files.size(); ++i) {
    auto k = static_cast<uint32_t>(i + 1);
    // A File must have either pds or seq set: without pds, seq is used unchecked.
    if (files[i].pds) {
      data.push_back(unloadrecords(*files[i].pds));
      x.control(inmr02(*files[i].pds, k));
      x.control(inmr02copy(k, total(data.back()), 32756, 3120, 0x4802));
    } else {
      data.push_back(files[i].seq->records);
      x.control(inmr02seq(*files[i].seq, k));
    }
  }
  for (const std::vector<Bytes>& d : data) {
    x.control(inmr03(total(d)));
    for (const Bytes& r : d) x.data(r);
  }
  if (o.inmr06) x.control(inmr06());
  x.raw(o.fill);
  return x.bytes;
}

// Stops after INMR03, so the caller adds the data records itself. The INMCOPY and INMR03 sizes
// come from unload, which may differ from what p would produce; the IEBCOPY size still comes from
// p.
Xmit head(const Pds& p, const std::vector<Bytes>& unload) {
  uint32_t size = 0;
  for (const Bytes& r : unload) size += static_cast<uint32_t>(r.size());
  Xmit x;
  x.control(inmr01({}));
  x.control(inmr02(p));
  x.control(inmr02copy(1, size, 32756, 3120, 0x4802));
  x.control(inmr03(size));
  return x;
}

Bytes wrapped(const Bytes& xmi, const std::string& name) {
  Member m{.name = name};
  for (size_t at = 0; at < xmi.size(); at += 80) {
    Bytes rec = xmi.substr(at, 80);
    // The last record is filled with zero bytes, not blanks: 200 bytes make three records, the
    // third ending in 40 zeros.
    rec.resize(80, '\0');
    m.records.push_back(rec);
  }
  Pds p;
  // name must not be README, or the directory's duplicate check stops the test.
  p.members = {m, {.name = "README", .records = {ebcpad("NESTED " + name, 80)}, .ispf = Ispf{}}};
  return transmission(p);
}

}  // namespace xb
