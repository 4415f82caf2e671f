// The program's entry: one run on the real console.
#include <cstdlib>
#include <memory>

#include "common/common.h"
#include "run/run.h"

int main(int argc, char** argv) {
  fssignals();  // a failed write is an error the run reports, not the end of the process
  const int opened = fsstdopen();  // closed standard descriptors: no file of the run may take them
  std::unique_ptr<Run> r(new Run);  // its buffers are not cleared: each is written first
  fsinterrupts(*r);  // an interrupt leaves no partial member file
  r->stdoutnone = (opened & 2) != 0;
  fsreportbuffer(r->out, r->outstreambuf, sizeof r->outstreambuf);
  if (const char* e = getenv("PORLANX_OPTIONS")) r->envoptions = e;  // a user's defaults
  int status = mainrun(*r, argc, argv);
  return outcheck(*r, status, true);  // a failed close of standard output fails the run
}
