// Member files and the written-files table. A member is the run of entries
// of the directory table that share one TTR: a member and its aliases. Each
// gets a file of its own, named after the entry, holding the member's records.
#include <cstring>

#include "common/common.h"
#include "extract/extract.h"
#include "unload/unload.h"

namespace {

// The state of an entry's file, kept in the table entry's spare byte 11.
constexpr int filestate = 11;
constexpr unsigned char fileok = 1;
constexpr unsigned char fileerr = 2;

// FNout for the table entry at off: its translated name less trailing
// blanks, a dot and the extension, in lower case. False when the name would
// leave the current directory.
bool entryname(Run& r, long off) {
  char name[8];
  memcpy(name, r.dir + off, 8);
  ebcdic2ascii(r, name, 8);
  int n = 8;
  while (n > 0 && name[n - 1] == ' ') n--;
  memset(r.FNout, 0, sizeof r.FNout);
  memcpy(r.FNout, name, static_cast<size_t>(n));
  r.FNout[n] = '.';
  strcpy(r.FNout + n + 1, r.outext);
  bool local = true;
  for (char* p = r.FNout; *p; p++) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    if (*p == '/' || *p == '\\' || *p == ':') local = false;
  }
  return local;
}

bool sameentryttr(const Run& r, long a, long b) {
  return cmpttr(r.dir + a, r.dir + b) == 0;
}

// Copies the member's file, r.outfd, into the file of the alias entry at
// off. False when that file cannot be written.
bool copyto(Run& r, long off) {
  entryname(r, off);
  if (fsisfile(r.FNout, r.outfd)) return true;  // the same file under a name that translates alike
  int fd = fscreate(r, r.FNout);
  if (fd < 0) return false;
  outflush(r);
  bool ok = true;
  long long at = 0;
  long n;
  while (ok && (n = fsreadat(r.outfd, r.copybuf, sizeof r.copybuf, at)) > 0) {
    ok = fswrite(fd, r.copybuf, static_cast<size_t>(n)) == 0;
    at += n;
  }
  fsclose(fd);
  return ok;
}

void header(Run& r) {
  int w = static_cast<int>(strlen(r.outext)) + 9;
  fprintf(r.out, "\n%-*s      bytes    records\n", w, "output");
  fprintf(r.out, "%-*s    written    written\n", w, "filename");
  for (int i = 0; i < w; i++) fputc('-', r.out);
  fputs(" ---------- ----------\n", r.out);
}

}  // namespace

void openout(Run& r) {
  r.memcurrent = true;
  r.groupend = r.assocpos + direntsize;
  while (r.groupend < r.dirlen && sameentryttr(r, r.groupend, r.assocpos))
    r.groupend += direntsize;
  for (long off = r.assocpos; off < r.groupend; off += direntsize) {
    int fd = -1;
    if (entryname(r, off)) {
      if (r.dbugshowopen) {
        fputs("openout:  opening ", r.out);
        fputs(r.FNout, r.out);
        fputc('\n', r.out);
      }
      fd = fscreate(r, r.FNout);
    }
    if (fd < 0) {
      r.dir[off + filestate] = fileerr;
      fputs("Error opening ", r.out);
      fputs(r.FNout, r.out);
      fputs(" for output\n", r.out);
      continue;
    }
    r.dir[off + filestate] = fileok;
    r.fileswritten++;
    if (r.outfd >= 0) {
      fsclose(fd);  // an alias: filled from the member's file at its end
      continue;
    }
    r.outdirpos = off;
    r.outfd = fd;
    r.outlen = 0;
  }
}

void outflush(Run& r) {
  long n = r.outlen;
  r.outlen = 0;
  if (n > 0 && r.outfd >= 0) fswrite(r.outfd, r.outbuf, static_cast<size_t>(n));
}

void outclose(Run& r) {
  outflush(r);
  if (r.outfd >= 0) fsclose(r.outfd);
  r.outfd = -1;
}

int closeout(Run& r, int flag) {
  int result = 0;
  if (flag) header(r);
  if (!r.memcurrent) return result;
  if (r.outfd >= 0) {
    for (long off = r.assocpos; off < r.groupend; off += direntsize) {
      if (r.dir[off + filestate] != fileok || off == r.outdirpos) continue;
      if (!copyto(r, off)) {
        r.dir[off + filestate] = fileerr;
        r.fileswritten--;
        fputs("Error opening ", r.out);
        fputs(r.FNout, r.out);
        fputs(" for output\n", r.out);
      }
    }
    entryname(r, r.outdirpos);
    if (r.dbugshowclose) {
      fputs("closeout: closing ", r.out);
      fputs(r.FNout, r.out);
      fputc('\n', r.out);
    }
    outclose(r);
  }
  int w = static_cast<int>(strlen(r.outext)) + 9;
  bool stopped = false;
  for (long off = r.assocpos; off < r.groupend; off += direntsize) {
    entryname(r, off);
    bool ok = r.dir[off + filestate] == fileok;
    long long bytes = ok ? r.membyteswritten : 0, recs = ok ? r.memrecswritten : 0;
    fprintf(r.out, "%-*s %10lld %10lld", w, r.FNout, bytes, recs);
    if (!ok) {
      fputs(" open err\n", r.out);
      continue;
    }
    r.databyteswritten += bytes;
    r.datarecswritten += recs;
    long long c = getvbin(r.dir + off + dirlines, 2);
    if (recs == c) {
      fputs(" OK\n", r.out);
    } else if (c == 0) {
      fputs(" ? no ISPF statistics\n", r.out);
    } else {
      fprintf(r.out, " error; ISPF statistics records: %lld\n", c);
      r.warncounts++;
      if (!stopped && halt(r, nullptr)) {
        stopped = true;
        r.fatal = 1;
        result = 1;
      }
    }
  }
  r.membyteswritten = 0;
  r.memrecswritten = 0;
  r.memcurrent = false;
  r.dirpos = r.groupend - direntsize;
  nextmem(r);
  if (r.assocpos < r.dirlen) openout(r);
  return result;
}
