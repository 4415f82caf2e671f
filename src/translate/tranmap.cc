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
// A line holds at most 272 characters, its line end counted as one; an
// error names the line its field begins in.
constexpr int fieldcap = 3;      // a field read with room for 2 characters
constexpr int condcap = 267;     // a condition read with room for 266 characters
constexpr int linemax = 272;     // the longest line: 2 + 1 + 2 + 1 + 266, its line end included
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
  long lineends = 0;   // line ends read so far (a CR LF is one)
  int got = 0;         // characters the last gets read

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
    if (c == '\n') lineends++;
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
    got = n;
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

// After the messages of a line in error: where it is, the field in error
// beginning in line (1 + the line ends before it).
void mapline(Run& r, long line) {
  fprintf(r.out, "The error is in line %ld of PORLANX.MAP\n", line);
}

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
  if (r.maptext) {
    // The map's text, given by a program: read as the file would be.
    ms.f = fsscratch();
    if (!ms.f) return maperror(r, errno != 0 ? errno : EIO);
    fwrite(r.maptext->data(), 1, r.maptext->size(), ms.f);
    rewind(ms.f);
  } else if (!r.mapname.empty()) {
    ms.f = fsopenmap(r.mapname.c_str(), &e);
  }
  if (!ms.f) return e != 0 ? maperror(r, e) : 0;

  char text[textsize];
  char exttext[exttextsize];
  while (!ms.eof) {
    memset(text, 0, sizeof text);
    long line = ms.lineends + 1;
    if (!ms.gets(text, fieldcap)) break;
    int ebcdic = aschex(r, text);
    if (ebcdic == 256) {
      mapline(r, line);
      break;
    }

    ms.get();  // the separator

    memset(text, 0, sizeof text);
    line = ms.lineends + 1;
    if (!ms.gets(text, fieldcap)) break;
    int ascii = aschex(r, text);
    if (ascii == 256) {
      mapline(r, line);
      break;
    }

    exttext[0] = 0;
    if (ms.get() == ' ') {
      memset(text, 0, sizeof text);
      line = ms.lineends + 1;
      ms.gets(text, condcap);
      // A condition that fills its room without its line end belongs to a
      // line longer than any read whole, unless the file ends right there.
      if (ms.got == condcap - 1 && text[condcap - 2] != '\n' && ms.get() >= 0) {
        fprintf(r.out, "Map line longer than %d characters\n", linemax);
        fputs("Remainder of translation changes ignored\n", r.out);
        mapline(r, line);
        r.fatal = 1;
        break;
      }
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
