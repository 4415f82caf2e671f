// The map file PORLANX.MAP: single changes of the translation table, each
// line "EE AA" (EBCDIC code, any separator, ASCII code), unconditional or
// followed by a blank and an output extension the change is meant for.
#include <cerrno>
#include <cstring>

#include "common/common.h"

namespace {

// Layout of one map line:
//   characters 1-2  EBCDIC code, hexadecimal
//   character  3    separator, never looked at
//   characters 4-5  ASCII code, hexadecimal
//   character  6    line end (unconditional) or a blank (a condition follows)
//   characters 7-   the condition: the start of the output extension
constexpr int fieldcap = 3;      // a field read with room for 2 characters
constexpr int condcap = 267;     // a condition read with room for 266 characters
constexpr int textsize = 268;    // the buffer fields and conditions are read into
constexpr int exttextsize = 260; // the extension shown in the confirmation line
constexpr int ctrlz = 0x1A;

// PORLANX.MAP as a text stream, the same on every platform: a CR LF pair
// reads as one LF, and a Ctrl-Z that is the file's last byte is not read.
// Behaves like a stdio stream read with getc and fgets: eof is the
// end-of-file indicator, set by the read that meets the end.
struct Mapstream {
  FILE* f = nullptr;
  unsigned char buf[4096] = {};
  size_t pos = 0;
  size_t len = 0;
  bool ended = false;  // the file has no more bytes (or a read of it failed)
  bool error = false;  // a read of the file failed
  int errnum = 0;      // why it failed
  bool eof = false;

  // The next byte of the file without taking it, or -1 at its end.
  int peekbyte() {
    if (pos < len) return buf[pos];
    if (ended) return -1;
    errno = 0;
    len = fread(buf, 1, sizeof buf, f);
    pos = 0;
    if (ferror(f) && !error) {
      error = true;
      errnum = errno != 0 ? errno : EIO;
    }
    if (len == 0) {
      ended = true;
      return -1;
    }
    return buf[0];
  }

  int getbyte() {
    int c = peekbyte();
    if (c >= 0) pos++;
    return c;
  }

  // The next character of the text, or -1 (setting eof) at its end.
  int get() {
    if (eof) return -1;
    int c = getbyte();
    if (c == '\r' && peekbyte() == '\n') c = getbyte();
    if (c == ctrlz && peekbyte() < 0) c = -1;
    if (c < 0) eof = true;
    return c;
  }

  // Reads at most cap - 1 characters into s, stopping after a line end, and
  // ends them with a zero byte. False when nothing could be read or a read
  // failed.
  bool gets(char* s, int cap) {
    int n = 0;
    while (n < cap - 1) {
      int c = get();
      if (c < 0) break;
      s[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    s[n] = 0;
    return n > 0 && !error;
  }
};

bool ishex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

}  // namespace

int aschex(Run& r, const char* text) {
  size_t n = strlen(text);
  if (n == 0 || n > 2) {
    fprintf(r.out, "Invalid hex value %s\n", text);
    fputs("Remainder of translation changes ignored\n", r.out);
    r.fatal = 1;
    return 256;
  }
  char bad = 0;
  if (!ishex(text[0])) {
    bad = text[0];
  } else if (n == 2 && !ishex(text[1])) {
    bad = text[1];
  } else {
    return n == 2 ? hexvalue(text[0]) * 16 + hexvalue(text[1]) : hexvalue(text[0]);
  }
  fprintf(r.out, "Invalid hex digit %c\n", bad);
  r.fatal = 1;
  fputs("Remainder of translation changes ignored\n", r.out);
  return 256;
}

namespace {

// Reports a map file that is there but cannot be read whole, the reason
// being e (-1: it is not a regular file), and sets r.fatal.
int maperror(Run& r, int e) {
  fprintf(r.out, "Error reading PORLANX.MAP: %s\n", e < 0 ? "not a regular file" : strerror(e));
  r.fatal = 1;
  return 1;
}

}  // namespace

int tranmap(Run& r) {
  Mapstream ms;
  int e = 0;
  ms.f = fsopenmap("PORLANX.MAP", &e);
  if (!ms.f) return e != 0 ? maperror(r, e) : 0;

  char text[textsize];
  char exttext[exttextsize];
  while (!ms.eof) {
    memset(text, 0, sizeof text);
    if (!ms.gets(text, fieldcap)) break;
    int ebcdic = aschex(r, text);
    if (ebcdic == 256) break;

    ms.get();  // the separator

    memset(text, 0, sizeof text);
    if (!ms.gets(text, fieldcap)) break;
    int ascii = aschex(r, text);
    if (ascii == 256) break;

    exttext[0] = 0;
    if (ms.get() == ' ') {
      memset(text, 0, sizeof text);
      ms.gets(text, condcap);
      size_t n = strlen(text);
      if (n > 0 && text[n - 1] == '\n') text[--n] = 0;
      if (strlen(r.outext) < n || memcmp(r.outext, text, n) != 0) continue;
      strxset(exttext, exttextsize, reinterpret_cast<const unsigned char*>(r.outext),
              static_cast<long>(strlen(r.outext)));
    }

    r.trantab[static_cast<size_t>(ebcdic)] = static_cast<unsigned char>(ascii);
    fprintf(r.out, "EBCDIC %.2x = ASCII %.2x %s\n", ebcdic, ascii, exttext);
  }
  fclose(ms.f);
  if (ms.error && !r.fatal) maperror(r, ms.errnum);
  return r.fatal;
}
