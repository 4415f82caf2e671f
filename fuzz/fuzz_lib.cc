// libFuzzer target of the library: each input is one transmission opened
// with porlanx::open, every member's data then read on demand. The input's
// first byte chooses the options:
//   bit 0 --lf, 1 --utf8, 2 +seq, 3 -trim, 4 -tran, 5 a code page (1140),
//   6 --member A* B?, 7 --raw
// the rest is the transmission. Besides what the sanitizers catch, each
// member's data must be what its row says: under --raw bytes() as many
// bytes as the row counts; else text() at most as many (a record too
// short for its RDW counts a byte its empty line does not hold), or
// bytes() for a member written as its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "porlanx/porlanx.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
  fprintf(stderr, "fuzz_lib: %s\n", why.c_str());
  abort();
}

void check(const porlanx::Member& m, const porlanx::Options& o) {
  auto text = m.text();
  auto bytes = m.bytes();
  const bool written = m.check == "ok" || m.check == "no statistics" || m.check == "wrong count";
  if (!written) return;
  if (!bytes) fail("bytes() of " + m.name + " failed: " + bytes.error);
  if (o.raw) {
    if (static_cast<long long>(bytes->size()) != m.size) fail("bytes() of " + m.name + " is not its row's");
  } else if (text) {
    if (static_cast<long long>(text->size()) > m.size) fail("text() of " + m.name + " is longer than its row's");
  } else if (static_cast<long long>(bytes->size()) != m.size) {
    fail("text() of " + m.name + " failed (" + text.error + ") and bytes() is not its row's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  porlanx::Options o;
  const uint8_t head = data[0];
  o.lf = head & 1;
  o.utf8 = head & 2;
  o.seq = head & 4;
  o.trim = !(head & 8);
  o.translate = !(head & 16);
  if (head & 32) o.codepage = 1140;
  if (head & 64) o.member = {"A*", "B?"};
  o.raw = head & 128;
  auto t = porlanx::open(data + 1, size - 1, o);
  if (!t) {
    if (t.error.empty()) fail("an open that failed says nothing");
    return 0;
  }
  int n = 0;
  for (const porlanx::File& f : t->files) {
    for (const porlanx::Member& m : f.members) {
      if (++n > 300) return 0;
      check(m, o);
    }
    if (f.data) check(*f.data, o);
  }
  return 0;
}
