// The data of one transmitted file: an embedded message, or an IEBCOPY
// unload. COPYR1, the unload's first record, begins
//   eyecatcher(4): X'00CA6D0F'  DSORG(2)  BLKSIZE(2)  LRECL(2)  RECFM(1)
// The eyecatcher's first byte says how the dataset was unloaded: X'00' from
// a PDS; X'01' from a PDSE of data members, X'11' from a PDSE of program
// objects (low bits 01: PDSE format; X'10': program objects).
#include <cstring>

#include "common/common.h"
#include "diag/diag.h"
#include "extract/extract.h"
#include "unload/unload.h"
#include "xmit/xmit.h"

namespace {

void message(Run& r) {
  fputc('\n', r.out);
  while (!(r.segflag & segcontrol)) {
    // Each segment is one line; a zero byte ends it early.
    size_t n = strnlen(reinterpret_cast<const char*>(r.tranline), static_cast<size_t>(r.seglen));
    fwrite(r.tranline, 1, n, r.out);
    fputc('\n', r.out);
    getseg(r, 0);
  }
  r.msgfile = 0;
}

// The organisation text; a PO dataset is supported.
void orgtext(Run& r, char* text) {
  strcpy(text, "?");
  if (r.dsorg & 0x8000) strcpy(text, "ISAM");
  if (r.dsorg & 0x4000) strcpy(text, "PS");
  if (r.dsorg & 0x2000) strcpy(text, "DA");
  if (r.dsorg & 0x0200) {
    strcpy(text, "PO");
    r.unsupported = 0;
  }
  if (r.dsorg & 0x0100) strcat(text, "U");
}

// The record format text; VBS is not supported.
void recfmtext(Run& r, char* text) {
  text[0] = 0;
  if (r.recfm & 0x80) strcpy(text, "F");
  if (r.recfm & 0x40) {
    strcpy(text, "V");
    r.vbfile = 1;
  }
  if ((r.recfm & 0xC0) == 0xC0) {
    strcpy(text, "U");
    r.optseq = '+';
  }
  if (r.recfm & 0x10) strcat(text, "B");
  if (r.recfm & 0x08) {
    strcat(text, "S");
    if (strcmp(text, "VBS") == 0) r.unsupported = 1;
  }
  if (r.recfm & 0x04) strcat(text, "A");
  if (r.recfm & 0x02) strcat(text, "M");
}

}  // namespace

int procdata(Run& r) {
  if (r.msgfile) {
    message(r);
    return 0;
  }
  getblock(r, 1);
  if (r.fatal) return 1;
  if (r.optblock1 == '+') snaplong(r, r.block, r.blocklen, "Data Block One");
  static const unsigned char eyecatcher[3] = {0xCA, 0x6D, 0x0F};
  int kind = r.block[0];
  if ((kind != 0x00 && kind != 0x01 && kind != 0x11) || memcmp(r.block + 1, eyecatcher, 3) != 0) {
    fputs("Fatal error; procdata could not verify IEBCOPY PDS eyecatcher\n", r.out);
    snaplong(r, r.block, r.blocklen, "IEBCOPY header block");
    r.fatal = 1;
    return 1;
  }
  r.dsorg = static_cast<int>(getvbin(r.block + 4, 2));
  r.blksize = static_cast<int>(getvbin(r.block + 6, 2));
  r.lrecl = getvbin(r.block + 8, 2);
  r.recfm = static_cast<int>(getvbin(r.block + 10, 1));
  r.pdse = kind == 0x00 ? 0 : kind == 0x01 ? 1 : 2;

  r.unsupported = 1;
  r.vbfile = 0;  // each unload has its own record format
  char org[6], fmt[6];
  orgtext(r, org);
  recfmtext(r, fmt);
  if (r.optdsattr == '+') {
    fputs("\nDataset ", r.out);
    fputs(r.dsn, r.out);
    fprintf(r.out, "\nDsorg %s recfm %s blksize %d lrecl %ld\n", org, fmt, r.blksize, r.lrecl);
    if (r.pdse == 1) fputs("Unloaded from a PDSE\n", r.out);
    if (r.pdse == 2) fputs("Unloaded from a PDSE of program objects\n", r.out);
  }
  if (r.unsupported) {
    fputs("\nThis dataset is not currently supported.\n\n", r.out);
    if (r.optdir != '+' || halt(r, "Press enter to display directory, enter 'x' to exit")) {
      r.fatal = 1;
      return 1;
    }
  }

  getblock(r, 0);  // COPYR2
  if (r.fatal) return 1;
  if (r.optblock2 == '+') snaplong(r, r.block, r.blocklen, "Block 2");
  getblock(r, 0);  // the first directory record
  if (r.fatal) return 1;
  if (procdir(r) != 0) return 1;
  if (r.unsupported) {
    r.fatal = 1;
    return 1;
  }
  if ((r.pdse ? writepdse(r) : writemem(r)) != 0) {
    r.fatal = 1;
    return 1;
  }
  return 0;
}
