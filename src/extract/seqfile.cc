// The file of a sequential dataset. TRANSMIT sends such a dataset as its
// logical records, one data record of the transmission each: for RECFM F
// exactly LRECL bytes, for V the record's data without its RDW (an empty
// record is one of length 0), for U one block. There is no blocking and no
// count field. The dataset is written as one file, named after the dataset,
// with a row of its own; it counts as one member of the run.
#include <cstring>

#include "common/common.h"
#include "extract/extract.h"
#include "lib/lib.h"
#include "unload/unload.h"
#include "xmit/xmit.h"

namespace {

// One data record, r.block[0, r.blocklen), into the dataset's file. An F
// record longer than LRECL is cut into LRECL records as a block is, and a
// 0-byte F or U record gives no record; an F record, a 0-byte one too,
// under an LRECL no record can have ends the run.
int seqrecord(Run& r) {
  long n = r.blocklen;
  if (r.vbfile && (r.recfm & 0xC0) != 0xC0) {
    r.databytesread += n;
    // The RDW it would have: its length and its own 4 bytes.
    const unsigned char rdw[4] = {static_cast<unsigned char>((n + 4) >> 8 & 0xFF),
                                  static_cast<unsigned char>((n + 4) & 0xFF), 0, 0};
    return memrecord(r, r.block, n, n, rdw);
  }
  if ((r.recfm & 0xC0) != 0xC0 && fixedlrecl(r)) return 1;
  return blockrecords(r, 0, n, r.incut);  // the record the input's end cuts short is the last
}

// The F records that follow the current one, as long as each is a segment
// of its own: a text file's edited and written where they stand in the
// input, others gathered into blocks and cut as blocks are. 0, or 1 with
// r.fatal set.
int seqruns(Run& r) {
  const int len = static_cast<int>(r.lrecl);
  for (;;) {
    if (r.memform == memtext && r.outfd >= 0 && r.optlist != '+' && !r.prtoutrec) {
      long k;
      const unsigned char* p = getrecrun(r, len, inbufsize, &k);  // as far as the buffer holds them
      if (k == 0) return 0;
      r.databytesread += k * len;
      long n = putrecs(r, p, k, len, len + 2);
      if (r.fatal) return 1;
      r.membyteswritten += n;
      r.memrecswritten += k;
      continue;
    }
    if (getrecords(r, len) == 0) return 0;
    if (blockrecords(r, 0, r.blocklen)) return 1;
  }
}

}  // namespace

int writeseq(Run& r) {
  if (writenothing(r)) return 1;
  datasetext(r);
  if (closeout(r, 1)) return 1;  // the header: no member is current yet
  long within;
  if (r.walk) {
    int k = walkfile(r, &within);
    if (k != 0) return k < 0 ? 1 : 0;
  }
  // Its entry in the directory table: no TTR, no ISPF statistics.
  strxset(r.seqname, sizeof r.seqname,
          reinterpret_cast<const unsigned char*>(r.dsn[0] ? r.dsn : "dataset"),
          static_cast<long>(strlen(r.dsn[0] ? r.dsn : "dataset")));
  r.dirbase = r.dirlen;
  r.direntries = r.dirlen / direntsize + 1;
  if (!diralloc(r)) return 1;
  r.seqentry = r.dirbase;
  if (r.native) r.seqdsns[r.seqentry] = r.seqname;
  // In native mode its file is made once its first record says what it is.
  if (!r.native) startmem(r, r.seqentry);
  // A dataset without records: the control record that follows stays.
  if (!(r.segflag & segcontrol)) {
    getblock(r, 1);
    if (r.fatal) return 1;
    if (r.native && r.vbfile && (r.recfm & 0xC0) != 0xC0) formof(r, r.block, r.blocklen);
    if (r.native) firstform(r, 0, r.blocklen);
    if (r.native) startmem(r, r.seqentry);
    const long long before = r.databytesread;
    const bool f = !r.vbfile && (r.recfm & 0xC0) != 0xC0;
    for (bool first = true; moredata(r, first); first = false) {
      if (seqrecord(r)) return 1;
      // The F records that follow, each a segment of its own, are cut in
      // runs, as a library's blocks are.
      if (f && seqruns(r)) return 1;
    }
    if (r.fatal) return 1;
    // The input ends inside its data.
    if (r.incut && r.databytesread > before) r.memcut = true;
  } else if (r.native) {
    startmem(r, r.seqentry);
  }
  walkend(r);
  int rc = endmem(r);
  r.seqentry = -1;
  return rc;
}
