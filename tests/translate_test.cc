// The default EBCDIC-to-ASCII table and the in-place translation.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/common.h"

namespace {

// Takes the string by value, so the in-place translation changes a copy and the caller's bytes
// stay as they were.
std::string tr(::Run& r, std::string s) {
  ebcdic2ascii(r, s.data(), static_cast<long>(s.size()));
  return s;
}

TEST(Trantab, LettersDigitsAndTheIrregularEntries) {
  auto r = std::make_unique<::Run>();
  EXPECT_EQ(tr(*r, "\xC1\xC2\xC3\x81\x82\x83\xD1\xE2\xE9\x91\x99\xA2\xA9"), "ABCabcJSZjrsz");
  EXPECT_EQ(tr(*r, "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9"), "0123456789");
  struct {
    unsigned char e, a;
  } cases[] = {{0x4A, '['}, {0xAD, '['}, {0xBD, ']'}, {0x4F, '|'}, {0x6A, '|'}, {0x5F, '^'},
               {0xA1, '~'}, {0x5A, '!'}, {0xE1, 0x01}, {0x79, ' '}, {0x40, ' '}, {0x00, ' '},
               {0xC0, '{'}, {0xD0, '}'}, {0xE0, '\\'}, {0x7F, '"'}, {0x6C, '%'}, {0x41, ' '}};
  for (auto c : cases) {
    SCOPED_TRACE(c.e);
    EXPECT_EQ(r->trantab[c.e], c.a);
  }
  int nonblank = 0;
  // Counts table entries, not distinct characters: X'4A' and X'AD' both give '[' and count twice,
  // and X'E1' counts with its 0x01.
  for (int i = 0; i < 256; i++) nonblank += r->trantab[i] != 0x20;
  EXPECT_EQ(nonblank, 96);
  for (int i = 0; i < 256; i++) {
    unsigned char c = r->trantab[i];
    EXPECT_TRUE(c != 0x00 && c != 0x0A && c != 0x0D) << i;  // no NUL or line-end byte
  }
}

TEST(Trantab, TranslatesInPlaceAndTwiceIsNotOnce) {
  auto r = std::make_unique<::Run>();
  std::string once = tr(*r, "\xC8\xC9\xF1");
  EXPECT_EQ(once, "HI1");
  // In ASCII, HI1 is 0x48 0x49 0x31, and those table entries hold blanks, so a second pass wipes
  // the text.
  EXPECT_EQ(tr(*r, once), "   ");
  std::string s = "\xC1";
  ebcdic2ascii(*r, s.data(), 0);
  EXPECT_EQ(s, "\xC1");
  // The table belongs to the Run and is read during the call, so a changed entry shows in the next
  // translation.
  r->trantab[0xC1] = 0x61;
  EXPECT_EQ(tr(*r, "\xC1"), "a");
}

}  // namespace
