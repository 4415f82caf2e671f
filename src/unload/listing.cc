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

namespace {

// The digits of the packed bytes b[0, n) are all digits (the low half of the
// last byte, the sign, left out when sign is set).
bool packed(const unsigned char* b, int n, bool sign) {
  for (int i = 0; i < n; i++)
    if ((b[i] >> 4) > 9 || ((b[i] & 15) > 9 && !(sign && i == n - 1))) return false;
  return true;
}

// A packed time field at most top, or -1 when it is none.
int packedtime(int b, int top) {
  auto c = static_cast<unsigned char>(b);
  if (!packed(&c, 1, false)) return -1;
  int v = unpack(c);
  return v <= top ? v : -1;
}

}  // namespace

bool ispfday(const unsigned char* p, Ispftime* t) {
  if (!packed(p, 4, true)) return false;
  int doy;
  unpackdate(p, &t->year, &doy);
  if (doy < 1 || doy > (leapyear(t->year) ? 366 : 365)) return false;
  juliangreg(t->year, doy, &t->month, &t->day);
  return true;
}

bool ispftime(const unsigned char* date, int hour, int minute, int second, Ispftime* t) {
  if (!ispfday(date, t)) return false;
  t->hour = packedtime(hour, 23);
  t->minute = packedtime(minute, 59);
  t->second = packedtime(second, 59);
  return t->hour >= 0 && t->minute >= 0 && t->second >= 0;
}

bool ispfnaive(const unsigned char* e, long long* naive) {
  const unsigned char* date = e + 20;
  if (!packed(date, 4, true)) return false;
  int year, doy;
  unpackdate(date, &year, &doy);
  const int hour = packedtime(e[24], 23), minute = packedtime(e[25], 59), second = packedtime(e[15], 59);
  if (doy < 1 || doy > (leapyear(year) ? 366 : 365) || hour < 0 || minute < 0 || second < 0) return false;
  *naive = (civildays(year, 1, 1) + doy - 1) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

namespace {

// The first and the last second the table holds, as ispfnaive counts them.
long long earliest() {
  return civildays(1901, 12, 14) * 86400;
}
long long latest() {
  return civildays(2100, 1, 1) * 86400 - 1;
}

}  // namespace

void dirsetmodified(unsigned char* t, const unsigned char* e) {
  long long naive;
  if (ispfform(e) == 0 || !ispfnaive(e, &naive) || naive < earliest() || naive > latest()) return;
  const long long v = naive - earliest() + 1;
  for (int i = 0; i < 4; i++) t[dirwhenat + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
  if (v >> 32) t[dirwhentop] |= dirwhenbit;
}

bool dirmodified(const unsigned char* entry, long long* naive) {
  const long long v = static_cast<long long>(getvbin(entry + dirwhenat, 4)) |
                      (entry[dirwhentop] & dirwhenbit ? 1LL << 32 : 0);
  *naive = v - 1 + earliest();
  return v != 0;
}
