// The per-byte work of editing a record, many bytes at a time: the run of
// blanks at a record's end (16-byte vectors where SSE2 is there, as on every
// x86-64, 8-byte words elsewhere), the test for an 8-digit sequence field
// (one word), and the translating copy (a table of code pairs). Each gives
// exactly what its plain loop, in the comment above it, gives, on every
// processor.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// n less the bytes equal to blank at the end of p[0, n) (n >= 0), passed
// over eight at a time:
//   while (n > 0 && p[n - 1] == blank) n--;
inline long blankendwords(const unsigned char* p, long n, unsigned char blank) {
  const uint64_t blanks = blank * 0x0101010101010101u;
  for (; n >= 8; n -= 8) {
    uint64_t w;
    memcpy(&w, p + n - 8, 8);
    uint64_t x = w ^ blanks;  // zero bytes: blanks
    // The blanks at the word's end: its high bytes on a little-endian
    // machine, its low bytes on a big-endian one.
    if (x != 0) {
      bool little = std::endian::native == std::endian::little;
      return n - (little ? std::countl_zero(x) : std::countr_zero(x)) / 8;
    }
  }
  while (n > 0 && p[n - 1] == blank) n--;
  return n;
}

// The same, sixteen at a time where there is SSE2.
inline long blankend(const unsigned char* p, long n, unsigned char blank) {
#if defined(__SSE2__)
  const __m128i b = _mm_set1_epi8(static_cast<char>(blank));
  auto others = [&](long at) {  // a bit for each byte of p[at, at + 16) that is not blank
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, b)) & 0xFFFF);
  };
  // The last 64 bytes in one test: most records end within them.
  for (; n >= 64; n -= 64) {
    uint64_t m = others(n - 64) | others(n - 48) << 16 | others(n - 32) << 32 |
                 others(n - 16) << 48;
    if (m != 0) return n - std::countl_zero(m);
  }
  for (; n >= 16; n -= 16) {
    uint64_t m = others(n - 16);
    if (m != 0) return n - 16 + (64 - std::countl_zero(m));
  }
  while (n > 0 && p[n - 1] == blank) n--;
  return n;
#else
  return blankendwords(p, n, blank);
#endif
}

// The eight bytes at p are the codes zero to zero + 9, zero having a low
// half of 0 (X'F0', or '0'):
//   for (int i = 0; i < 8; i++) if (p[i] < zero || p[i] > zero + 9) return false;
inline bool digits8(const unsigned char* p, unsigned char zero) {
  constexpr uint64_t ones = 0x0101010101010101u;
  uint64_t w;
  memcpy(&w, p, 8);
  uint64_t low = w & 0x0F * ones;  // 0 to 15 in each byte: adding 6 carries into no other byte
  return (w & 0xF0 * ones) == zero * ones && ((low + 6 * ones) & 0xF0 * ones) == 0;
}

// The translation of two codes read as one 16-bit number: the two
// translations in the same places. pairs[65536] is made from the table t.
inline void makepairs(uint16_t* pairs, const unsigned char* t) {
  for (unsigned w = 0; w < 65536; w++)
    pairs[w] = static_cast<uint16_t>(t[w & 0xFF] | t[w >> 8] << 8);
}

// How far trancopy reads and writes behind the n bytes.
constexpr long tranreach = 7;

// Translates src[0, n) into dst through the pair table, two codes a lookup
// and eight a step: it also reads the up to tranreach bytes behind src + n
// and writes their translations behind dst + n, which must be there. None
// of the three overlap:
//   for (long i = 0; i < n; i++) dst[i] = t[src[i]];
inline void trancopy(unsigned char* __restrict dst, const unsigned char* __restrict src, long n,
                     const uint16_t* __restrict pairs) {
  for (long i = 0; i < n; i += 8)
    for (int k = 0; k < 8; k += 2) {
      uint16_t x;
      memcpy(&x, src + i + k, 2);
      x = pairs[x];
      memcpy(dst + i + k, &x, 2);
    }
}
