// Character translation: the EBCDIC-to-ASCII table every text of the run goes
// through (trantab.cc), the code pages built in for --codepage
// (codepages.cc), and the PORLANX.MAP file that changes single entries of
// the table (tranmap.cc).
#pragma once

#include <array>
#include <cstdint>

struct Run;

// The default table. 96 EBCDIC codes give something other than the ASCII blank;
// every other code, X'00' and X'40' among them, gives X'20'.
constexpr std::array<unsigned char, 256> deftrantab() {
  std::array<unsigned char, 256> t{};
  for (auto& c : t) c = 0x20;
  const char* punct =  // EBCDIC X'4A' to X'50': [ . < ( + | &
      "[.<(+|&";
  for (int i = 0; i < 7; i++) t[0x4A + i] = static_cast<unsigned char>(punct[i]);
  const char* punct2 = "!$*);^-/";  // X'5A' to X'61'
  for (int i = 0; i < 8; i++) t[0x5A + i] = static_cast<unsigned char>(punct2[i]);
  const char* punct3 = "|,%_>?";  // X'6A' to X'6F'
  for (int i = 0; i < 6; i++) t[0x6A + i] = static_cast<unsigned char>(punct3[i]);
  const char* punct4 = ":#@'=\"";  // X'7A' to X'7F'
  for (int i = 0; i < 6; i++) t[0x7A + i] = static_cast<unsigned char>(punct4[i]);
  for (int i = 0; i < 9; i++) {
    t[0x81 + i] = static_cast<unsigned char>('a' + i);
    t[0x91 + i] = static_cast<unsigned char>('j' + i);
    t[0xC1 + i] = static_cast<unsigned char>('A' + i);
    t[0xD1 + i] = static_cast<unsigned char>('J' + i);
  }
  for (int i = 0; i < 8; i++) {
    t[0xA2 + i] = static_cast<unsigned char>('s' + i);
    t[0xE2 + i] = static_cast<unsigned char>('S' + i);
  }
  for (int i = 0; i < 10; i++) t[0xF0 + i] = static_cast<unsigned char>('0' + i);
  t[0xA1] = '~';
  t[0xAD] = '[';
  t[0xBD] = ']';
  t[0xC0] = '{';
  t[0xD0] = '}';
  t[0xE0] = '\\';
  t[0xE1] = 0x01;
  return t;
}

// Translates the first len bytes of buf in place through r.trantab; a len of
// 0 or less changes nothing.
void ebcdic2ascii(Run& r, unsigned char* buf, long len);
inline void ebcdic2ascii(Run& r, char* buf, long len) {
  ebcdic2ascii(r, reinterpret_cast<unsigned char*>(buf), len);
}

// The full table of code page number (37, 273, 285, 297, 500, 1047, 1140 to
// 1148) into *table (when table is not null): false, and *table unchanged,
// for any other number.
bool codepagetable(int number, std::array<unsigned char, 256>* table);

// The code of the euro sign in code page number, or -1 when it has none.
int codepageeuro(int number);

// Applies PORLANX.MAP of the current directory (r.mapname; or the text
// r.maptext, when it is given), if there is one, to
// r.trantab, printing a confirmation line per change. Sets r.fatal when a
// line is in error, and when the file is there but is not a regular file or
// cannot be read to its end ("Error reading PORLANX.MAP"). The result is not
// used.
int tranmap(Run& r);

// The value of text, one or two hexadecimal digits and nothing else, 0 to 255;
// otherwise prints why, sets r.fatal and returns 256.
int aschex(Run& r, const char* text);
