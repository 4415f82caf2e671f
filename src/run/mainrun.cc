// The run driver: the first-segment check, the loop over the transmission's
// records, and cleanup with the end-of-run report.
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "extract/extract.h"
#include "run/run.h"
#include "unload/unload.h"
#include "xmit/xmit.h"

void cleanup(Run& r) {
  if (r.fin) fclose(r.fin);
  r.fin = nullptr;
  if (r.outfd >= 0) outclose(r);
  free(r.block);
  r.block = nullptr;
  free(r.dir);
  r.dir = nullptr;
  free(r.rec);
  r.rec = nullptr;
  if (r.fatal) return;
  FILE* f = r.out;
  fputc('\n', f);
  fprintf(f, "Read %lld bytes of ", r.segbytesread);
  fputs(r.FNin, f);
  fputc('\n', f);
  fprintf(f, "Read %lld bytes of ", r.databytesread);
  fputs(r.dsn, f);
  fputs(" data\n", f);
  fprintf(f, r.fileswritten == 1 ? "Wrote %lld file, %lld bytes, %lld records\n"
                                 : "Wrote %lld files, %lld bytes, %lld records\n",
          r.fileswritten, r.databyteswritten, r.datarecswritten);
  if (r.dirlen / direntsize != r.fileswritten)
    fputs("Warning - # PDS members vs. # files written mismatch\n", f);
  if (r.warncounts != 0)
    fprintf(f, "Warning - %lld PDS member(s) appear to have wrong number of records\n",
            r.warncounts);
  fputs("Done\n", f);
  fflush(f);
}

int mainrun(Run& r, int argc, char** argv) {
  ctldefaults(r);
  int rc = cmdline(r, argc, argv);
  if (rc != 0) {
    cleanup(r);
    return rc;
  }
  getseg(r, r.ctlsnap);
  if (memcmp(r.tranline, "INMR01", 6) != 0) {
    fputs("Input file not a TSO TRANSMIT dataset\n", r.out);
    cleanup(r);
    return 4;
  }
  for (;;) {
    if (r.ineof) {
      cleanup(r);
      return 0;
    }
    while (!(r.segflag & segcontrol)) {
      if (procdata(r) != 0) {
        cleanup(r);
        return r.fatal;
      }
    }
    if (proccontrol(r) == '6') {
      // The fill after INMR06 is counted byte by byte.
      r.segbytesread += r.inlen - r.inpos;
      r.inpos = r.inlen;
      while (getbyte(r) >= 0) {
        r.segbytesread += 1 + r.inlen - r.inpos;
        r.inpos = r.inlen;
      }
      cleanup(r);
      return 0;
    }
    if (r.segpending)
      r.segpending = false;
    else
      getseg(r, r.ctlsnap);
  }
}
