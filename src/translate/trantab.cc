// The in-place translation of a buffer through the run's table.
#include <cstring>

#include "common/common.h"

void ebcdic2ascii(Run& r, unsigned char* buf, long len) {
  const unsigned char* t = r.trantab.data();
  long i = 0;
  // Eight lookups, then one store: the loads need not wait for the stores.
  for (; i + 8 <= len; i += 8) {
    unsigned char o[8];
    for (int k = 0; k < 8; k++) o[k] = t[buf[i + k]];
    memcpy(buf + i, o, 8);
  }
  for (; i < len; i++) buf[i] = t[buf[i]];
}
