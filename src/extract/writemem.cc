// The member data walk. Each member data record holds one or more blocks,
// each behind its own count field (KL and DL give the key and data lengths):
//   count field(12)  key(KL)  data(DL)
// A count field whose KL and DL are zero ends the current member. Fixed-
// length data is cut into records of LRECL bytes; variable-length data is
//   BDW(4), then per record RDW(4): length incl. the RDW(2) zero(2), data
// and each block of undefined-length data is one record.
#include <cstring>

#include "common/common.h"
#include "extract/extract.h"
#include "lib/lib.h"
#include "unload/unload.h"
#include "xmit/xmit.h"

namespace {

// The n bytes at p begin like a transmission: the first segment of a
// control record (length byte, flag X'E0' or X'A0') that holds "INMR01" in
// EBCDIC.
bool isxmit(const unsigned char* p, long n) {
  static const unsigned char inmr01[6] = {0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF1};
  if (n < 8 || p[0] < 8) return false;
  if (p[1] != (segfirst | seglast | segcontrol) && p[1] != (segfirst | segcontrol)) return false;
  return memcmp(p + 2, inmr01, sizeof inmr01) == 0;
}

}  // namespace

bool nativebytes(const Run& r) {
  return r.native && !r.text && (r.recfm & 0xC0) == 0xC0;
}

const char* memberkind(const Run& r) {
  if (r.memisxmit) return "transmission";
  if (r.memform != 0) return asbytes(r.memform) ? "bytes" : "text";
  // No record came: the form its records would have had.
  return r.pdse == 2 || r.raw || nativebytes(r) ? "bytes" : "text";
}

void formof(Run& r, const unsigned char* data, long have) {
  if (r.memform != 0) return;
  const bool raw = r.raw || nativebytes(r);
  r.memisxmit = isxmit(data, have);
  r.memform = r.pdse == 2                                        ? membytes
              : (r.opttran == '+' || raw) && isxmit(data, have) ? memxmit
              : raw                                              ? memraw
                                                                 : memtext;
}

void firstform(Run& r, long start, long end) {
  if (!r.native || r.memform != 0) return;
  const unsigned char* b = r.block;
  long len = end - start;
  if ((r.recfm & 0xC0) == 0xC0 || !r.vbfile) {
    if (len <= 0) return;
    long have = (r.recfm & 0xC0) == 0xC0 || r.lrecl <= 0 || len < r.lrecl ? len : r.lrecl;
    formof(r, b + start, have);
    return;
  }
  // Behind the BDW, the first record's RDW.
  if (len < 8) return;
  long want = static_cast<long>(getvbin(b + start + 4, 2)) - 4;
  long have = want < len - 8 ? want : len - 8;
  if (have >= 0) formof(r, b + start + 8, have);
}

int memrecord(Run& r, const unsigned char* data, long have, long len, const unsigned char* rdw) {
  if (r.prtoutrec)
    fprintf(r.out, "%.4x %.4x %.4lx ", static_cast<unsigned>(r.blocklen),
            static_cast<unsigned>(r.maxpos), static_cast<unsigned long>(data - r.block));
  formof(r, data, have);
  if (r.memform == memraw) {
    // The record's bytes as the unload holds them, its RDW in front.
    if (r.outfd >= 0) {
      if (rdw) r.membyteswritten += putraw(r, rdw, 4);
      r.membyteswritten += putraw(r, data, have);
      r.memrecswritten++;
    }
    if (r.optlist == '+') {
      long long at = spanstart(r);
      if (rdw) fwrite(rdw, 1, 4, r.out);
      fwrite(data, 1, static_cast<size_t>(have), r.out);
      fputc('\n', r.out);
      spanend(r, at, false);
    }
    return 0;
  }
  if (asbytes(r.memform)) {
    if (r.outfd >= 0) {
      r.membyteswritten += putraw(r, data, have);
      r.memrecswritten++;
      // -r -t: the transmission the file would hold, for its nested run.
      if (r.recursive && r.test && r.memform == memxmit)
        r.xmibytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(have));
    }
    if (r.optlist != '+') return 0;
    // +list shows the record as it shows every member's.
  } else if (have == len && r.outfd >= 0 && r.optlist != '+') {
    // A whole record in the block goes to the file without being gathered.
    long n = putrecs(r, data, 1, len);
    if (r.fatal) return 1;
    r.membyteswritten += n;
    r.memrecswritten++;
    return 0;
  }
  if (makerec(r, nullptr, 0)) return 1;
  if (have > 0 && makerec(r, data, have)) return 1;
  r.reclen = len;
  long n = makerec(r, r.rec, 0);
  if (r.fatal) return 1;
  if (r.outfd >= 0 && !asbytes(r.memform)) {
    r.membyteswritten += n;
    r.memrecswritten++;
  }
  return 0;
}

