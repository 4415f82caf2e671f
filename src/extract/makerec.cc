// One output record: gathered in the record buffer, translated, its
// sequence field and trailing blanks removed, and written as a line with an
// optional RDW in front:
//   RDW(4): length of the line's record + 4 (2, big-endian), X'0000';
//           X'FFFF0000' for a record longer than that halfword counts
//   record(n)  CR LF (LF under --lf)
// Under --utf8 each translated byte above X'7F' is written as the UTF-8 of
// its ISO 8859-1 character. The records of a member that is itself a
// transmission go out as they stand instead.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "extract/extract.h"
#include "translate/scan.h"

namespace {

// Grows the record buffer to hold need bytes (at least 4).
int recroom(Run& r, long need) {
  if (need < 4) need = 4;
  if (need <= r.reccap) return 0;
  auto* b = static_cast<unsigned char*>(realloc(r.rec, static_cast<size_t>(need)));
  if (!b) {
    memsettle(r);
    fprintf(r.out, "Fatal error; storage allocation failed for %ld bytes\n", need);
    r.fatal = 1;
    return 1;
  }
  r.rec = b;
  r.reccap = need;
  return 0;
}

// The eight bytes at p are decimal digits once translated through t (as
// they stand when t is null). zero >= 0 says that the codes zero to zero + 9
// are the only ones that read as digits (X'F0' through the default table,
// '0' untranslated): then the eight are tested as one word.
[[gnu::always_inline]] inline bool alldigits(const unsigned char* p, const unsigned char* t,
                                             int zero) {
  if (zero >= 0) return digits8(p, static_cast<unsigned char>(zero));
  for (int i = 0; i < 8; i++) {
    unsigned char c = t ? t[p[i]] : p[i];
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The length of rec[0, n) less its trailing blanks, as translated through t
// (as they stand when t is null), keeping the first byte. blank >= 0 is a
// code that reads as a blank: runs of it are passed over many at a time.
[[gnu::always_inline]] inline long trimmed(const unsigned char* rec, long n, const unsigned char* t,
                                           int blank) {
  if (blank >= 0 && n > 1) {
    long m = blankend(rec, n, static_cast<unsigned char>(blank));
    n = m > 0 ? m : 1;
  }
  while (n > 1 && (t ? t[rec[n - 1]] : rec[n - 1]) == ' ') n--;
  return n;
}

// Translates src[0, n) through t into dst (which may be src). With check
// set, true when the result holds a zero byte or an LF.
bool translate(unsigned char* dst, const unsigned char* src, long n, const unsigned char* t,
               bool check) {
  constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  constexpr uint64_t lfs = 0x0A0A0A0A0A0A0A0Au;
  if (!check) {
    for (long i = 0; i < n; i++) dst[i] = t[src[i]];
    return false;
  }
  uint64_t found = 0;
  long i = 0;
  for (; i + 8 <= n; i += 8) {
    unsigned char o[8];
    for (int k = 0; k < 8; k++) o[k] = t[src[i + k]];
    memcpy(dst + i, o, 8);
    uint64_t v, x;
    memcpy(&v, o, 8);
    x = v ^ lfs;
    found |= ((v - ones) & ~v & highs) | ((x - ones) & ~x & highs);  // a zero byte in v or x
  }
  bool special = found != 0;
  for (; i < n; i++) {
    dst[i] = t[src[i]];
    special = special || dst[i] == 0 || dst[i] == '\n';
  }
  return special;
}

// The table member records are translated through: the run's, or under
// --utf8 with a euro sign, the one of its own that gives it a byte.
const unsigned char* datatable(const Run& r) {
  return r.euro >= 0 ? r.datatab.data() : r.trantab.data();
}

// The run's table for two bytes at a time (makepairs). Made once per run,
// when the first record is translated: the table does not change once the
// input is read.
const uint16_t* pairtable(Run& r) {
  if (!r.pairsready) {
    makepairs(r.tranpairs, datatable(r));
    r.pairsready = true;
  }
  return r.tranpairs;
}

// The first of the ten codes that alone read as digits through the table
// (X'F0' for the default one), or -1 when the table has any other digit
// codes. Found once per run: the table does not change once the input is
// read.
int tabledigits(Run& r) {
  if (r.trandigits == -2) {
    r.trandigits = 0xF0;
    const unsigned char* t = datatable(r);
    for (int c = 0; c < 256; c++) {
      bool digit = t[c] >= '0' && t[c] <= '9';
      if (digit != (c >= 0xF0 && c <= 0xF9)) r.trandigits = -1;
    }
  }
  return r.trandigits;
}

// The table gives a zero byte or an LF for some code (a map file may make
// it so; the default table does not). Found once per run: the table does
// not change once the input is read.
bool tablespecial(Run& r) {
  if (r.transpecial < 0) {
    r.transpecial = 0;
    const unsigned char* t = datatable(r);
    for (int c = 0; c < 256; c++)
      if (t[c] == 0 || t[c] == '\n') r.transpecial = 1;
  }
  return r.transpecial != 0;
}

// The table gives a byte above X'7F' for some code (the default table does
// not). Found once per run, as tablespecial is.
bool tablehigh(Run& r) {
  if (r.tranhigh < 0) {
    r.tranhigh = 0;
    const unsigned char* t = datatable(r);
    for (int c = 0; c < 256; c++)
      if (t[c] >= 0x80) r.tranhigh = 1;
  }
  return r.tranhigh != 0;
}

// Appends n bytes to the member file's buffer, writing it out when full.
void put(Run& r, const unsigned char* p, size_t n) {
  while (n > outbufsize - static_cast<size_t>(r.outlen)) {
    size_t k = outbufsize - static_cast<size_t>(r.outlen);
    memcpy(r.outbuf + r.outlen, p, k);
    r.outlen += static_cast<long>(k);
    outflush(r);
    p += k;
    n -= k;
  }
  memcpy(r.outbuf + r.outlen, p, n);
  r.outlen += static_cast<long>(n);
}

// The RDW of an output record of n bytes into o[0, 4): n + 4 big-endian,
// then X'0000'. A record whose n + 4 is more than the halfword holds gets
// X'FFFF0000', which no record of that length has: false then.
bool setrdw(unsigned char* o, long n) {
  const bool fits = n + 4 <= 0xFFFF;
  o[0] = fits ? static_cast<unsigned char>((n + 4) >> 8 & 0xFF) : 0xFF;
  o[1] = fits ? static_cast<unsigned char>((n + 4) & 0xFF) : 0xFF;
  o[2] = 0;
  o[3] = 0;
  return fits;
}

void putrdw(Run& r, long n) {
  unsigned char rdw[4];
  if (!setrdw(rdw, n)) r.rdwlong = true;
  put(r, rdw, 4);
}

// How the run's records are edited and written: the options, and what the
// table says about digits, blanks and the codes that need the text rules.
struct Edit {
  const unsigned char* t;  // the table; null under -tran
  bool seq;                // sequence fields are removed
  bool vb;                 // ... from the front of variable-length records
  bool trim;
  bool rdw;
  bool special;            // the table gives a zero byte or an LF for some code
  bool wide;               // --utf8, and the table gives a byte above X'7F' for some code
  int euro;                // the byte written as the euro sign under wide; -1: none
  int eol;                 // the line end's length: 2 (CR LF), 1 under --lf (LF)
  int digits;              // as alldigits takes it
  int blank;               // as trimmed takes it
};

Edit editof(Run& r) {
  Edit e{};
  e.t = r.opttran == '+' ? datatable(r) : nullptr;
  e.seq = r.optseq == '-' && !r.cutrec;  // a record cut short keeps what came of it
  e.vb = r.vbfile != 0;
  e.trim = r.opttrimblank == '+';
  e.rdw = r.optrdw == '+';
  e.special = e.t && tablespecial(r);
  e.wide = e.t && r.utf8 && tablehigh(r);
  e.euro = r.euro;
  e.eol = r.lf ? 1 : 2;
  e.digits = e.t ? tabledigits(r) : '0';
  // The EBCDIC blank, when the table makes it one.
  e.blank = !e.t ? ' ' : e.t[0x40] == ' ' ? 0x40 : -1;
  return e;
}

// The line end: CR LF, or LF alone.
void puteol(Run& r, const Edit& e) {
  static const unsigned char crlf[2] = {'\r', '\n'};
  put(r, crlf + 2 - e.eol, static_cast<size_t>(e.eol));
}

// The bytes one translated byte c above X'7F' takes as UTF-8.
inline int widthof(const Edit& e, unsigned char c) {
  return c == e.euro ? 3 : 2;
}

// Writes the UTF-8 of the translated byte c above X'7F' at o: its length.
inline int putwide(unsigned char* o, const Edit& e, unsigned char c) {
  if (c == e.euro) {
    o[0] = 0xE2;  // U+20AC
    o[1] = 0x82;
    o[2] = 0xAC;
    return 3;
  }
  o[0] = static_cast<unsigned char>(0xC0 | c >> 6);
  o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 2;
}

// Makes the n translated bytes at p UTF-8 in place (the room behind them
// takes the growth): their new length.
long widen(unsigned char* p, long n, const Edit& e) {
  long extra = 0;
  for (long i = 0; i < n; i++)
    if (p[i] >= 0x80) extra += widthof(e, p[i]) - 1;
  if (extra == 0) return n;
  long j = n + extra;
  for (long i = n - 1; i >= 0; i--) {
    unsigned char c = p[i];
    if (c < 0x80) {
      p[--j] = c;
    } else {
      unsigned char w[3];
      int k = putwide(w, e, c);
      j -= k;
      memcpy(p + j, w, static_cast<size_t>(k));
    }
  }
  return n + extra;
}

// The bytes the translated text of n bytes at p takes in the member file
// by the text rules puttext follows, its line end left out; *n becomes the
// length up to a zero byte.
long textlength(const Edit& e, const unsigned char* p, long* n, bool special) {
  if (special)
    if (const void* z = memchr(p, 0, static_cast<size_t>(*n))) *n = static_cast<const unsigned char*>(z) - p;
  const bool crs = special && e.eol == 2;
  long body = *n;
  for (long i = 0; i < *n; i++) {
    if (crs && p[i] == '\n') body++;
    if (e.wide && p[i] >= 0x80) body += widthof(e, p[i]) - 1;
  }
  return body;
}

// Translated text of n bytes at p into the member file, its RDW and its
// line end: it stops at a zero byte and an LF is stored as CR LF when the
// table gives such codes (special; under --lf an LF stays one), and each
// byte above X'7F' is UTF-8 under --utf8. The RDW gives the n bytes the
// record kept, or under --utf8 the bytes written. The bytes written, the
// RDW left out.
long puttext(Run& r, const Edit& e, const unsigned char* p, long n, bool special) {
  const long kept = n;
  const long body = textlength(e, p, &n, special);
  const bool crs = special && e.eol == 2;
  if (e.rdw) putrdw(r, e.wide ? body : kept);
  const unsigned char* end = p + n;
  const unsigned char* run = p;  // bytes that go out as they are, from here
  for (const unsigned char* q = p; q < end; q++) {
    unsigned char c = *q;
    if (!(crs && c == '\n') && !(e.wide && c >= 0x80)) continue;
    put(r, run, static_cast<size_t>(q - run));
    unsigned char o[3];
    int k = c == '\n' ? (o[0] = '\r', o[1] = '\n', 2) : putwide(o, e, c);
    put(r, o, static_cast<size_t>(k));
    run = q + 1;
  }
  put(r, run, static_cast<size_t>(end - run));
  puteol(r, e);
  return body + e.eol;
}

// The record's n bytes in r.rec into the member file, with its RDW and line
// end. Translated text that may hold a zero byte or an LF (special), or that
// --utf8 widens, follows the text rules; untranslated records are data and
// go out as they are. The record buffer has room for the line end behind the
// n bytes. The bytes written, the RDW left out.
long writerecord(Run& r, const Edit& e, long n, bool special) {
  if (e.t && (special || e.wide)) return puttext(r, e, r.rec, n, special);
  if (e.rdw) putrdw(r, n);
  unsigned char* o = r.rec + n;
  if (e.eol == 2) *o++ = '\r';
  *o = '\n';
  put(r, r.rec, static_cast<size_t>(n + e.eol));
  return n + e.eol;
}

// The sequence field of the len bytes at *p, found through the table:
// moves *p past a removed leading field and returns the length that stays.
[[gnu::always_inline]] inline long seqlen(const Edit& e, const unsigned char** p, long len) {
  if (!e.seq || len <= 8) return len;
  if (!e.vb) return alldigits(*p + len - 8, e.t, e.digits) ? len - 8 : len;
  if (!alldigits(*p, e.t, e.digits)) return len;
  *p += 8;
  return len - 8;
}

// The sequence field and the trailing blanks of the len bytes at *p, as
// seqlen and trimmed find them.
[[gnu::always_inline]] inline long editlen(const Edit& e, const unsigned char** p, long len) {
  long n = seqlen(e, p, len);
  return e.trim ? trimmed(*p, n, e.t, e.blank) : n;
}

// One whole record of len bytes at src into the member file, through a
// table that gives a zero byte or an LF for some code, or that --utf8
// widens: its byte count; 1 with r.fatal set when storage fails.
long putspecial(Run& r, const Edit& e, const unsigned char* src, long len) {
  long n = editlen(e, &src, len);
  if (recroom(r, n)) return 1;
  bool special = translate(r.rec, src, n, e.t, e.special);
  return puttext(r, e, r.rec, n, special);
}

}  // namespace

long makerec(Run& r, const unsigned char* data, long length) {
  // The buffer starts at LRECL (at most a block's size) and grows as records need.
  if (!r.rec && recroom(r, r.lrecl < blockmax ? r.lrecl : blockmax)) return 1;
  if (!data) {
    memset(r.rec, 0, 4);
    r.recpos = 0;
    return 0;
  }
  if (length > 0) {
    if (recroom(r, r.recpos + length)) return 1;
    memcpy(r.rec + r.recpos, data, static_cast<size_t>(length));
    r.recpos += length;
    return 0;
  }
  // Finish: r.reclen is the record's length; bytes not gathered are zero.
  // The sequence field and the blanks are found through the table, and only
  // the bytes that stay are translated.
  long len = r.reclen;
  if (recroom(r, len + 2)) return 1;  // and the line end behind it
  if (r.recpos < len) memset(r.rec + r.recpos, 0, static_cast<size_t>(len - r.recpos));
  unsigned char* rec = r.rec;
  const Edit e = editof(r);
  const unsigned char* t = e.t;
  const unsigned char* p = rec;
  long n = editlen(e, &p, len);
  if (p != rec) memmove(rec, p, static_cast<size_t>(n > 0 ? n : 0));
  bool special = false;
  if (t && n > 0) special = translate(rec, rec, n, t, e.special);
  if (n < 0) {
    n = 1;  // an RDW below 4: the zero byte the record began with
    special = true;
  }
  long bytes = 0;
  if (r.outfd >= 0 && !asbytes(r.memform)) {
    bytes = writerecord(r, e, n, special);
  } else {
    // What the file would take: the same count, nothing written.
    long k = n;
    bytes = t && (special || e.wide) ? textlength(e, rec, &k, special) + e.eol : n + e.eol;
  }
  // A record too short for its RDW, through a table without such codes,
  // counts as its one zero byte and the line end.
  if (t && special && !tablespecial(r)) bytes = n + e.eol;
  if (r.optlist == '+') {
    long long at = spanstart(r);
    // The text up to a zero byte, and the line end. A euro sign's byte
    // reads as the blank it is on the console.
    size_t k = strnlen(reinterpret_cast<const char*>(rec), static_cast<size_t>(n));
    for (size_t i = 0; i < k; i++)
      if (rec[i] == e.euro) rec[i] = ' ';
    puttranstext(r, r.out, rec, k);
    fputc('\n', r.out);
    spanend(r, at, false);
  }
  r.recpos = 0;
  return bytes;
}

long putrecs(Run& r, const unsigned char* src, long count, long len, long stride) {
  if (stride < 0) stride = len;
  const Edit e = editof(r);
  long bytes = 0;
  // Records the text rules edit, or too long to be widened in a buffer,
  // one at a time.
  if (e.special || (e.wide && 4 + 3 * len + tranreach + 2 > outbufsize)) {
    for (long k = 0; k < count; k++, src += stride) {
      bytes += putspecial(r, e, src, len);
      if (r.fatal) return 1;
    }
    return bytes;
  }
  // The buffer's fill and the edit are kept here while the records go in:
  // stores into the buffer could otherwise change any field of the run.
  const uint16_t* pairs = e.t ? pairtable(r) : nullptr;
  unsigned char* out = r.outbuf;
  long outlen = r.outlen;
  bool fits = true;  // every RDW counts its record
  for (long k = 0; k < count; k++, src += stride) {
    const unsigned char* p = src;
    long n = editlen(e, &p, len);
    // Room for the RDW, the record (three times over when widened), the
    // translation's reach and the line end.
    if (outlen + 4 + (e.wide ? 3 * n : n) + tranreach + 2 > outbufsize) {
      r.outlen = outlen;
      outflush(r);
      out = r.outbuf;  // the other buffer, while this one is written
      outlen = r.outlen;
    }
    unsigned char* rdw = out + outlen;
    if (e.rdw) outlen += 4;
    if (pairs)
      trancopy(out + outlen, p, n, pairs);  // the guard behind the block has its reach
    else
      memcpy(out + outlen, p, static_cast<size_t>(n));
    if (e.wide) n = widen(out + outlen, n, e);
    if (e.rdw && !setrdw(rdw, n)) fits = false;
    if (e.eol == 2) out[outlen + n++] = '\r';
    out[outlen + n++] = '\n';
    outlen += n;
    bytes += n;
  }
  r.outlen = outlen;
  if (!fits) r.rdwlong = true;
  return bytes;
}

long putraw(Run& r, const unsigned char* src, long len) {
  put(r, src, static_cast<size_t>(len));
  return len;
}
