// The run driver: the first-segment check, the loop over the transmission's
// records, cleanup with the end-of-run report, and the exit status.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/common.h"
#include "extract/extract.h"
#include "run/run.h"
#include "unload/unload.h"
#include "xmit/xmit.h"

void cleanup(Run& r) {
  // What a "-" input read and did not take is the next one's, in front of
  // what the one before it left.
  if (r.ahead && r.inlen > r.inpos) {
    r.ahead->insert(0, reinterpret_cast<const char*>(r.inbuf + r.inpos),
                    static_cast<size_t>(r.inlen - r.inpos));
    r.inpos = r.inlen;
  }
  fsbgreadend(r);
  if (r.fin && !r.finconsole) fclose(r.fin);
  r.fin = nullptr;
  // A fatal error leaves no member file half written.
  if (r.fatal)
    memdiscard(r);
  else if (r.outfd >= 0)
    outclose(r);
  fsbgend(r);
  fsreleasedir(r);
  lostmembers(r);  // while the table is there
  free(r.block);
  r.block = nullptr;
  free(r.dir);
  r.dir = nullptr;
  free(r.rec);
  r.rec = nullptr;
  if (r.fatal) return;
  r.reported = true;
  FILE* f = r.out;
  fputc('\n', f);
  fprintf(f, "Read %lld bytes of ", r.segbytesread);
  fputs(r.FNin, f);
  fputc('\n', f);
  fprintf(f, "Read %lld bytes of ", r.databytesread);
  puttranstext(r, f, r.dsn);
  fputs(" data\n", f);
  fprintf(f, r.fileswritten == 1 ? "Wrote %lld file, %lld bytes, %lld records\n"
                                 : "Wrote %lld files, %lld bytes, %lld records\n",
          r.fileswritten, r.databyteswritten, r.datarecswritten);
  if (r.incut)
    fputs("Warning - the input ends inside a record; the transmission is incomplete\n", f);
  else if (r.incomplete)
    fputs("Warning - the input ends before the end of the transmission; it is incomplete\n", f);
  for (const std::string& w : r.endwarnings) fputs(w.c_str(), f);
  for (const std::string& w : r.countwarnings) fputs(w.c_str(), f);
  if (r.beyond != 0) {
    fprintf(f, "Warning - data of %lld member(s) beyond the directory's entries; not written\n",
            r.beyond);
    r.failed = 1;
  }
  unmatched(r);
  // A file kept under -n counts as written here.
  if (r.dirlen / direntsize - r.unselected != r.fileswritten + r.fileskept) {
    fputs("Warning - # PDS members vs. # files written mismatch\n", f);
    r.failed = 1;  // a member lost
  }
  if (r.warncounts != 0)
    fprintf(f, "Warning - %lld PDS member(s) appear to have wrong number of records\n",
            r.warncounts);
  // Under -r the files are unpacked after the report: only those nested
  // too deep are noted.
  for (const std::string& name : r.deepnames)
    fprintf(f, "Note - %s is nested more than %d levels deep; not unpacked\n", name.c_str(), maxnest);
  if (r.recursive) {
  } else if (r.xmitfiles != 0 && r.native) {
    fprintf(f, "Note - %lld member file(s) hold transmissions: ", r.xmitfiles);
    for (size_t i = 0; i < r.xminames.size(); i++) {
      if (i > 0) fputs(", ", f);
      fputs(r.xminames[i].c_str(), f);
    }
    fputs("; porlanx -r unpacks them\n", f);
  } else if (r.xmitfiles != 0) {
    fprintf(f, "Note - %lld member file(s) hold transmissions; run porlanx on each to unpack it\n",
            r.xmitfiles);
  }
  if (r.loadastext)
    fputs("Note - RECFM U members are usually load modules; --raw writes their bytes unchanged\n", f);
  if (r.loadasbytes)
    fputs("Note - RECFM U members written as their bytes (load modules); --text writes them as text\n", f);
  fputs("Done\n", f);
  flushout(r);
}

