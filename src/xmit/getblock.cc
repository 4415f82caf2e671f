// Data block assembly: the data segments of one unload record joined, raw,
// into the block buffer, with the end-of-member trailer test and the trace.
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "diag/diag.h"
#include "xmit/xmit.h"

static void blocktrace(Run& r) {
  const unsigned char* b = r.block;
  fprintf(r.out, "\nGetblock: Data Block %.3d length %.6d (0x%.4x) ", r.datablock, r.blocklen,
          static_cast<unsigned>(r.blocklen));
  fputs(r.blocktrailer ? "trailer\n" : "\n", r.out);
  fprintf(r.out, "Getblock: %.2x%.2x%.2x%.2x %.2x%.2x%.2x%.2x %.2x%.2x%.2x%.2x ... ", b[0], b[1],
          b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
  // A block shorter than a count field shows its bytes from offset 0.
  const unsigned char* e = r.blocklen >= countsize ? b + r.blocklen - countsize : b;
  fprintf(r.out, "%.2x%.2x%.2x%.2x %.2x%.2x%.2x%.2x %.2x%.2x%.2x%.2x \n", e[0], e[1], e[2], e[3],
          e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11]);
  if (r.optsnapblock == '+') snaplong(r, r.block, r.blocklen, "getblock: Block");
}

// Zeroes what is left of the earlier block behind the r.blocklen bytes just
// gathered: every byte behind a block is zero.
static void cleartail(Run& r) {
  if (r.blockdirty > r.blocklen)
    memset(r.block + r.blocklen, 0, static_cast<size_t>(r.blockdirty - r.blocklen));
  r.blockdirty = r.blocklen;
}

bool moredata(Run& r, bool first) {
  if (!first) {
    if (r.segflag & segcontrol) return false;
    getblock(r, 0);
    if (r.fatal) return false;
  }
  return !((r.segflag & segcontrol) && r.blocklen == 0);
}

void getblock(Run& r, int fromcurrent) {
  r.blocktrailer = 0;
  r.datablock++;
  if (!r.block) {
    r.block = static_cast<unsigned char*>(calloc(blockmax + blockguard, 1));
    if (!r.block) {
      fputs("Fatal error allocating buffer\n", r.out);
      r.fatal = 1;
      return;
    }
    r.blockdirty = 0;
  }
  if (fromcurrent) {
    if (r.segflag & segcontrol) {
      memset(r.block, 0, static_cast<size_t>(r.blockdirty));
      r.blockdirty = 0;
      fprintf(r.out, "Fatal error: getblock called with Control segflag %.2x\n", r.segflag);
      r.fatal = 1;
      return;
    }
    memcpy(r.block, r.line, static_cast<size_t>(r.seglen));
    r.blockat = r.segat;
  } else if (r.segflag & segcontrol) {
    // A control segment (or the end of the input) is still current: it is
    // not passed over, and the block is empty.
    r.blocklen = 0;
    r.pos = 0;
    cleartail(r);
    return;
  } else {
    r.seglen = 0;
    r.segflag = 0;
    r.blockat = r.inread - (r.inlen - r.inpos);
  }
  // The new block is copied over the old one; what the old one leaves
  // behind it is cleared when the new one is complete or cut short.
  r.blocklen = r.seglen;
  while (!(r.segflag & seglast)) {
    // The guard behind the block buffer has room for what the fixed-size
    // copy writes beyond the data; the tail is cleared with the rest.
    if (int wrote = getmidseg(r, r.block + r.blocklen, blockmax - r.blocklen)) {
      if (r.blockdirty < r.blocklen + wrote) r.blockdirty = r.blocklen + wrote;
      r.blocklen += r.seglen;
      continue;
    }
    getseg(r, 0);
    if (r.segflag & segcontrol) {
      cleartail(r);
      return;
    }
    if (r.blocklen + r.seglen > blockmax) {
      cleartail(r);
      memsettle(r);
      fputs("Fatal error; block exceeds buffer size!\n", r.out);
      r.fatal = 1;
      return;
    }
    memcpy(r.block + r.blocklen, r.line, static_cast<size_t>(r.seglen));
    r.blocklen += r.seglen;
    if (r.blockdirty < r.blocklen) r.blockdirty = r.blocklen;
  }
  cleartail(r);
  r.pos = countsize;
  const unsigned char* b = r.block;
  int n = r.blocklen;
  if (n >= countsize && b[n - 3] == 0 && b[n - 2] == 0 && b[n - 1] == 0) {
    r.blocktrailer = 1;
    r.maxpos = n - countsize;
  } else {
    r.maxpos = n;
  }
  if (r.optgetblock == '+' || r.optsnapblock == '+') blocktrace(r);
}

namespace {

// Records of len bytes, one segment each, may be read many at a time: no
// trace is on.
bool inruns(const Run& r, int len) {
  return len > 0 && len <= segmax - 3 && r.block && !r.msgfile && !r.dbugplain && r.getsegstats == 0 &&
         r.optgetseg != '+' && r.optsnapseg != '+' && r.optgetblock != '+' && r.optsnapblock != '+';
}

// Counts k records of len bytes, one segment each, as read.
void readrecs(Run& r, long k, int len) {
  r.segbytesread += k * (len + 2);
  r.segsread += k;
  r.datablock += static_cast<int>(k);
  r.seglen = len;
  r.segflag = segfirst | seglast;
  r.inrecord = false;
}

}  // namespace

const unsigned char* getrecrun(Run& r, int len, long most, long* count) {
  *count = 0;
  if (!inruns(r, len)) return nullptr;
  const int seg = len + 2;
  if (r.inlen - r.inpos < seg) topup(r);
  const unsigned char* first = r.inbuf + r.inpos;
  const unsigned char* p = first;
  const unsigned char* end = r.inbuf + r.inlen;
  long k = 0;
  while (k < most && end - p >= seg && p[0] == seg && p[1] == (segfirst | seglast)) {
    p += seg;
    k++;
  }
  if (k == 0) return nullptr;
  r.inpos = static_cast<int>(p - r.inbuf);
  readrecs(r, k, len);
  *count = k;
  return first + 2;
}

long getrecords(Run& r, int len) {
  const long most = blockmax / len;
  long k = 0, n;
  unsigned char* dst = r.block;
  // Run after run, as far as the input buffer holds them, into the block.
  while (k < most) {
    const unsigned char* p = getrecrun(r, len, most - k, &n);
    if (n == 0) break;
    for (long i = 0; i < n; i++, p += len + 2, dst += len) memcpy(dst, p, static_cast<size_t>(len));
    k += n;
  }
  if (k == 0) return 0;
  r.blocklen = static_cast<int>(k * len);
  if (r.blockdirty < r.blocklen) r.blockdirty = r.blocklen;
  cleartail(r);
  r.pos = 0;
  r.maxpos = r.blocklen;
  r.blocktrailer = 0;
  return k;
}
