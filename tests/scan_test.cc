// The record-editing scans and the translating copy against the plain loops
// they stand for, at every length from 0 to 300 and every alignment of the
// bytes to a 16-byte boundary: the vector and word steps have their faults
// at the seams (the last partial vector, a run that ends on a boundary, a
// byte just before the data), which records of one fixed length miss.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "translate/scan.h"

namespace {

constexpr long maxlen = 300;
constexpr int aligns = 16;

long plainblankend(const unsigned char* p, long n, unsigned char blank) {
  while (n > 0 && p[n - 1] == blank) n--;
  return n;
}

bool plaindigits8(const unsigned char* p, unsigned char zero) {
  for (int i = 0; i < 8; i++)
    if (p[i] < zero || p[i] > zero + 9) return false;
  return true;
}

TEST(Scan, EveryLengthAndAlignmentGivesWhatThePlainLoopGives) {
  std::mt19937 rng(15);
  auto byte = [&] { return static_cast<unsigned char>(rng()); };
  // Room on both sides: a step that writes outside what it may shows.
  std::vector<unsigned char> buf(aligns + maxlen + 64), out(aligns + maxlen + 64), want(out.size());

  // A table with entries that give X'00' and X'0A', and one that gives
  // every byte value in turn.
  unsigned char tables[2][256];
  for (int c = 0; c < 256; c++) {
    tables[0][c] = byte();
    tables[1][c] = static_cast<unsigned char>(255 - c);
  }
  tables[0][0x40] = 0x00;
  tables[0][0xC1] = 0x0A;
  tables[0][0x00] = 0x0A;
  std::vector<uint16_t> pairs(65536);

  struct Case {
    const char* what;
    std::function<void(long n, int at)> run;  // n bytes at buf[at]
  } cases[] = {
      {"blank runs of every length, the blank also inside the text",
       [&](long n, int at) {
         for (unsigned char blank : {0x40, 0x20, 0x00, 0xFF}) {
           for (long keep : {0L, 1L, n / 3, n - 17, n - 1, n}) {
             if (keep < 0 || keep > n) continue;
             for (long i = 0; i < n; i++) buf[at + i] = i < keep && rng() % 3 ? byte() : blank;
             if (keep > 0 && buf[at + keep - 1] == blank) buf[at + keep - 1] = blank ^ 1;
             buf[at - 1] = blank;  // a blank before the data is not its own
             long want = plainblankend(&buf[at], n, blank);
             ASSERT_EQ(blankend(&buf[at], n, blank), want)
                 << "blank " << int(blank) << ", " << keep << " kept";
             ASSERT_EQ(blankendwords(&buf[at], n, blank), want) << "words: blank " << int(blank);
           }
         }
       }},
      {"translated copies through tables giving X'00' and X'0A'",
       [&](long n, int at) {
         for (auto& t : tables) {
           makepairs(pairs.data(), t);
           for (long i = 0; i < n; i++) buf[at + i] = byte();
           int to = (at * 7) % aligns;  // the copy's own alignment, not the source's
           std::fill(out.begin(), out.end(), 0x5A);
           std::fill(want.begin(), want.end(), 0x5A);
           trancopy(&out[to], &buf[at], n, pairs.data());
           for (long i = 0; i < n; i++) want[to + i] = t[buf[at + i]];
           // Its reach behind the data may change; nothing before or beyond.
           for (long i = n; i < n + tranreach; i++) want[to + i] = out[to + i];
           ASSERT_EQ(out, want);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (long n = 0; n <= maxlen; n++)
      for (int at = 1; at <= aligns; at++) {
        SCOPED_TRACE(testing::Message() << "length " << n << " at " << at);
        c.run(n, at);
        if (testing::Test::HasFatalFailure()) return;
      }
  }

  // The sequence field: each of the eight bytes at each value, the others
  // digits, for both kinds of digit codes.
  for (unsigned char zero : {0xF0, 0x30}) {
    for (int at = 0; at < aligns; at++) {
      unsigned char* p = &buf[at];
      for (int i = 0; i < 8; i++)
        for (int v = 0; v < 256; v++) {
          for (int k = 0; k < 8; k++) p[k] = static_cast<unsigned char>(zero + (rng() % 10));
          p[i] = static_cast<unsigned char>(v);
          ASSERT_EQ(digits8(p, zero), plaindigits8(p, zero)) << "byte " << i << " = " << v;
        }
    }
  }
}

}  // namespace
