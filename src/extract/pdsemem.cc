// The member data walk of a PDSE unload. Each record after the directory is
// one count field and its key and data,
//   type(1) zero(5) TTR(3) KL(1) DL(2)  key(KL)  data(DL)
// and the TTR, a member token, names the member the record belongs to: the
// data blocks (X'00') of a TTR go to the files of the directory entries with
// that TTR, and X'80' ends them. A member ends at its X'80', at a record of
// another member, at X'C2' or at the end of the data; its blocks are cut into
// records as a PDS member's are, but for a member --member leaves out, whose
// data is counted as read and no more. Attribute records are stepped over.
#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "extract/extract.h"
#include "lib/lib.h"
#include "unload/unload.h"
#include "xmit/xmit.h"

long findttr(const Run& r, uint32_t ttr) {
  long lo = 0, hi = (r.dirlen - r.dirbase) / direntsize;
  while (lo < hi) {
    long mid = lo + (hi - lo) / 2;
    if (getvbin(r.dir + r.dirbase + mid * direntsize + dirttr, 3) < ttr)
      lo = mid + 1;
    else
      hi = mid;
  }
  long off = r.dirbase + lo * direntsize;
  if (off < r.dirlen && getvbin(r.dir + off + dirttr, 3) == ttr) return off;
  return -1;
}

namespace {

// Data of a TTR that no member of the directory has, or whose member has
// ended: counted as read, not written; reported once per TTR.
void stray(Run& r, uint32_t ttr) {
  if (!r.strayttrs.insert(ttr).second) return;
  char text[80];
  snprintf(text, sizeof text, "Warning - data of TTR %06X belongs to no member; not written\n",
           static_cast<unsigned>(ttr));
  endwarning(r, text);
}

// A record of the TTR that is not as long as its count field says (the
// bytes present are used), or a program object's page that is not whole:
// reported once per TTR.
void damaged(Run& r, uint32_t ttr) {
  if (!r.damagedttrs.insert(ttr).second) return;
  char text[100];
  snprintf(text, sizeof text,
           "Warning - a record of TTR %06X does not match its count field; the member may be damaged\n",
           static_cast<unsigned>(ttr));
  r.countwarnings.emplace_back(text);
  r.failed = 1;
}

// Makes the member with the TTR current, its files open, unless it is
// already: true when its data is to be written. The block data
// r.block[start, end) is its first, when it begins here.
bool member(Run& r, uint32_t ttr, int* result, long start = 0, long end = 0) {
  if (r.memcurrent && r.memttr == ttr) return true;
  if (r.memcurrent && endmem(r)) {
    *result = 1;
    return false;
  }
  long off = findttr(r, ttr);
  // An entry whose file state is set has had its data already.
  if (off < 0 || (r.dir[off + dirstate] & ~dirwhenbit) != 0) {
    stray(r, ttr);
    return false;
  }
  r.memttr = ttr;
  walknote(r, ttr, 0);
  firstform(r, start, end);
  startmem(r, off);
  return true;
}

// Handles the record in r.block. *ended is set at the end of the unload,
// after which records are stepped over. 0, or 1 with r.fatal set.
int pdserecord(Run& r, bool* ended) {
  const unsigned char* b = r.block;
  long n = r.blocklen;
  if (*ended || n < countsize) return 0;
  int type = b[0];
  uint32_t ttr = getvbin(b + pdsettr, 3);
  const long dl = getvbin(b + countdl, 2);
  long start = countsize + b[countkl], end = start + dl;
  // A record that the input's end cuts short is the cut's; any other is as
  // long as its count field says.
  const bool cut = r.incut && n < end;
  bool known = type == pdsedata || type == pdsedataend || type == pdsememattr ||
               type == pdsememattrend || type == pdsedsattr || type == pdsedirend || type == pdseend;
  if (known && !r.incut && n != end) damaged(r, ttr);
  if (start > n) start = n;
  if (end > n) end = n;
  int result = 0;
  switch (type) {
    case pdsedata: {
      if (r.pdse == 2 && !cut && (end - start) % 4096 != 0) damaged(r, ttr);
      if (cut && end == start) return 0;  // none of its data came
      // The data of a member that --member leaves out is neither written
      // nor listed.
      if (member(r, ttr, &result, start, end) && !r.memleftout)
        return blockrecords(r, start, end, cut);
      if (!result) r.databytesread += blockbytes(r, end - start);
      return result;
    }
    case pdsedataend:
      if (member(r, ttr, &result)) return endmem(r);
      return result;
    case pdsememattr:
    case pdsememattrend:
    case pdsedsattr:
    case pdsedirend:
      return 0;
    case pdseend:
      *ended = true;
      return endmem(r);
    default:
      if (!r.typeseen[type]) {
        r.typeseen[type] = true;
        char text[80];
        snprintf(text, sizeof text, "Warning - unknown PDSE record type X'%02X' stepped over\n",
                 static_cast<unsigned>(type));
        endwarning(r, text);
      }
      return 0;
  }
}

}  // namespace

int writepdse(Run& r) {
  if (writenothing(r)) return 1;
  datasetext(r);
  if (closeout(r, 1)) return 1;  // the header: no member is current yet
  bool ended = false;
  long within;
  if (r.walk) {
    int k = walkfile(r, &within);
    if (k != 0) return k < 0 ? 1 : 0;
  }
  for (bool first = true; moredata(r, first); first = false) {
    if (pdserecord(r, &ended)) {
      r.fatal = 1;
      return 1;
    }
  }
  if (r.fatal) return 1;
  walkend(r);
  if (r.incut && r.memcurrent) r.memcut = true;  // the walk ends inside the member's data
  return endmem(r);
}
