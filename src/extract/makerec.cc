// One output record: gathered in the record buffer, translated, its
// sequence field and trailing blanks removed, and written as a line with an
// optional RDW in front:
//   RDW(4): length of the line's record + 4 (2, big-endian), X'0000'
//   record(n)  CR LF
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "extract/extract.h"

namespace {

// Grows the record buffer to hold need bytes (at least 4).
int recroom(Run& r, long need) {
  if (need < 4) need = 4;
  if (need <= r.reccap) return 0;
  auto* b = static_cast<unsigned char*>(realloc(r.rec, static_cast<size_t>(need)));
  if (!b) {
    fprintf(r.out, "Fatal error; storage allocation failed for %ld bytes\n", need);
    r.fatal = 1;
    return 1;
  }
  r.rec = b;
  r.reccap = need;
  return 0;
}

bool alldigits(const unsigned char* p) {
  for (int i = 0; i < 8; i++)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// The record's n bytes into the member file. Translated text stops at a
// zero byte and stores an LF as CR LF; untranslated records are data and
// go out as they are.
void writerecord(Run& r, long n) {
  FILE* f = r.fout;
  if (r.optrdw == '+') {
    unsigned char rdw[4] = {static_cast<unsigned char>((n + 4) >> 8 & 0xFF),
                            static_cast<unsigned char>((n + 4) & 0xFF), 0, 0};
    fwrite_unlocked(rdw, 1, 4, f);
  }
  const unsigned char* p = r.rec;
  if (r.opttran == '+') {
    const void* z = memchr(p, 0, static_cast<size_t>(n));
    if (z) n = static_cast<const unsigned char*>(z) - p;
    const unsigned char* end = p + n;
    while (const void* lf = memchr(p, '\n', static_cast<size_t>(end - p))) {
      auto* q = static_cast<const unsigned char*>(lf);
      fwrite_unlocked(p, 1, static_cast<size_t>(q - p), f);
      fwrite_unlocked("\r\n", 1, 2, f);
      p = q + 1;
    }
    n = end - p;
  }
  fwrite_unlocked(p, 1, static_cast<size_t>(n), f);
  fwrite_unlocked("\r\n", 1, 2, f);
}

}  // namespace

long makerec(Run& r, const unsigned char* data, long length) {
  if (!r.rec && recroom(r, r.lrecl)) return 1;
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
  long len = r.reclen;
  if (recroom(r, len)) return 1;
  if (r.recpos < len) memset(r.rec + r.recpos, 0, static_cast<size_t>(len - r.recpos));
  unsigned char* rec = r.rec;
  if (r.opttran == '+') ebcdic2ascii(r, rec, len);
  long n = len;
  if (r.optseq == '-' && n > 8) {
    if (r.vbfile) {
      if (alldigits(rec)) {
        memmove(rec, rec + 8, static_cast<size_t>(len - 8));
        n -= 8;
      }
    } else if (alldigits(rec + n - 8)) {
      n -= 8;
    }
  }
  if (r.opttrimblank == '+')
    while (n > 1 && rec[n - 1] == ' ') n--;
  if (n < 0) n = 1;  // an RDW below 4: the zero byte the record began with
  if (r.fout) writerecord(r, n);
  if (r.optlist == '+') {
    fwrite(rec, 1, strnlen(reinterpret_cast<const char*>(rec), static_cast<size_t>(n)), r.out);
    fputc('\n', r.out);
  }
  r.recpos = 0;
  return n + 2;
}
