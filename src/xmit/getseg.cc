// The segment reader. A segment is
//   length(1): the whole segment's size, these two header bytes included
//   flag(1):   X'80' first, X'40' last segment of a record, X'20' control
//   data(length - 2)
#include <cstring>

#include "common/common.h"
#include "diag/diag.h"
#include "xmit/xmit.h"

void getseg(Run& r, int trace) {
  r.pos = 0;
  memset(r.line, 0, sizeof r.line);
  int len = getbyte(r);
  if (len < 0) {
    r.seglen = -3;
    r.segflag = -1;
  } else {
    r.segbytesread += len;
    r.seglen = len < 2 ? 0 : len - 2;
    r.segflag = getbyte(r);
    if (r.segflag < 0) r.seglen = -3;  // cut after the length byte: no data follows
  }
  if (trace != 0 || r.getsegstats != 0 || r.optgetseg == '+') {
    if (r.segflag & segcontrol)
      fprintf(r.out, "Control segment; seglen %.4d, segflag %.2x\n", r.seglen, r.segflag);
    else
      fprintf(r.out, "Data segment; seglen %.4d, segflag %.2x\n", r.seglen, r.segflag);
  }
  if (r.seglen > 0) {
    int n = r.seglen;
    int avail = r.inlen - r.inpos;
    if (avail >= n) {
      memcpy(r.line, r.inbuf + r.inpos, static_cast<size_t>(n));
      r.inpos += n;
    } else {
      for (int i = 0; i < n; i++) {
        int c = getbyte(r);
        r.line[i] = static_cast<unsigned char>(c < 0 ? 0xFF : c);
      }
    }
  }
  if (trace == 1 || r.optsnapseg == '+') snaplong(r, r.line, r.seglen, "segment");
  memcpy(r.tranline, r.line, sizeof r.line);
  if (r.seglen > 0) ebcdic2ascii(r, r.tranline, r.seglen);
}
