// Fixed-width fields of the listing and the rows, formatted by hand: the
// same characters as the printf conversions named beside each, at a small
// part of their cost on libraries of many thousand members.
#include <cstring>

#include "common/common.h"

namespace {

// The two digits of each number from 0 to 99.
constexpr char pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of v, backwards from end: where they begin.
char* digitsof(char* end, unsigned long long v) {
  while (v >= 100) {
    unsigned k = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    *--end = pairs[k + 1];
    *--end = pairs[k];
  }
  if (v >= 10) {
    unsigned k = static_cast<unsigned>(v) * 2;
    *--end = pairs[k + 1];
    *--end = pairs[k];
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// How many decimal digits v has.
int digitcount(unsigned long long v) {
  int n = 1;
  for (; v >= 10000; v /= 10000) n += 4;
  return n + (v >= 10) + (v >= 100) + (v >= 1000);
}

constexpr unsigned long long tens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The digits of v, padded in front with fill to width characters. A number
// that fits the width (every field of the listing and the rows) is put
// backwards from the field's end, the fill a byte at a time in front of it.
char* padded(char* p, unsigned long long v, int width, char fill) {
  if (width >= 1 && width < 8 && v < tens[width]) {
    char* end = p + width;
    for (char* d = digitsof(end, v); d > p;) {
      *--d = fill;
      asm("" : "+r"(d));  // a fill of one to three bytes: no call of memset
    }
    return end;
  }
  const int n = digitcount(v);
  for (int i = n; i < width; i++) *p++ = fill;
  digitsof(p + n, v);
  return p + n;
}

}  // namespace

char* putdec(char* p, unsigned long long v, int digits) {
  // The listing's versions, months, days and years: a pair or two.
  if (digits == 2 && v < 100) {
    memcpy(p, pairs + 2 * v, 2);
    return p + 2;
  }
  if (digits == 4 && v < 10000) {
    memcpy(p, pairs + 2 * (v / 100), 2);
    memcpy(p + 2, pairs + 2 * (v % 100), 2);
    return p + 4;
  }
  return padded(p, v, digits, '0');
}

char* putright(char* p, unsigned long long v, int width) {
  return padded(p, v, width, ' ');
}

char* puthex(char* p, unsigned long v, int digits, bool upper) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // From the last digit back, a shift of four bits each.
  char* end = p + digits;
  for (char* q = end; q > p; v >>= 4) *--q = d[v & 15];
  return end;
}

char* putleft(char* p, const char* text, size_t n, int width) {
  memcpy(p, text, n);
  p += n;
  for (size_t i = n; i < static_cast<size_t>(width > 0 ? width : 0); i++) *p++ = ' ';
  return p;
}
