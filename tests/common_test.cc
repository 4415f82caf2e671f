// The shared helpers: big-endian numbers, fixed-size fields and the prompt.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/common.h"
#include "support/runner.h"

namespace {

// Calls three helpers directly instead of running the whole program: getvbin and strxset work on
// local byte arrays, and halt works on a Run whose input and error streams are scratch files
// filled and read back by Prompt.
const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

TEST(Getvbin, BigEndianOverOneToFourBytesAndLowBitsBeyond) {
  const unsigned char b[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xFF};
  EXPECT_EQ(getvbin(b, 0), 0u);
  EXPECT_EQ(getvbin(b, 1), 0x12u);
  EXPECT_EQ(getvbin(b, 2), 0x1234u);
  EXPECT_EQ(getvbin(b, 3), 0x123456u);
  EXPECT_EQ(getvbin(b, 4), 0x12345678u);
  // Of the six bytes, 0x12 and 0x34 drop out of the 32-bit result.
  EXPECT_EQ(getvbin(b, 6), 0x56789AFFu);  // the low-order 32 bits
  EXPECT_EQ(getvbin(b + 5, 1), 0xFFu);    // bytes are unsigned
  EXPECT_EQ(getvbin(b, -1), 0u);
}

TEST(Strxset, ClearsTheFieldAndKeepsItsLastByteZero) {
  char f[9];
  // Filling with Z first makes a byte that strxset fails to clear show up in the comparison.
  memset(f, 'Z', sizeof f);
  strxset(f, 9, u("ABC"), 3);
  EXPECT_EQ(std::string(f, 9), std::string("ABC\0\0\0\0\0\0", 9));
  // Eleven characters are offered to nine bytes: eight are kept and the ninth stays zero.
  strxset(f, 9, u("LONGERTHAN8"), 11);
  EXPECT_EQ(std::string(f, 9), std::string("LONGERTH\0", 9));
  strxset(f, 9, u("X"), 0);
  EXPECT_EQ(std::string(f, 9), std::string(9, '\0'));
}

struct Prompt {
  std::unique_ptr<Run> r = std::make_unique<::Run>();
  explicit Prompt(const std::string& answers) {
    r->err = scratchfile();
    r->in = scratchfile();
    fputs(answers.c_str(), r->in);
    // Without the rewind, halt would start reading after the answers and see the end of the input.
    rewind(r->in);
  }
  ~Prompt() {
    fclose(r->err);
    fclose(r->in);
  }
  std::string err() {
    fflush(r->err);
    rewind(r->err);
    std::string s;
    int c;
    while ((c = fgetc(r->err)) != EOF) s += static_cast<char>(c);
    return s;
  }
};

TEST(Halt, AnswersAreReadThreeCharactersAtATime) {
  Prompt p("x\nX\n\nabcx\n");
  EXPECT_EQ(halt(*p.r, "Press enter to continue"), 1);  // x
  EXPECT_EQ(halt(*p.r, nullptr), 0);                    // upper-case X is enter
  EXPECT_EQ(halt(*p.r, nullptr), 0);                    // enter
  EXPECT_EQ(halt(*p.r, nullptr), 0);                    // "abc": x stays for the next
  EXPECT_EQ(halt(*p.r, nullptr), 1);                    // "x\n"
  EXPECT_EQ(halt(*p.r, nullptr), 0);                    // end of input counts as enter
  std::string dflt = "Press enter to continue, or type 'x' to exit\n";
  EXPECT_EQ(p.err(), "Press enter to continue\n" + dflt + dflt + dflt + dflt + dflt);
}

TEST(Halt, OffPrintsAndReadsNothing) {
  Prompt p("x\n");
  p.r->opthalt = '-';
  EXPECT_EQ(halt(*p.r, "Press enter to continue"), 0);
  EXPECT_EQ(p.err(), "");
  // The x is still the next character, which proves that halt consumed no input.
  EXPECT_EQ(fgetc(p.r->in), 'x');
}

}  // namespace