long long blockbytes(const Run& r, long len) {
  if ((r.recfm & 0xC0) == 0xC0 || !r.vbfile) return len;
  return len > 4 ? len - 4 : 0;  // the BDW does not count
}

int fixedlrecl(Run& r) {
  // A record's length is a halfword: a sequential dataset's INMR02 that
  // says more, or 0, is damaged.
  if (r.lrecl > 0 && r.lrecl <= 0xFFFF) return 0;
  memsettle(r);
  fprintf(r.out, "Fatal error; LRECL %ld is not valid for fixed-length records\n",
          r.lrecl < 0 ? 0 : r.lrecl);
  r.fatal = 1;
  return 1;
}

int blockrecords(Run& r, long start, long end, bool cut) {
  const unsigned char* b = r.block;
  long len = end - start;
  if ((r.recfm & 0xC0) == 0xC0) {
    r.databytesread += blockbytes(r, len);
    return len > 0 ? memrecord(r, b + start, len, len) : 0;
  }
  if (!r.vbfile) {
    if (len > 0 && fixedlrecl(r)) return 1;
    r.databytesread += blockbytes(r, len);
    for (long q = start; q < end;) {
      long whole = (end - q) / r.lrecl;
      if (whole > 1 && r.memform == memtext && r.outfd >= 0 && r.optlist != '+' && !r.prtoutrec) {
        // The whole records of a text member go to its file in one call.
        long n = putrecs(r, b + q, whole, r.lrecl);
        if (r.fatal) return 1;
        r.membyteswritten += n;
        r.memrecswritten += whole;
        q += whole * r.lrecl;
        continue;
      }
      long have = end - q < r.lrecl ? end - q : r.lrecl;
      // A record the cut input ends in is written as far as it came.
      r.cutrec = cut && have < r.lrecl;
      int rc = memrecord(r, b + q, have, r.cutrec ? have : r.lrecl);
      r.cutrec = false;
      if (rc) return 1;
      q += r.lrecl;
    }
    return 0;
  }
  r.databytesread += blockbytes(r, len);
  for (long q = start + 4; end - q >= 4;) {
    long want = static_cast<long>(getvbin(b + q, 2)) - 4;
    q += 4;
    long have = want < end - q ? want : end - q;
    if (have < 0) have = 0;
    if (memrecord(r, b + q, have, want < 0 ? want : have, b + q - 4)) return 1;
    q += have;
  }
  return 0;
}

namespace {

// Walks the count fields of the unload record in r.block, from the one at
// from.
int walkrecord(Run& r, long from) {
  const unsigned char* b = r.block;
  long n = r.blocklen;
  for (long p = from; p + countsize <= n;) {
    long kl = b[p + countkl];
    long dl = getvbin(b + p + countdl, 2);
    // Where the next member's data begins, for the library.
    if (r.walk && r.mempending) walknote(r, getvbin(r.dir + r.assocpos + dirttr, 3), p);
    if (kl == 0 && dl == 0) {
      if (closeout(r, 0)) return 1;
      p += countsize;
      continue;
    }
    long start = p + countsize + kl, end = start + dl;
    if (start > n) start = n;
    if (end > n) end = n;
    // The input was cut inside this block's data, or before any of it
    // (then the walk ends).
    const bool cut = r.incut && end < start + dl;
    if (cut && end == start) break;
    // The member's files are made when its data begins (in native mode
    // named after what its first record is).
    if (r.mempending) {
      firstform(r, start, end);
      openout(r);
    }
    if (!r.memcurrent) r.straydata = true;
    // The data of a member that --member leaves out is neither written nor
    // listed.
    if (r.memcurrent && r.memleftout) r.databytesread += blockbytes(r, end - start);
    if (!(r.memcurrent && r.memleftout) && blockrecords(r, start, end, cut)) return 1;
    p += countsize + kl + dl;
  }
  return 0;
}

}  // namespace

int writemem(Run& r) {
  if (writenothing(r)) return 1;
  datasetext(r);
  if (closeout(r, 1)) return 1;  // the header: no member is current yet
  r.dirpos = r.dirbase - direntsize;
  nextmem(r);
  r.mempending = r.assocpos < r.dirlen;
  r.straydata = false;
  long within = 0;
  if (r.walk) {
    int k = walkfile(r, &within);
    if (k != 0) return k < 0 ? 1 : 0;
  }
  for (bool first = true; moredata(r, first); first = false) {
    if (walkrecord(r, first ? within : 0)) {
      r.fatal = 1;
      return 1;
    }
  }
  if (r.fatal) return 1;
  walkend(r);
  if (r.incut && r.memcurrent) r.memcut = true;  // the walk ends inside the member's data
  if (r.straydata) r.beyond++;  // data after the last member end
  r.straydata = false;
  if (endmem(r)) return 1;
  return 0;
}
