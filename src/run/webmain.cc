// The browser's entry: the page's worker calls webrun for one whole run in
// the current directory of the in-memory file system, with the report and
// the prompts going to files it reads back afterwards, and nothing to
// answer a prompt from (the page runs under -halt).
#include <emscripten/emscripten.h>

#include <memory>

#include "common/common.h"
#include "run/run.h"

extern "C" {

// One run of porlanx on argv (argv[0] the program's name). The report goes
// to the file outname, the prompt stream to errname; both are made anew.
// Returns the exit status: 0, 1 or 4; 1 also when a console file cannot be
// made.
EMSCRIPTEN_KEEPALIVE int webrun(int argc, char** argv, const char* outname, const char* errname) {
  FILE* out = fopen(outname, "wb");
  FILE* err = fopen(errname, "wb");
  FILE* in = fopen("/dev/null", "rb");
  if (!out || !err || !in) {
    if (out) fclose(out);
    if (err) fclose(err);
    if (in) fclose(in);
    return 1;
  }
  std::unique_ptr<Run> r(new Run);  // its buffers are not cleared: each is written first
  r->out = out;
  r->err = err;
  r->in = in;
  int status = mainrun(*r, argc, argv);
  status = outcheck(*r, status, true);  // closes the report
  fclose(err);
  fclose(in);
  return status;
}

// The default EBCDIC-to-ASCII table, 256 bytes at out, for the page's
// hexadecimal view of member files written as bytes.
EMSCRIPTEN_KEEPALIVE void webtrantab(unsigned char* out) {
  auto t = deftrantab();
  for (int i = 0; i < 256; i++) out[i] = t[i];
}

}  // extern "C"
