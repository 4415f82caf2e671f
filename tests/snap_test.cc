// Snap dumps: the line layout, the character column and the chunked form.
#include <gtest/gtest.h>

#include <cinttypes>
#include <memory>
#include <string>

#include "common/common.h"
#include "diag/diag.h"
#include "support/runner.h"

namespace {

// Bundles a Run with three scratch streams. The answers are written to the input and rewound, so
// prompts read them as typed lines; out() and err() then return what was printed.
struct Console {
  std::unique_ptr<Run> r = std::make_unique<::Run>();
  Console(const std::string& answers = "") {
    r->out = scratchfile();
    r->err = scratchfile();
    r->in = scratchfile();
    fputs(answers.c_str(), r->in);
    rewind(r->in);
    // Without the per-line address prefix the dump is the same text in each run; the address left
    // in the header is masked by out().
    r->showsnapaddr = 0;
  }
  ~Console() {
    fclose(r->out);
    fclose(r->err);
    fclose(r->in);
  }
  // Reads the stream back from its start. The flush comes first, since printed text may still sit
  // in the stream's buffer.
  static std::string text(FILE* f) {
    fflush(f);
    rewind(f);
    std::string s;
    int c;
    while ((c = fgetc(f)) != EOF) s += static_cast<char>(c);
    return s;
  }
  std::string out() { return maskaddr(text(r->out)); }
  std::string err() { return text(r->err); }
};

// Twenty bytes give one full line of 16 and a short one of 4, whose hex part must be padded to
// keep the character column in place.
const unsigned char example[20] = {0xC8, 0xC5, 0xD3, 0xD3, 0xD6, 0x40, 0x6C, 0x4B, 0x00, 0xE1,
                                   0x81, 0x82, 0xF1, 0xF2, 0x4A, 0x5A, 0x7D, 0x41, 0x42, 0x0A};

TEST(Snap, TheTwentyByteExample) {
  Console c;
  EXPECT_EQ(snaplong(*c.r, example, 20, "segment"), 0);
  EXPECT_EQ(c.out(),
            "<snap> ADDR.20 (0x0014) segment\n"
            "0000  c8c5d3d3 d6406c4b 00e18182 f1f24a5a *HELLO %. .ab12[!*\n"
            "0010  7d41420a                            *'   *\n");
}

TEST(Snap, AddressesPrefixEachLine) {
  Console c;
  c.r->showsnapaddr = 1;
  snaplong(*c.r, example, 20, "segment");
  std::string out = Console::text(c.r->out);
  char want[64];
  // The prefix is the address of the line's own first byte, here example + 16, in at least eight
  // uppercase digits.
  snprintf(want, sizeof want, "%.8" PRIXPTR " 0010  7d41420a",
           reinterpret_cast<uintptr_t>(example + 16));
  EXPECT_NE(out.find(want), std::string::npos) << out;
  snprintf(want, sizeof want, "<snap> %p.20 (0x0014) segment\n",
           static_cast<const void*>(example));
  // rfind with position 0 can match at the start alone, so this checks that the dump begins with
  // the header.
  EXPECT_EQ(out.rfind(want, 0), 0u) << out;
}

TEST(Snap, SnaphaltChunksOf256AndAnXStopsTheDump) {
  unsigned char buf[600];
  // The values wrap at 256, so each chunk starts with 00010203 and just the printed offset tells
  // the chunks apart.
  for (int i = 0; i < 600; i++) buf[i] = static_cast<unsigned char>(i);
  Console c("\n\n\n");
  c.r->optsnaphalt = '+';
  EXPECT_EQ(snaplong(*c.r, buf, 600, "getblock: Block"), 0);
  std::string out = c.out();
  EXPECT_NE(out.find("Segmented snap; total length 600, offset 0 (0x00)\n"
                     "<snap> ADDR.256 (0x0100) getblock: Block\n0000  00010203"),
            std::string::npos);
  EXPECT_NE(out.find("Segmented snap; total length 600, offset 256 (0x100)\n"
                     "<snap> ADDR.256 (0x0100) getblock: Block\n0100  00010203"),
            std::string::npos);
  EXPECT_NE(out.find("Segmented snap; total length 600, offset 512 (0x200)\n"
                     "<snap> ADDR.88 (0x0058) getblock: Block\n0200  00010203"),
            std::string::npos);
  // The last line starts at 0x250 = 592 and holds the 8 bytes left of 600. Its first value is 592
  // - 512 = 80 = 0x50.
  EXPECT_NE(out.find("\n0250  50515253 54555657                   *"), std::string::npos);
  std::string prompt = "Press enter to continue, or type 'x' to exit\n";
  EXPECT_EQ(c.err(), prompt + prompt + prompt);

  Console x("x\n");
  x.r->optsnaphalt = '+';
  EXPECT_EQ(snaplong(*x.r, buf, 600, "b"), 1);
  EXPECT_EQ(x.out().find("offset 256"), std::string::npos);
  EXPECT_EQ(x.err(), prompt);

  // 256 bytes fill exactly one chunk: no segment heading appears, but the prompt still does.
  Console small("\n");
  small.r->optsnaphalt = '+';
  snaplong(*small.r, buf, 256, "b");
  EXPECT_EQ(small.out().find("Segmented"), std::string::npos);
  EXPECT_EQ(small.err(), prompt);
}

TEST(Snap, EmptyBufferShowsTheHeaderAloneOrNothingUnderSnaphalt) {
  Console c;
  snaplong(*c.r, example, 0, "line");
  EXPECT_EQ(c.out(), "<snap> ADDR.0 (0x0000) line\n");
  Console h;
  h.r->optsnaphalt = '+';
  snaplong(*h.r, example, 0, "line");
  EXPECT_EQ(h.out(), "");
}

TEST(Snap, CharacterColumnFallsBackToTheRawByte) {
  Console c;
  // 0x41 now maps to an unprintable code, so the column shows the byte itself as ASCII, 'A'; 0x6C
  // still goes through the table and gives '%'.
  c.r->trantab[0x41] = 0x07;  // as after a map line 41 07
  const unsigned char b[] = {0x41, 0x6C};
  snaplong(*c.r, b, 2, "t");
  EXPECT_EQ(c.out(), "<snap> ADDR.2 (0x0002) t\n0000  416c                                *A%*\n");
}

}  // namespace
