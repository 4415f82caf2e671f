// One output record: gathered in the record buffer, translated, its
// sequence field and trailing blanks removed, and written as a line with an
// optional RDW in front:
//   RDW(4): length of the line's record + 4 (2, big-endian), X'0000'
//   record(n)  CR LF
// The records of a member that is itself a transmission go out as they
// stand instead.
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

// The run's table for two bytes at a time (makepairs). Made once per run,
// when the first record is translated: the table does not change once the
// input is read.
const uint16_t* pairtable(Run& r) {
  if (!r.pairsready) {
    makepairs(r.tranpairs, r.trantab.data());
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
    for (int c = 0; c < 256; c++) {
      bool digit = r.trantab[c] >= '0' && r.trantab[c] <= '9';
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
    for (unsigned char c : r.trantab)
      if (c == 0 || c == '\n') r.transpecial = 1;
  }
  return r.transpecial != 0;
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
// then X'0000'.
void setrdw(unsigned char* o, long n) {
  o[0] = static_cast<unsigned char>((n + 4) >> 8 & 0xFF);
  o[1] = static_cast<unsigned char>((n + 4) & 0xFF);
  o[2] = 0;
  o[3] = 0;
}

void putrdw(Run& r, long n) {
  unsigned char rdw[4];
  setrdw(rdw, n);
  put(r, rdw, 4);
}

// The bytes that translated text of n bytes at p takes in the member file:
// up to its first zero byte, an LF counting as CR LF, and the line end.
long textbytes(const unsigned char* p, long n) {
  const void* z = memchr(p, 0, static_cast<size_t>(n));
  if (z) n = static_cast<const unsigned char*>(z) - p;
  long k = n + 2;
  for (long i = 0; i < n; i++) k += p[i] == '\n';
  return k;
}

// Translated text into the member file: it stops at a zero byte, and an LF
// is stored as CR LF; then the line end.
void puttext(Run& r, const unsigned char* p, long n) {
  static const unsigned char crlf[2] = {'\r', '\n'};
  const void* z = memchr(p, 0, static_cast<size_t>(n));
  if (z) n = static_cast<const unsigned char*>(z) - p;
  const unsigned char* end = p + n;
  while (const void* lf = memchr(p, '\n', static_cast<size_t>(end - p))) {
    auto* q = static_cast<const unsigned char*>(lf);
    put(r, p, static_cast<size_t>(q - p));
    put(r, crlf, 2);
    p = q + 1;
  }
  put(r, p, static_cast<size_t>(end - p));
  put(r, crlf, 2);
}

// The record's n bytes in r.rec into the member file. Translated text that
// may hold a zero byte or an LF (special) follows the text rules;
// untranslated records are data and go out as they are. The record buffer
// has room for the line end behind the n bytes.
void writerecord(Run& r, long n, bool special) {
  if (r.optrdw == '+') putrdw(r, n);
  if (r.opttran == '+' && special) {
    puttext(r, r.rec, n);
    return;
  }
  r.rec[n] = '\r';
  r.rec[n + 1] = '\n';
  put(r, r.rec, static_cast<size_t>(n + 2));
}

// How the run's records are edited: the options, and what the table says
// about digits, blanks and the codes that need the text rules.
struct Edit {
  const unsigned char* t;  // the table; null under -tran
  bool seq;                // sequence fields are removed
  bool vb;                 // ... from the front of variable-length records
  bool trim;
  bool rdw;
  bool special;            // the table gives a zero byte or an LF for some code
  int digits;              // as alldigits takes it
  int blank;               // as trimmed takes it
};

Edit editof(Run& r) {
  Edit e{};
  e.t = r.opttran == '+' ? r.trantab.data() : nullptr;
  e.seq = r.optseq == '-' && !r.cutrec;  // a record cut short keeps what came of it
  e.vb = r.vbfile != 0;
  e.trim = r.opttrimblank == '+';
  e.rdw = r.optrdw == '+';
  e.special = e.t && tablespecial(r);
  e.digits = e.t ? tabledigits(r) : '0';
  // The EBCDIC blank, when the table makes it one.
  e.blank = !e.t ? ' ' : e.t[0x40] == ' ' ? 0x40 : -1;
  return e;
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
// table that gives a zero byte or an LF for some code: its byte count; 1
// with r.fatal set when storage fails.
long putspecial(Run& r, const Edit& e, const unsigned char* src, long len) {
  long n = editlen(e, &src, len);
  if (e.rdw) putrdw(r, n);
  if (r.outlen + n + 2 > outbufsize) outflush(r);
  unsigned char* o = r.outbuf + r.outlen;
  if (translate(o, src, n, e.t, true)) {
    // Text that holds a zero byte or an LF: written by the text rules.
    if (recroom(r, n)) return 1;
    memcpy(r.rec, o, static_cast<size_t>(n));
    puttext(r, r.rec, n);
    return textbytes(r.rec, n);
  }
  o[n] = '\r';
  o[n + 1] = '\n';
  r.outlen += n + 2;
  return n + 2;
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
  if (r.outfd >= 0 && !asbytes(r.memform)) writerecord(r, n, special);
  if (r.optlist == '+') {
    long long at = spanstart(r);
    fwrite(rec, 1, strnlen(reinterpret_cast<const char*>(rec), static_cast<size_t>(n)), r.out);
    fputc('\n', r.out);
    spanend(r, at, false);
  }
  r.recpos = 0;
  // Text that may hold a zero byte or an LF counts the bytes it takes.
  return t && special && tablespecial(r) ? textbytes(rec, n) : n + 2;
}

long putrecs(Run& r, const unsigned char* src, long count, long len, long stride) {
  if (stride < 0) stride = len;
  const Edit e = editof(r);
  long bytes = 0;
  if (e.special) {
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
  for (long k = 0; k < count; k++, src += stride) {
    const unsigned char* p = src;
    long n = editlen(e, &p, len);
    if (outlen + 4 + n + tranreach + 2 > outbufsize) {
      r.outlen = outlen;
      outflush(r);
      out = r.outbuf;  // the other buffer, while this one is written
      outlen = r.outlen;
    }
    if (e.rdw) {
      setrdw(out + outlen, n);
      outlen += 4;
    }
    if (pairs)
      trancopy(out + outlen, p, n, pairs);  // the guard behind the block has its reach
    else
      memcpy(out + outlen, p, static_cast<size_t>(n));
    out[outlen + n] = '\r';
    out[outlen + n + 1] = '\n';
    outlen += n + 2;
    bytes += n + 2;
  }
  r.outlen = outlen;
  return bytes;
}

long putraw(Run& r, const unsigned char* src, long len) {
  put(r, src, static_cast<size_t>(len));
  return len;
}
