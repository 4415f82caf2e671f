// Control records and their text units. A control record is
//   name(6): "INMR01" to "INMR06" in EBCDIC
//   file number(4): INMR02 only
//   text units: key(2) count(2), then count times length(2) value(length)
// and may span several control segments; its segments are joined first.
#include <cstring>

#include "common/common.h"
#include "diag/diag.h"
#include "run/run.h"
#include "xmit/xmit.h"

namespace {

constexpr int onesegment = 253;  // the most data bytes of one segment

enum Handling { stepover, number, characters, dsnam, term, fileattr, utility, unknown };

struct Key {
  unsigned key;
  Handling how;
};

constexpr Key keys[] = {
    {0x0001, stepover},      // INMDDNAM
    {0x0002, dsnam},         // INMDSNAM
    {0x0003, stepover},      // INMMEMBR
    {0x000B, stepover},      // INMSECND
    {0x000C, stepover},      // INMDIR
    {0x0022, stepover},      // INMEXPDT
    {0x0028, term},          // INMTERM
    {0x0030, fileattr},      // INMBLKSZ
    {0x003C, fileattr},      // INMDSORG
    {0x0042, number},        // INMLRECL
    {0x0049, fileattr},      // INMRECFM
    {0x1001, characters},    // INMTNODE
    {0x1002, characters},    // INMTUID
    {0x1011, characters},    // INMFNODE
    {0x1012, characters},    // INMFUID
    {0x1020, stepover},      // INMLREF
    {0x1021, stepover},      // INMLCHG
    {0x1022, stepover},      // INMCREAT
    {0x1023, stepover},      // INMFVERS
    {0x1024, characters},    // INMFTIME
    {0x1025, stepover},      // INMTTIME
    {0x1026, stepover},      // INMFACK
    {0x1027, stepover},      // INMERRCD
    {0x1028, utility},       // INMUTILN
    {0x1029, stepover},      // INMUSERP
    {0x102A, stepover},      // INMRECCT
    {0x102C, stepover},      // INMSIZE
    {0x102F, number},        // INMNUMF
    {0x8012, stepover},      // INMTYPE
};

// The character field a key fills, and its size.
char* charfield(Run& r, unsigned key, int* size) {
  *size = 9;
  switch (key) {
    case 0x1001: return r.tonode;
    case 0x1002: return r.touser;
    case 0x1011: return r.fromnode;
    case 0x1012: return r.fromuser;
    default: *size = 20; return r.fromtime;
  }
}

// The joined record reads as if zero bytes followed it.
uint32_t num(const Run& r, long long p, long long n) {
  uint32_t v = 0;
  for (long long i = 0; i < n; i++) {
    if (p + i >= r.ctllen) {
      // Only zero bytes remain: shifting by 8 per byte, at most 4 matter.
      long long rest = n - i;
      v = rest >= 4 ? 0 : v << (8 * rest);
      break;
    }
    v = (v << 8) + r.ctlrec[p + i];
  }
  return v;
}

// The translated bytes of the record from p, at most n of them, into a
// field of size bytes.
void chars(Run& r, char* field, int size, long long p, long long n) {
  long long have = p < r.ctllen ? r.ctllen - p : 0;
  strxset(field, size, r.tranctl + (p < r.ctllen ? p : 0), n < have ? n : have);
}

// Steps over a unit's count and its length/value pairs.
long long skipvalues(Run& r, long long p) {
  long long count = num(r, p, 2);
  p += 2;
  for (; count > 0 && p < r.ctllen; count--) p += 2 + num(r, p, 2);
  return p + 2 * count;
}

void summary(Run& r) {
  FILE* f = r.out;
  fputs("\nTSO TRANSMIT dataset sent to user ", f);
  puttranstext(r, f, r.touser);
  fputs(" at node ", f);
  puttranstext(r, f, r.tonode);
  fputs("\nfrom user ", f);
  puttranstext(r, f, r.fromuser);
  fputs(" at node ", f);
  puttranstext(r, f, r.fromnode);
  const char* t = r.fromtime;
  fprintf(f, " on %.2s/%.2s/%.4s at %.2s:%.2s:%.2s\n", t + 4, t + 6, t, t + 8, t + 10, t + 12);
  if (r.numfiles > 1 && r.msgfirst)
    fprintf(f, "contains %lld files, the first of which is this message:\n", r.numfiles);
  else if (r.numfiles > 1)
    fprintf(f, "contains %lld files.\n", r.numfiles);
  else
    fputs("contains one file.\n", f);
}

// The text units that stand whole in the first segment of an INMR02, the
// current one, hold INMTERM: the first file is a message.
bool termfirst(const Run& r) {
  const unsigned char* b = r.line;
  long n = r.seglen;
  for (long p = 10; p + 4 <= n;) {
    unsigned key = getvbin(b + p, 2);
    long count = getvbin(b + p + 2, 2), q = p + 4;
    for (; count > 0 && q + 2 <= n; count--) q += 2 + getvbin(b + q, 2);
    if (count > 0 || q > n) return false;  // the unit goes on in the next segment
    if (key == 0x0028) return true;
    p = q;
  }
  return false;
}

// The group of the INMR02 being walked, or null outside INMR02.
Filegroup* group(Run& r) {
  if (r.ctlfile < 0) return nullptr;
  return &r.groups[r.ctlfile];
}

// An INMR02 that comes after an INMR03 and is of another file than the one
// whose data follows that INMR03 tells of its own file alone: the name and
// LRECL of the file whose data comes stay its own.
bool otherfile(const Run& r) {
  return r.ctlfile >= 0 && r.inmr03s > 0 && r.ctlfile != r.filenow;
}

// Joins the segments that follow the current one into the control record,
// until its last segment. A data segment, a control segment that begins a
// new record, or the end of the input ends the record early and stays
// current.
void joinrecord(Run& r) {
  memcpy(r.ctlrec, r.line, static_cast<size_t>(r.seglen > 0 ? r.seglen : 0));
  memcpy(r.tranctl, r.tranline, static_cast<size_t>(r.seglen > 0 ? r.seglen : 0));
  r.ctllen = r.seglen > 0 ? r.seglen : 0;
  while (!(r.segflag & seglast)) {
    getseg(r, r.ctlsnap);
    if (r.segflag < 0 || !(r.segflag & segcontrol) || (r.segflag & segfirst)) {
      r.segpending = true;
      return;
    }
    int n = r.seglen;
    if (n > ctlmax - r.ctllen) n = ctlmax - r.ctllen;  // an endless record keeps its start
    memcpy(r.ctlrec + r.ctllen, r.line, static_cast<size_t>(n));
    memcpy(r.tranctl + r.ctllen, r.tranline, static_cast<size_t>(n));
    r.ctllen += n;
  }
}

// Handles the text unit at p; returns the position after it. *dumped tells
// whether an unknown key has dumped the record already.
long long textunit(Run& r, long long p, bool* dumped) {
  unsigned key = num(r, p, 2);
  p += 2;
  Handling how = unknown;
  for (const Key& k : keys)
    if (k.key == key) how = k.how;
  switch (how) {
    case stepover:
      return skipvalues(r, p);
    case number:
    case characters: {
      long long len = num(r, p + 2, 2);
      if (how == number) {
        uint32_t v = num(r, p + 4, len);
        if (key == 0x0042) {
          if (!otherfile(r)) r.lrecl = v;
          if (Filegroup* g = group(r); g && g->lrecl < 0) g->lrecl = v;
        } else {
          r.numfiles = v;
        }
      } else if (how == characters) {
        int size;
        char* field = charfield(r, key, &size);
        chars(r, field, size, p + 4, len);
      }
      return p + 4 + len;
    }
    case dsnam: {
      long long count = num(r, p, 2);
      p += 2;
      char dsn[sizeof r.dsn] = {};
      size_t n = 0;
      for (; count > 0; count--) {
        if (p >= r.ctllen && n >= sizeof dsn - 1) break;  // nothing more can change
        long long len = num(r, p, 2);
        p += 2;
        for (long long i = 0; i < len && p + i < r.ctllen && n < sizeof dsn - 1; i++) {
          if (r.tranctl[p + i] == 0) break;
          dsn[n++] = static_cast<char>(r.tranctl[p + i]);
        }
        p += len;
        if (count > 1 && n < sizeof dsn - 1) dsn[n++] = '.';
      }
      if (!otherfile(r)) memcpy(r.dsn, dsn, sizeof r.dsn);
      if (Filegroup* g = group(r); g && !g->hasdsn) {
        memcpy(g->dsn, dsn, sizeof g->dsn);
        g->hasdsn = true;
      }
      return p + 2 * count;
    }
    case term:
      // In INMR02 it says which file is a message; that file's data, when it
      // comes, is printed as one.
      if (Filegroup* g = group(r))
        g->term = true;
      else
        r.msgfile = 1;
      return p + 2;
    case fileattr: {
      long long len = num(r, p + 2, 2);
      Filegroup* g = group(r);
      if (g && num(r, p, 2) > 0 && len > 0) {
        if (key == 0x0030 && g->blksize < 0) g->blksize = num(r, p + 4, len);
        if (key == 0x003C && g->dsorg < 0) g->dsorg = num(r, p + 4, len);
        if (key == 0x0049 && g->recfm < 0) g->recfm = static_cast<int>(num(r, p + 4, 1));
      }
      return skipvalues(r, p);
    }
    case utility: {
      // The names are compared as the EBCDIC bytes they are.
      static const unsigned char iebcopy[7] = {0xC9, 0xC5, 0xC2, 0xC3, 0xD6, 0xD7, 0xE8};
      Filegroup* g = group(r);
      long long count = num(r, p, 2), q = p + 2;
      for (; count > 0 && q < r.ctllen; count--) {
        long long len = num(r, q, 2);
        if (g) {
          g->utility = true;
          if (len == 7 && q + 2 + len <= r.ctllen && memcmp(r.ctlrec + q + 2, iebcopy, 7) == 0)
            g->iebcopy = true;
        }
        q += 2 + len;
      }
      return q + 2 * count;
    }
    case unknown:
      break;
  }
  fprintf(r.out, "unknown segment key %.2x\n", key);
  fprintf(r.out, "pos %lld, seglen %d\n", p, r.ctllen);
  // A record longer than one segment's data is dumped at its first unknown
  // key only: it may hold thousands of units, and a dump for each would
  // print the record thousands of times.
  // (Not in native mode, which prints no dump unasked.)
  if (!r.native && (r.ctllen <= onesegment || !*dumped)) snaplong(r, r.ctlrec, r.ctllen, "line");
  *dumped = true;
  return skipvalues(r, p);
}

}  // namespace

