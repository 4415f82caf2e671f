// The directory listing's header and the ISPF statistics' packed dates.
// The statistics are the 30 bytes of user data of a 42-byte entry:
//   version(1) level(1) flags(1) seconds(1) created(4) changed(4) hour(1)
//   minute(1) current lines(2) initial lines(2) modified lines(2)
//   user id(8) X'4040'
// or, in their extended form (X'20' in the flags), the 40 bytes of a
// 52-byte entry: the same 28 bytes, whose 2-byte line counts are not read,
// then current lines(4) initial lines(4) modified lines(4). The dates are
// packed decimal 0CYYDDDF (C: 0 for 19xx, 1 for 20xx), the time packed too.
#include <cstring>

#include "common/common.h"
#include "unload/unload.h"

void dirheader(Run& r) {
  fputs("\n                                                     ----- LINES -----\n"
        "MEMBER      TTR IB VV.MM    CREATED         MODIFIED   CUR  INIT   MOD USERID\n",
        r.out);
}

int unpack(int byte) {
  int h = (byte >> 4) & 15, l = byte & 15;
  return l > 9 ? h : 10 * h + l;
}

void unpackdate(const unsigned char* packed, int* year, int* day) {
  *year = 1900 + 100 * unpack(packed[0]) + unpack(packed[1]);
  *day = 10 * unpack(packed[2]) + unpack(packed[3]);
}

void juliangreg(int year, int dayofyear, int* month, int* day) {
  static const signed char days[2][13] = {
      {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
      {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
  int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int m = 1;
  // Past the end of the year the month stays December.
  while (m < 12 && dayofyear > days[leap][m]) dayofyear -= days[leap][m++];
  *month = m;
  *day = dayofyear;
}

char* putdates(char* p, const unsigned char* entry) {
  for (int off : {16, 20}) {
    // " %.4d/%.2d/%.2d"
    int year, doy, month, day;
    unpackdate(entry + off, &year, &doy);
    juliangreg(year, doy, &month, &day);
    *p++ = ' ';
    p = putdec(p, static_cast<unsigned>(year), 4);
    *p++ = '/';
    p = putdec(p, static_cast<unsigned>(month), 2);
    *p++ = '/';
    p = putdec(p, static_cast<unsigned>(day), 2);
  }
  return p;
}

char* ispfdate(Run& r, const unsigned char* entry) {
  memset(r.datestr, 0, sizeof r.datestr);
  putdates(r.datestr, entry);
  return r.datestr;
}
