// Snap dumps: a header line, then per 16 bytes the address, the offset, the
// bytes in hexadecimal and the same bytes as characters.
#include "diag/diag.h"

#include <cinttypes>
#include <cstring>

#include "common/common.h"

// Prints a buffer as rows of 16 bytes to r.snap, or to r.out when no snap file is set. Output to
// r.out is bracketed by spanstart and spanend; at stays -1 for a snap file, which skips both.
// Under +snaphalt a zero length prints nothing here, otherwise snapchunk still prints its header.
int snaplong(Run& r, const unsigned char* data, long length, const char* title) {
  if (r.optsnaphalt != '+') return snapchunk(r, data, length, 0, title);
  for (long off = 0; off < length; off += 256) {
    if (length > 256) {
      FILE* f = r.snap ? r.snap : r.out;
      const long long at = f == r.out ? spanstart(r) : -1;
      fprintf(f, "Segmented snap; total length %ld, offset %ld (0x%.2lx)\n", length, off,
              static_cast<unsigned long>(off));
      if (at >= 0) spanend(r, at, false, true);
    }
    // 600 bytes go out as chunks of 256, 256 and 88.
    long n = length - off < 256 ? length - off : 256;
    int rc = snapchunk(r, data + off, n, off, title);
    if (rc) return rc;
  }
  return 0;
}

int snapchunk(Run& r, const unsigned char* data, long length, long offset,
              const char* title) {
  FILE* f = r.snap ? r.snap : r.out;
  const long long at = f == r.out ? spanstart(r) : -1;  // the input's own bytes: no line of the report
  if (r.snapcr) fputc('\n', f);
  if (r.snapshorthdr) {
    fputs(title, f);
    fputc('\n', f);
  } else {
    fprintf(f, "<snap> %p.%d (0x%.4X) ", static_cast<const void*>(data),
            static_cast<int>(length), static_cast<unsigned>(length));
    fputs(title, f);
    fputc('\n', f);
  }
  // The short header holds for one chunk only; the next caller must set it again.
  r.snapshorthdr = 0;
  static const char hex[] = "0123456789abcdef";
  for (long p = 0; p < length; p += 16) {
    // The longest row, with 16-digit address and offset, takes about 90 bytes.
    char line[160];
    int k = 0;
    if (r.showsnapaddr)
      k = snprintf(line, sizeof line, "%.8" PRIXPTR " %.4lx  ",
                   reinterpret_cast<uintptr_t>(data + p), static_cast<unsigned long>(offset + p));
    else
      k = snprintf(line, sizeof line, "%.4lx  ", static_cast<unsigned long>(offset + p));
    for (int i = 0; i < 16; i++) {
      if (p + i < length) {
        line[k++] = hex[data[p + i] >> 4];
        line[k++] = hex[data[p + i] & 15];
      } else {
        // Blanks stand in for absent bytes so that the character column stays aligned: a last row
        // of 4 bytes gets 24.
        line[k++] = ' ';
        line[k++] = ' ';
      }
      if (i % 4 == 3) line[k++] = ' ';
    }
    line[k++] = '*';
    for (int i = 0; i < 16 && p + i < length; i++) {
      unsigned char b = data[p + i];
      unsigned char c = r.snapassumeascii ? b : r.trantab[b];
      // The translated character wins; failing that, a byte printable as it stands, so X'41' can
      // still show as A.
      if (c >= 0x20 && c <= 0x7E)
        line[k++] = static_cast<char>(c);
      else if (b >= 0x20 && b <= 0x7E)
        line[k++] = static_cast<char>(b);
      else
        line[k++] = '.';
    }
    line[k++] = '*';
    line[k++] = '\n';
    fwrite(line, 1, static_cast<size_t>(k), f);
  }
  r.snapassumeascii = 0;
  if (at >= 0) spanend(r, at, false, true);
  // Asked after the span is closed; a nonzero answer ends snaplong's loop.
  if (r.optsnaphalt == '+') return halt(r, nullptr);
  return 0;
}
