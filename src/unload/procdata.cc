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
#include "lib/lib.h"
#include "run/run.h"
#include "unload/unload.h"
#include "xmit/xmit.h"

namespace {

void message(Run& r) {
  notefile(r, kmessage, nullptr, nullptr);
  fputc('\n', r.out);
  while (!(r.segflag & segcontrol)) {
    // Each segment is one line; a zero byte ends it early.
    size_t n = strnlen(reinterpret_cast<const char*>(r.tranline), static_cast<size_t>(r.seglen));
    long long at = spanstart(r);
    puttranstext(r, r.out, r.tranline, n);
    fputc('\n', r.out);
    spanend(r, at, false);
    noteline(r, r.tranline, n);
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

// The group of the current file when a utility other than IEBCOPY sent it,
// else null.
const Filegroup* sent(const Run& r) {
  auto g = r.groups.find(r.filenow);
  if (g == r.groups.end() || !g->second.utility || g->second.iebcopy) return nullptr;
  return &g->second;
}

// The attribute lines of the dataset, under +dsattr.
void attributes(Run& r, const char* org, const char* fmt) {
  if (r.optdsattr != '+') return;
  fputs("\nDataset ", r.out);
  puttranstext(r, r.out, r.dsn);
  fprintf(r.out, "\nDsorg %s recfm %s blksize %d lrecl %ld\n", org, fmt, r.blksize, r.lrecl);
}

// A file sent by a utility other than IEBCOPY: a sequential dataset, whose
// records are the data records, is written as one file; any other
// organisation is not supported. Its attributes are its INMR02's.
int sentfile(Run& r, const Filegroup& g) {
  r.dsorg = g.dsorg < 0 ? 0 : static_cast<int>(g.dsorg);
  r.recfm = g.recfm < 0 ? 0 : g.recfm;
  r.lrecl = g.lrecl < 0 ? 0 : g.lrecl;
  r.blksize = g.blksize < 0 ? 0 : static_cast<int>(g.blksize);
  r.pdse = 0;
  r.vbfile = 0;  // its record format is its own
  r.memform = 0;
  r.memisxmit = false;
  memcpy(r.dsn, g.dsn, sizeof r.dsn);
  char org[6], fmt[6];
  orgtext(r, org);
  // Its records are edited as its own RECFM says, whatever a library
  // before it said.
  char seq = r.optseq;
  r.optseq = r.cmdseq;
  recfmtext(r, fmt);
  attributes(r, org, fmt);
  notefile(r, strncmp(org, "PS", 2) != 0 ? kunsupported : ksequential, org, fmt);
  if (strncmp(org, "PS", 2) != 0) {
    fputs("\nThis dataset is not currently supported.\n\n", r.out);
    r.fatal = 1;
    return 1;
  }
  int rc = writeseq(r);
  // A RECFM U dataset keeps sequence numbers for itself alone; a library
  // after it edits as it would have without it.
  r.optseq = seq;
  if (rc != 0) r.fatal = 1;
  return rc;
}

}  // namespace

int emptyfile(Run& r) {
  if (!r.filepending) return 0;
  r.filepending = false;
  const Filegroup* g = sent(r);
  return g ? sentfile(r, *g) : 0;
}

int procdata(Run& r) {
  // Data before any INMR03 belongs to the first file.
  if (r.filenow == 0) applyfile(r, 1);
  r.filepending = false;
  if (r.msgfile) {
    message(r);
    return 0;
  }
  const Filegroup* g = sent(r);
  if (g) return sentfile(r, *g);
  getblock(r, 1);
  if (r.fatal) return 1;
  if (r.optblock1 == '+') snaplong(r, r.block, r.blocklen, "Data Block One");
  static const unsigned char eyecatcher[3] = {0xCA, 0x6D, 0x0F};
  int kind = r.block[0];
  if ((kind != 0x00 && kind != 0x01 && kind != 0x11) || memcmp(r.block + 1, eyecatcher, 3) != 0) {
    fputs("Fatal error; procdata could not verify IEBCOPY PDS eyecatcher\n", r.out);
    if (!r.native) snaplong(r, r.block, r.blocklen, "IEBCOPY header block");  // unasked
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
  r.memform = 0;  // ... and its members their own form, whatever data came before
  r.memisxmit = false;
  char org[6], fmt[6];
  orgtext(r, org);
  recfmtext(r, fmt);
  attributes(r, org, fmt);
  notefile(r, r.unsupported ? kunsupported : klibrary, org, fmt, r.unsupported != 0);
  if (r.optdsattr == '+') {
    if (r.pdse == 1) fputs("Unloaded from a PDSE\n", r.out);
    if (r.pdse == 2) fputs("Unloaded from a PDSE of program objects\n", r.out);
  }
  if (r.unsupported) {
    fputs("\nThis dataset is not currently supported.\n\n", r.out);
    // Its directory is listed (under +dir) and, for the JSON document, read
    // all the same: the members it names, which get no file.
    if (r.optdir == '+' ? halt(r, "Press enter to display directory, enter 'x' to exit") != 0 : !r.facts) {
      r.fatal = 1;
      return 1;
    }
  }

  getblock(r, 0);  // COPYR2
  if (r.fatal) return 1;
  if (r.optblock2 == '+') snaplong(r, r.block, r.blocklen, "Block 2");
  if (walkdir(r)) {
    if (r.fatal) return 1;  // the table as the library kept it
  } else {
    getblock(r, 0);  // the first directory record
    if (r.fatal) return 1;
    if (procdir(r) != 0) return 1;
    walkdirend(r);
  }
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