// Every failure that the run went on after (a member file not opened or
// not written whole, an input cut inside a record) makes a status 0 into 1;
// a fatal error is always 1.
int endrun(Run& r, int status) {
  cleanup(r);
  if (r.incut || r.incomplete) r.failed = 1;
  // Help asked for, and a listing under -write, end the run as asked.
  if (r.fatal) status = r.helpnow || r.listonly ? 0 : 1;
  if (status == 0 && r.failed) status = 1;
  return outcheck(r, status, false);
}

int outcheck(Run& r, int status, bool close) {
  if (r.outreported) return status;
  flushout(r);
  bool bad = ferror(r.out) || r.outerrno != 0;
  if (close) {
    errno = 0;
    if (fclose(r.out) != 0 && r.outerrno == 0) r.outerrno = errno != 0 ? errno : EIO;
    bad = bad || r.outerrno != 0;
  }
  if (!bad) return status;
  r.outreported = true;
  fprintf(r.err, "porlanx: error writing standard output: %s\n",
          strerror(r.outerrno != 0 ? r.outerrno : EIO));
  return 1;
}

namespace {

// An input read as a stream, which may never end, after INMR06: the fill
// up to the end of the 80-byte card that INMR06 ends in (counted from the
// input's start) is read, as far as it comes, and counted. What the reads
// brought beyond it stays in the buffer, for the next "-" input.
void takecard(Run& r) {
  const long long at = r.inread - (r.inlen - r.inpos);
  const long long fill = (80 - at % 80) % 80;
  while (r.inlen - r.inpos < fill && topup(r) > 0) {
  }
  const long long k = std::min<long long>(fill, r.inlen - r.inpos);
  r.segbytesread += k;
  r.inpos += static_cast<int>(k);
}

}  // namespace

int readxmi(Run& r) {
  getseg(r, r.ctlsnap);
  if (r.fatal) return endrun(r, 1);  // the first byte could not be read
  if (memcmp(r.tranline, "INMR01", 6) != 0) {
    fputs("Input file not a TSO TRANSMIT dataset\n", r.out);
    // A transmission downloaded as text has its EBCDIC turned into ASCII.
    if (r.seglen >= 6 && memcmp(r.line, "INMR01", 6) == 0)
      fputs("The file looks converted to ASCII in transit; transfer it again in binary\n", r.out);
    r.incut = false;  // a file that is no transmission is not an incomplete one
    return endrun(r, 4);
  }
  for (;;) {
    if (r.ineof) {
      // The input ended without INMR06: a dataset whose data never came
      // gets no file.
      r.incomplete = true;
      return endrun(r, 0);
    }
    while (!(r.segflag & segcontrol)) {
      if (procdata(r) != 0 || r.fatal) return endrun(r, 1);
    }
    // An INMR02 between a file's INMR03 and its data tells of a file of its
    // own: the data that follows it is still the pending file's.
    const bool inmr02 = r.seglen >= 6 && memcmp(r.tranline, "INMR02", 6) == 0;
    if (!inmr02 && emptyfile(r) != 0) return endrun(r, 1);
    int recno = proccontrol(r);
    if (r.fatal) return endrun(r, 1);
    if (recno == '6') {
      if (r.instream) {
        takecard(r);
        return endrun(r, 0);
      }
      // The fill after INMR06 is counted, not read: in a regular file it is
      // what the buffer holds and the file has left. An input of no known
      // size that is not read as a stream (the library's reader of no size)
      // is read no further: only what the segments took counts.
      long long rest = r.readin ? (r.insize >= 0 ? r.insize - r.inread : -1)
                       : r.rd ? fsbgrest(r) : fsinputrest(r.fin);
      if (rest >= 0) r.segbytesread += r.inlen - r.inpos + rest;
      r.inpos = r.inlen;
      return endrun(r, 0);
    }
    if (r.segpending)
      r.segpending = false;
    else
      getseg(r, r.ctlsnap);
  }
}
