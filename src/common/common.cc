// The shared helpers: big-endian numbers, fixed-size character fields and
// the press-enter prompt.
#include <cstring>

#include "common/common.h"

uint32_t getvbin(const unsigned char* data, long n) {
  uint32_t v = 0;
  for (long i = 0; i < n; i++) v = (v << 8) + data[i];
  return v;
}

void strxset(char* field, int size, const unsigned char* data, long n) {
  memset(field, 0, static_cast<size_t>(size));
  if (n > size - 1) n = size - 1;
  if (n > 0) memcpy(field, data, static_cast<size_t>(n));
}

int halt(Run& r, const char* message) {
  if (r.opthalt == '-') return 0;
  fflush(r.out);  // what the prompt is about comes first
  if (message) {
    fputs(message, r.err);
    fputc('\n', r.err);
  } else {
    fputs("Press enter to continue, or type 'x' to exit\n", r.err);
  }
  fflush(r.err);
  char answer[4] = {};
  if (!fgets(answer, sizeof answer, r.in)) return 0;
  return answer[0] == 'x' ? 1 : 0;
}
