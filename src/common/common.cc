// The shared helpers: big-endian numbers, fixed-size character fields, the
// press-enter prompt and the input buffer.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/common.h"

uint32_t getvbin(const unsigned char* data, long n) {
  uint32_t v = 0;
  for (long i = 0; i < n; i++) v = (v << 8) + data[i];
  return v;
}

void strxset(char* field, int size, const unsigned char* data, long n) {
  memset(field, 0, static_cast<size_t>(size));
  if (n > size - 1) n = size - 1;
  if (n > 0) memcpy(field, data, static_cast<size_t>(n));
}

int halt(Run& r, const char* message) {
  if (r.opthalt == '-' || r.inisdata) return 0;
  flushout(r);  // what the prompt is about comes first
  if (r.relay) relayreport(r);
  if (message) {
    fputs(message, r.err);
    fputc('\n', r.err);
  } else {
    fputs("Press enter to continue, or type 'x' to exit\n", r.err);
  }
  fflush(r.err);
  char answer[4] = {};
  if (!fgets(answer, sizeof answer, r.in)) return 0;
  return answer[0] == 'x' ? 1 : 0;
}

size_t puttranstext(const Run& r, FILE* f, const void* text, size_t n) {
  const auto* p = static_cast<const unsigned char*>(text);
  if (!r.utf8names) return fwrite(p, 1, n, f);
  size_t put = 0;
  const unsigned char* run = p;  // bytes that go out as they are, from here
  for (size_t i = 0; i < n;) {
    // Bytes below X'80', eight at a time.
    uint64_t w;
    if (i + 8 <= n && (memcpy(&w, p + i, 8), (w & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      i++;
      continue;
    }
    put += fwrite(run, 1, static_cast<size_t>(p + i - run), f);
    put += fputc(0xC0 | p[i] >> 6, f) != EOF;
    put += fputc(0x80 | (p[i] & 0x3F), f) != EOF;
    run = p + ++i;
  }
  return put + fwrite(run, 1, static_cast<size_t>(p + n - run), f);
}

void flushout(Run& r) {
  errno = 0;
  if (fflush(r.out) != 0 && r.outerrno == 0) r.outerrno = errno != 0 ? errno : EIO;
}

long long spanstart(Run& r) {
  return r.scan ? static_cast<long long>(ftell(r.out)) : -1;
}

namespace {

void notespan(Run& r, long long start, long long end, bool send, bool dump) {
  if (end <= start) return;
  // A stretch that goes on from the last one, of its kind, joins it: the
  // listing's lines and the table's rows are a few spans, not one a line.
  if (!r.spans.empty()) {
    Textspan& last = r.spans.back();
    if (last.end == start && last.send == send && last.dump == dump) {
      last.end = end;
      return;
    }
  }
  r.spans.push_back({start, end, send, dump});
}

}  // namespace

void spanend(Run& r, long long start, bool send, bool dump) {
  if (!r.scan || start < 0) return;
  notespan(r, start, static_cast<long long>(ftell(r.out)), send, dump);
}

void spanlen(Run& r, long long start, size_t n, bool send) {
  if (!r.scan || start < 0) return;
  notespan(r, start, start + static_cast<long long>(n), send, false);
}

namespace {

// Reads the library's input behind the have bytes of the buffer: the bytes
// added; 0 at its end, or when a read fails (r.inerr then holds the reason,
// reported once the bytes before it are taken).
long readmore(Run& r, int have) {
  if (r.ineof || r.inerr != 0) return 0;
  r.inbuf = r.inbufarr;
  errno = 0;
  long n = r.readin(r.readctx, r.inbuf + have, static_cast<size_t>(inbufsize - have), r.inread);
  if (n < 0) {
    r.inerr = errno != 0 ? errno : EIO;
    n = 0;
  }
  if (n == 0 && have == 0) {
    if (r.inerr != 0) {
      refill(r);  // reports it
    }
    r.ineof = true;
  }
  r.inread += n;
  r.inlen = have + static_cast<int>(n);
  return n;
}

// Reads at most n bytes of the input r.fin into buf: first those the "-"
// input before it read ahead (r.ahead), then the stream's own, in one read
// that returns what has come (an input read as a stream), else a whole
// buffer's (a seekable file). The number read, 0 at the end; a read that
// fails leaves its reason in r.inerr.
size_t readinput(Run& r, unsigned char* buf, size_t n) {
  if (r.ahead && !r.ahead->empty()) {
    const size_t k = std::min(n, r.ahead->size());
    memcpy(buf, r.ahead->data(), k);
    r.ahead->erase(0, k);
    return k;
  }
  errno = 0;
  if (!r.instream) {
    size_t k = fread(buf, 1, n, r.fin);
    if (ferror(r.fin)) r.inerr = errno != 0 ? errno : EIO;
    return k;
  }
  // A terminal may be read again after its end: the stream ends once.
  if (r.streamend) return 0;
  long k = fsreadsome(r.fin, buf, n);
  if (k < 0) r.inerr = errno != 0 ? errno : EIO;
  if (k <= 0) r.streamend = true;
  return k > 0 ? static_cast<size_t>(k) : 0;
}

}  // namespace

int refill(Run& r) {
  r.inpos = r.inlen = 0;
  if (r.inerr != 0) {
    memsettle(r);
    fprintf(r.out, "Fatal error reading %s: %s\n", r.FNin, strerror(r.inerr));
    r.inerr = 0;
    r.fatal = 1;
    r.ineof = true;
  }
  if (r.readin) return readmore(r, 0) > 0 ? r.inbuf[r.inpos++] : -1;
  if (r.ineof || r.fin == nullptr) {
    r.ineof = true;
    return -1;
  }
  if (!r.rdtried) {
    r.rdtried = true;
    fsbgreadstart(r);  // a large file is read ahead
  }
  if (r.rd) {
    long k = fsbgnext(r, false);
    if (k == 0) {
      if (r.inerr != 0) return refill(r);  // reports it
      r.ineof = true;
      return -1;
    }
    r.inpos = 1;
    return r.inbuf[0];
  }
  r.inbuf = r.inbufarr;
  size_t n = readinput(r, r.inbuf, inbufsize);
  r.inread += static_cast<long long>(n);
  if (n == 0) {
    if (r.inerr != 0) return refill(r);  // reports it
    r.ineof = true;
    return -1;
  }
  r.inlen = static_cast<int>(n);
  r.inpos = 1;
  return r.inbuf[0];
}

long topup(Run& r) {
  if (r.readin) {
    if (r.ineof || r.inerr != 0) return 0;
    const int rest = r.inlen - r.inpos;
    if (rest > 0 && r.inpos > 0) memmove(r.inbuf, r.inbuf + r.inpos, static_cast<size_t>(rest));
    r.inpos = 0;
    r.inlen = rest;
    return readmore(r, rest);
  }
  if (r.rd) return r.ineof || r.inerr != 0 ? 0 : fsbgnext(r, true);
  if (r.ineof || r.inerr != 0 || r.fin == nullptr || feof(r.fin)) return 0;
  const int rest = r.inlen - r.inpos;
  if (rest > 0 && r.inpos > 0) memmove(r.inbuf, r.inbuf + r.inpos, static_cast<size_t>(rest));
  r.inpos = 0;
  r.inlen = rest;
  // A failure is reported once the bytes before it are taken.
  size_t n = readinput(r, r.inbuf + rest, inbufsize - static_cast<size_t>(rest));
  r.inlen += static_cast<int>(n);
  r.inread += static_cast<long long>(n);
  return static_cast<long>(n);
}

void addmade(Madeids& m, const Fileid& id) {
  if (!m.any) {
    m.dev = id.dev;
    m.any = true;
  }
  if (id.dev != m.dev) {
    m.elsewhere.insert(id);
    return;
  }
  m.recent.push_back(id.ino);
  // The recent ones join the sorted ones once they are an eighth of them,
  // so that each is moved a few times in all; the room grows by half.
  if (m.recent.size() < 64 || m.recent.size() * 8 < m.sorted.size()) return;
  std::sort(m.recent.begin(), m.recent.end());
  size_t n = m.sorted.size();
  if (m.sorted.capacity() < n + m.recent.size()) m.sorted.reserve((n + m.recent.size()) * 3 / 2);
  m.sorted.insert(m.sorted.end(), m.recent.begin(), m.recent.end());
  std::inplace_merge(m.sorted.begin(), m.sorted.begin() + static_cast<long>(n), m.sorted.end());
  m.recent.clear();
}

bool wasmade(const Madeids& m, const Fileid& id) {
  if (!m.any) return false;
  if (id.dev != m.dev) return m.elsewhere.count(id) != 0;
  if (std::binary_search(m.sorted.begin(), m.sorted.end(), id.ino)) return true;
  return std::find(m.recent.begin(), m.recent.end(), id.ino) != m.recent.end();
}

long long civildays(long long year, int month, int day) {
  const long long y = year - (month <= 2);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

void civildate(long long days, int* year, int* month, int* day) {
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}
