// The segment reader. A segment is
//   length(1): the whole segment's size, these two header bytes included
//   flag(1):   X'80' first, X'40' last segment of a record, X'20' control
//   data(length - 2)
#include <cstring>

#include "common/common.h"
#include "diag/diag.h"
#include "xmit/xmit.h"

void getseg(Run& r, int trace) {
  bool aftercontrol = (r.segflag & segcontrol) != 0;  // the segment before was control
  r.pos = 0;
  r.segat = r.inread - (r.inlen - r.inpos);
  int len = getbyte(r);
  if (len < 0) {
    r.seglen = -3;
    r.segflag = -1;
    if (r.inrecord) r.incut = true;  // the record's last segment never came
  } else {
    r.segbytesread += len;
    r.seglen = len < 2 ? 0 : len - 2;
    r.segflag = getbyte(r);
    if (r.segflag < 0) {
      // Cut after the length byte: no data follows, and of the segment
      // only that byte is there.
      r.segbytesread += 1 - len;
      r.seglen = -3;
      r.incut = true;
    }
    r.inrecord = r.segflag >= 0 && !(r.segflag & seglast);
  }
  if (trace != 0 || r.getsegstats != 0 || r.optgetseg == '+') {
    if (r.segflag & segcontrol)
      fprintf(r.out, "Control segment; seglen %.4d, segflag %.2x\n", r.seglen, r.segflag);
    else
      fprintf(r.out, "Data segment; seglen %.4d, segflag %.2x\n", r.seglen, r.segflag);
  }
  int n = r.seglen > 0 ? r.seglen : 0;
  if (n > 0) {
    int avail = r.inlen - r.inpos;
    if (avail >= n) {
      memcpy(r.line, r.inbuf + r.inpos, static_cast<size_t>(n));
      r.inpos += n;
    } else {
      for (int i = 0; i < n; i++) {
        int c = getbyte(r);
        if (c < 0) {
          // The input ends inside the segment: its data is what came, and
          // the segment counts as the bytes that are there.
          r.incut = true;
          r.segbytesread -= n - i;
          n = i;
          r.seglen = i;
          break;
        }
        r.line[i] = static_cast<unsigned char>(c);
      }
    }
  }
  // Every byte behind the data is zero.
  memset(r.line + n, 0, sizeof r.line - static_cast<size_t>(n));
  if (trace == 1 || r.optsnapseg == '+') snaplong(r, r.line, r.seglen, "segment");
  // Text is read from control segments, message lines (the first of which
  // may be read ahead with the control record before it) and the first
  // segment of the input; the data segments of an unload are used raw, and
  // their tranline is all zero.
  r.segsread++;
  if ((r.segflag & segcontrol) || aftercontrol || r.msgfile || r.segsread == 1) {
    memcpy(r.tranline, r.line, sizeof r.line);
    ebcdic2ascii(r, r.tranline, n);
    r.tranlen = n;
  } else if (r.tranlen > 0) {
    memset(r.tranline, 0, static_cast<size_t>(r.tranlen));
    r.tranlen = 0;
  }
}

int getmidseg(Run& r, unsigned char* dst, int room) {
  // The longest segment there can be is in the input buffer.
  if (r.inlen - r.inpos < 2 + segmax || r.tranlen > 0 || r.msgfile || r.segsread == 0) return 0;
  if (r.getsegstats != 0 || r.optgetseg == '+' || r.optsnapseg == '+') return 0;
  if (r.segflag & segcontrol) return 0;  // the first segment after control is read as text
  const unsigned char* p = r.inbuf + r.inpos;
  int len = p[0], flag = p[1];
  if (len <= 2 || len - 2 > room || (flag & (segcontrol | seglast))) return 0;
  // A copy of fixed size, which the compiler makes a few vector moves with
  // no loop. What it copies behind the data is overwritten by the next
  // segment or cleared with the block's tail.
  memcpy(dst, p + 2, segmax);
  r.inpos += len;
  r.segbytesread += len;
  r.seglen = len - 2;
  r.segflag = flag;
  r.inrecord = true;  // the record goes on behind it
  r.segsread++;
  r.pos = 0;
  return segmax;
}