void ctldefaults(Run& r) {
  strxset(r.fromnode, sizeof r.fromnode, reinterpret_cast<const unsigned char*>("?"), 1);
  strxset(r.fromuser, sizeof r.fromuser, reinterpret_cast<const unsigned char*>("?"), 1);
  strxset(r.tonode, sizeof r.tonode, reinterpret_cast<const unsigned char*>("?"), 1);
  strxset(r.touser, sizeof r.touser, reinterpret_cast<const unsigned char*>("?"), 1);
  strxset(r.fromtime, sizeof r.fromtime, reinterpret_cast<const unsigned char*>("?"), 1);
  r.numfiles = 0;
}

void applyfile(Run& r, long long file) {
  r.filenow = file;
  r.filepending = true;
  auto g = r.groups.find(file);
  if (g == r.groups.end()) return;
  if (g->second.hasdsn) memcpy(r.dsn, g->second.dsn, sizeof r.dsn);
  if (g->second.term) r.msgfile = 1;
}

int proccontrol(Run& r) {
  // INMR06 is never joined: the bytes after it are the fill.
  if (memcmp(r.tranline, "INMR06", 6) == 0) {
    r.datablock = 0;
    return '6';
  }
  // The name is taken from the first segment when it holds the whole name,
  // so that the summary comes before the record's further segments are
  // read; otherwise from the joined record.
  bool early = r.seglen >= 6;
  if (!early) joinrecord(r);
  if (r.fatal) return 0;  // the input could not be read
  const unsigned char* name = early ? r.tranline : r.tranctl;
  int namelen = early ? r.seglen : r.ctllen;
  int recno = 0;
  long long p = 0;
  if (namelen >= 5 && memcmp(name, "INMR0", 5) == 0) {
    recno = namelen > 5 ? name[5] : 0;
    p = 6;
    r.datablock = 0;
  }
  if (recno == '6') return recno;
  if (recno == '2') {
    notesummary(r);  // the fields as the summary shows them
    if (r.optxmisum == '+') {
      r.optxmisum = '-';
      r.msgfirst = early && termfirst(r);
      summary(r);
    }
    p += 4;
  }
  if (early) joinrecord(r);
  if (r.fatal) return 0;
  r.ctlfile = recno == '2' ? num(r, 6, 4) : -1;
  if (recno == '3') applyfile(r, ++r.inmr03s);
  bool dumped = false;
  while (p < r.ctllen) p = textunit(r, p, &dumped);
  r.ctlfile = -1;
  r.pos = p < r.ctllen ? static_cast<int>(p) : r.ctllen;
  return recno;
}
