// Member files and the written-files table. A member is the run of entries
// of the directory table that share one TTR: a member and its aliases. Each
// gets a file of its own, named after the entry, holding the member's records.
// A file that cannot be opened, or not written whole, is reported when that
// is met and in its row, counts in no total, and makes the run end with
// status 1; a partly written file stays.
#include <cerrno>
#include <cstring>
#include <string>

#include "common/common.h"
#include "extract/extract.h"
#include "unload/unload.h"

namespace {

// The state of an entry's file, kept in the table entry's spare byte 11.
constexpr int filestate = 11;
constexpr unsigned char fileok = 1;
constexpr unsigned char fileerr = 2;   // it could not be opened
constexpr unsigned char filewerr = 3;  // it could not be written whole

// FNout for the table entry at off: its translated name less trailing
// blanks, a dot and the extension, in lower case. False when the name would
// leave the current directory or holds a control byte (below X'20', or
// X'7F'), which FNout shows as "?": such a name is never opened.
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
  size_t len = static_cast<size_t>(n) + 1 + strlen(r.outext);
  bool local = true;
  for (size_t i = 0; i < len; i++) {
    auto c = static_cast<unsigned char>(r.FNout[i]);
    if (c >= 'A' && c <= 'Z') r.FNout[i] = static_cast<char>(c + 32);
    if (c == '/' || c == '\\' || c == ':') local = false;
    if (c < 0x20 || c == 0x7F) {
      r.FNout[i] = '?';
      local = false;
    }
  }
  return local;
}

// The entry before off in the current member's group, opened, whose file
// name is one file with off's on this platform (FNout holds off's name
// after the call); -1 when there is none.
long sharedname(Run& r, long off) {
  char name[fnsize];
  entryname(r, off);
  memcpy(name, r.FNout, sizeof name);
  const std::string key = fsnamekey(name);
  long found = -1;
  for (long e = r.assocpos; e < off && found < 0; e += direntsize) {
    if (r.dir[e + filestate] != fileok) continue;
    entryname(r, e);
    if (fsnamekey(r.FNout) == key) found = e;
  }
  memcpy(r.FNout, name, sizeof name);
  return found;
}

bool sameentryttr(const Run& r, long a, long b) {
  return cmpttr(r.dir + a, r.dir + b) == 0;
}

// Copies the member's file, r.outfd, into the file of the alias entry at
// off (FNout then holds that file's name). 0 when it is written whole; -1
// when it cannot be opened; else the error number of the failed write.
int copyto(Run& r, long off) {
  entryname(r, off);
  if (fsisfile(r.FNout, r.outfd)) return 0;  // the same file under a name that translates alike
  int fd = fscreate(r, r.FNout);
  if (fd < 0) return -1;
  int e = 0;
  long long at = 0;
  long n;
  while (e == 0 && (n = fsreadat(r.outfd, r.copybuf, sizeof r.copybuf, at)) != 0) {
    if (n < 0) {
      e = errno != 0 ? errno : EIO;
      break;
    }
    e = fswrite(fd, r.copybuf, static_cast<size_t>(n));
    at += n;
  }
  int c = fsclose(fd);
  return e != 0 ? e : c;
}

// Reports the first failed write of a file: "Error writing" with FNout and
// the reason.
void writeerror(Run& r, int e) {
  fprintf(r.out, "Error writing %s: %s\n", r.FNout, strerror(e));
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
      if (sharedname(r, off) >= 0) {
        r.dir[off + filestate] = fileok;  // names of one group that come out the same share a file
        continue;
      }
      // A name this run has made a file of for another member is not
      // taken from it.
      std::string key = fsnamekey(r.FNout);
      if (r.made.insert(key).second) {
        fd = fscreate(r, r.FNout);
        if (fd < 0) r.made.erase(key);
      }
    }
    if (fd < 0) {
      r.dir[off + filestate] = fileerr;
      fputs("Error opening ", r.out);
      fputs(r.FNout, r.out);
      fputs(" for output\n", r.out);
      continue;
    }
    r.dir[off + filestate] = fileok;
    if (r.outfd >= 0) {
      fsclose(fd);  // an alias: filled from the member's file at its end
      continue;
    }
    r.outdirpos = off;
    r.outfd = fd;
    r.outlen = 0;
    r.outerr = 0;
  }
}

