// Fixed-width fields of the listing and the rows, formatted by hand: the
// same characters as the printf conversions named beside each, at a small
// part of their cost on libraries of many thousand members.
#include "common/common.h"

char* putdec(char* p, unsigned long long v, int digits) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < digits; i++) *p++ = '0';
  while (n > 0) *p++ = tmp[--n];
  return p;
}

char* putright(char* p, unsigned long long v, int width) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < width; i++) *p++ = ' ';
  while (n > 0) *p++ = tmp[--n];
  return p;
}

char* puthex(char* p, unsigned long v, int digits, bool upper) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int i = digits - 1; i >= 0; i--) *p++ = d[(v >> (4 * i)) & 15];
  return p;
}

char* putleft(char* p, const char* text, size_t n, int width) {
  for (size_t i = 0; i < n; i++) *p++ = text[i];
  for (size_t i = n; i < static_cast<size_t>(width > 0 ? width : 0); i++) *p++ = ' ';
  return p;
}
