// The in-place translation of a buffer through the run's table.
#include "common/common.h"

void ebcdic2ascii(Run& r, unsigned char* buf, long len) {
  const unsigned char* t = r.trantab.data();
  for (long i = 0; i < len; i++) buf[i] = t[buf[i]];
}