void outflush(Run& r) {
  long n = r.outlen;
  r.outlen = 0;
  if (n <= 0 || r.outfd < 0 || r.outerr != 0) return;
  int e = fswrite(r.outfd, r.outbuf, static_cast<size_t>(n));
  if (e != 0) {
    r.outerr = e;
    entryname(r, r.outdirpos);
    writeerror(r, e);
  }
}

void outclose(Run& r) {
  outflush(r);
  if (r.outfd >= 0) {
    int e = fsclose(r.outfd);
    if (e != 0 && r.outerr == 0) {
      r.outerr = e;
      entryname(r, r.outdirpos);
      writeerror(r, e);
    }
  }
  r.outfd = -1;
}

namespace {

// Finishes the current member, if any: writes its file out, copies it to its
// aliases' files and closes it, then prints its rows with their record-count
// checks. 1 when the user answered x at a record-count prompt (r.fatal
// set), else 0.
int finishmem(Run& r) {
  int result = 0;
  if (!r.memcurrent) return result;
  if (r.outfd >= 0) {
    outflush(r);
    entryname(r, r.outdirpos);
    if (r.dbugshowclose) {
      fputs("closeout: closing ", r.out);
      fputs(r.FNout, r.out);
      fputc('\n', r.out);
    }
    for (long off = r.assocpos; off < r.groupend; off += direntsize) {
      if (r.dir[off + filestate] != fileok || off == r.outdirpos) continue;
      if (r.outerr != 0) {
        r.dir[off + filestate] = filewerr;  // the member's file failed: its copies fail with it
        continue;
      }
      int e = copyto(r, off);
      if (e < 0) {
        r.dir[off + filestate] = fileerr;
        fputs("Error opening ", r.out);
        fputs(r.FNout, r.out);
        fputs(" for output\n", r.out);
      } else if (e > 0) {
        r.dir[off + filestate] = filewerr;
        writeerror(r, e);
      }
    }
    outclose(r);
    if (r.outerr != 0) {
      for (long off = r.assocpos; off < r.groupend; off += direntsize)
        if (r.dir[off + filestate] == fileok) r.dir[off + filestate] = filewerr;
      r.outerr = 0;
    }
  }
  int w = static_cast<int>(strlen(r.outext)) + 9;
  bool stopped = false;
  for (long off = r.assocpos; off < r.groupend; off += direntsize) {
    entryname(r, off);
    int state = r.dir[off + filestate];
    bool opened = state != fileerr;
    long long bytes = opened ? r.membyteswritten : 0, recs = opened ? r.memrecswritten : 0;
    fprintf(r.out, "%-*s %10lld %10lld", w, r.FNout, bytes, recs);
    if (state != fileok) {
      fputs(opened ? " write err\n" : " open err\n", r.out);
      r.failed = 1;
      continue;
    }
    r.fileswritten++;
    r.databyteswritten += bytes;
    r.datarecswritten += recs;
    if (r.memform == memxmit) r.xmitfiles++;
    long long c = dircount(r.dir + off);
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
  r.memform = 0;
  r.memcurrent = false;
  r.dirpos = r.groupend - direntsize;
  nextmem(r);
  return result;
}

}  // namespace

int closeout(Run& r, int flag) {
  if (flag) header(r);
  if (!r.memcurrent) return 0;
  int result = finishmem(r);
  if (r.assocpos < r.dirlen) openout(r);
  return result;
}

int endmem(Run& r) {
  return finishmem(r);
}
