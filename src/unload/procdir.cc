// The directory table. A directory record is a row of 276-byte units:
//   count field(12)  key(8)  directory block(256)
// and a directory block is
//   used length(2), these 2 bytes included; entries; unused bytes to 256
// Each entry is name(8) TTR(3) C(1) user data(2 * (C & X'1F')); the name
// X'FFFFFFFFFFFFFFFF' marks the end of the directory.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "diag/diag.h"
#include "extract/extract.h"
#include "run/run.h"
#include "unload/unload.h"
#include "xmit/xmit.h"

constexpr int dirunitprefix = 20;  // count field and key in front of each block
constexpr int dirblocksize = 256;
constexpr int maxusedlen = 256;    // a full block: 254 bytes of entries and the count

namespace {

// The form of the statistics the listing shows: none under +dirhex.
int shownform(const Run& r, const unsigned char* e) {
  return r.optdirhex == '+' ? 0 : ispfform(e);
}

// A name or user id of an entry as the console shows it: its 8 bytes
// translated, each control byte (below X'20', and X'7F') as "?", so that
// none acts on the terminal or ends the line.
void showname(Run& r, char* text, const unsigned char* field) {
  memcpy(text, field, 8);
  ebcdic2ascii(r, text, 8);
  for (int i = 0; i < 8; i++) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) text[i] = '?';
  }
}

}  // namespace

int ispfform(const unsigned char* e) {
  if ((e[11] & 0x1F) == 15 && e[40] == 0x40 && e[41] == 0x40) return 30;
  if ((e[11] & 0x1F) == 20 && (e[14] & 0x20) != 0) return 40;
  return 0;
}

int ispfcounts(int form) {
  return form == 40 ? 40 : 26;
}

int ispfcountlen(int form) {
  return form == 40 ? 4 : 2;
}

uint32_t dircount(const unsigned char* entry) {
  return getvbin(entry + dircountat, 4) & 0x7FFFFFFFu;  // the alias bit left out
}

int cmpttr(const void* a, const void* b) {
  return memcmp(static_cast<const unsigned char*>(a) + dirttr,
                static_cast<const unsigned char*>(b) + dirttr, 3);
}

unsigned char* diralloc(Run& r) {
  long size = r.direntries * direntsize;
  if (!r.dir || size > r.dircap) {
    // The room grows by half, so that a directory of many records is not
    // copied once per record, and is never more than half unused.
    long grown = r.dircap + r.dircap / 2 / direntsize * direntsize;
    long cap = size > grown ? size : grown;
    if (cap == 0) cap = direntsize;
    auto* t = static_cast<unsigned char*>(realloc(r.dir, static_cast<size_t>(cap)));
    if (!t && cap > size && size > 0) {
      cap = size;
      t = static_cast<unsigned char*>(realloc(r.dir, static_cast<size_t>(cap)));
    }
    if (!t) {
      fputs("Fatal error allocating PDS directory storage\n", r.out);
      r.fatal = 1;
      return nullptr;
    }
    r.dir = t;
    r.dircap = cap;
  }
  memset(r.dir + r.dirlen, 0, static_cast<size_t>(size - r.dirlen));
  r.dirlen = size;
  return r.dir;
}

int parsemem(Run& r) {
  const unsigned char* e = r.block + r.pos;
  uint64_t name, last;
  memcpy(&name, e, 8);
  memcpy(&last, r.lastmem, 8);
  if (name == last) return 0;
  return 12 + 2 * (e[11] & 0x1F);
}

int printdirmem(Run& r) {
  int len = parsemem(r);
  if (len == 0) return 0;
  const unsigned char* e = r.block + r.pos;
  if (r.dirpos + direntsize > r.dirlen) return len;  // both passes see the same entries
  unsigned char* t = r.dir + r.dirpos;
  memset(t, 0, direntsize);
  memcpy(t, e, 11);
  if (timeswanted(r)) dirsetmodified(t, e);
  const bool selected = wanted(r, e, true);
  if (!selected) r.unselected++;
  if (r.facts) {
    char name[9] = {}, user[9] = {};
    showname(r, name, e);
    if (ispfform(e) != 0) showname(r, user, e + 32);
    noteentry(r, e, name, user, selected);
  }
  const int form = shownform(r, e);
  const int at = ispfcounts(form), n = ispfcountlen(form);
  if (form != 0) memcpy(t + dircountat + 4 - n, e + at, static_cast<size_t>(n));
  t[dircountat] = static_cast<unsigned char>((t[dircountat] & ~diralias) | (e[11] & 0x80 ? diralias : 0));
  if (r.optdir == '+') {
    // name TTR(" %.6X") C(" %.2X"), then the statistics or the user data
    // ("%.2X" each).
    char text[200];
    showname(r, text, e);
    char* p = text + 8;
    *p++ = ' ';
    p = puthex(p, getvbin(e + 8, 3), 6, true);
    *p++ = ' ';
    p = puthex(p, e[11], 2, true);
    if (form != 0) {
      // " %.2d.%.2d", the dates, " %.2x:%.2x %5u %5u %5u ", the user id.
      *p++ = ' ';
      p = putdec(p, e[12], 2);
      *p++ = '.';
      p = putdec(p, e[13], 2);
      p = putdates(p, e);
      *p++ = ' ';
      p = puthex(p, e[24], 2, false);
      *p++ = ':';
      p = puthex(p, e[25], 2, false);
      for (int i = 0; i < 3; i++) {
        *p++ = ' ';
        p = putright(p, getvbin(e + at + i * n, n), 5);
      }
      *p++ = ' ';
      showname(r, p, e + 32);
      p += 8;
    } else {
      *p++ = ' ';
      for (int i = 0; i < 2 * (e[11] & 0x1F); i++) p = puthex(p, e[12 + i], 2, true);
    }
    *p++ = '\n';
    long long at = spanstart(r);
    spanlen(r, at, puttranstext(r, r.out, text, static_cast<size_t>(p - text)), false);
  }
  r.dirpos += direntsize;
  return len;
}

namespace {

// In a directory record that the input's end cuts short, the bytes at
// r.pos hold want bytes, all of which came.
bool came(const Run& r, long want) {
  return !r.incut || r.pos + want <= r.blocklen;
}

}  // namespace

int parsedirblk(Run& r, int mode) {
  // What the cut leaves incomplete ends the directory.
  if (!came(r, 2)) return 0;
  int used = static_cast<int>(getvbin(r.block + r.pos, 2));
  if (used > maxusedlen) {
    fputs("Fatal error; parsedirblk found invalid PDS directory block\n", r.out);
    long left = blockmax - r.pos;
    if (!r.native)  // a dump unasked
      snaplong(r, r.block + r.pos, left < dirblocksize ? left : dirblocksize,
               "invalid directory block");
    r.fatal = 1;
    return 0;
  }
  r.pos += 2;
  int rest = used - 2;
  while (rest > 0) {
    if (!came(r, 12) || !came(r, 12 + 2 * (r.block[r.pos + 11] & 0x1F))) return 0;
    int len = mode == 1 ? printdirmem(r) : parsemem(r);
    if (len == 0) return 0;
    r.pos += len;
    rest -= len;
    if (mode == 0) r.direntries++;
  }
  r.pos += dirblocksize - used;
  return 1;
}

// A record that begins with eight zero bytes (F, M, BB, CC and HH of its
// first count field) is a further directory record; in a PDSE unload, a
// record of type X'08' (one directory block behind its count field and key).
static bool dirrecord(const Run& r) {
  static const unsigned char zeros[8] = {};
  if (r.pdse) return r.blocklen >= countsize && r.block[0] == pdsedirblock;
  return r.blocklen >= 8 && memcmp(r.block, zeros, 8) == 0;
}

int procdir(Run& r) {
  if (r.optdir == '+') dirheader(r);
  memset(r.lastmem, 0xFF, sizeof r.lastmem);
  // Each unload has a table of its own behind the entries of earlier ones.
  r.dirbase = r.dirlen;
  if (r.native) r.dirbases.push_back(r.dirbase);
  r.dirpos = r.dirlen;
  r.direntries = r.dirlen / direntsize;
  // A PDSE unload whose first record is no directory block has an empty
  // directory; the record stays for the member data walk.
  for (bool more = !r.pdse || dirrecord(r); more;) {
    r.pos = 0;
    if (r.optdumpdir == '+') snaplong(r, r.block, r.blocklen, "IEBCOPY directory block");
    // Units after the end marker are not read.
    while (r.pos < r.blocklen) {
      r.pos += dirunitprefix;
      if (!parsedirblk(r, 0)) break;
    }
    if (r.fatal) return 1;
    if (!diralloc(r)) return 1;
    r.pos = 0;
    while (r.pos < r.blocklen) {
      r.pos += dirunitprefix;
      if (!parsedirblk(r, 1)) break;
    }
    if (r.fatal) return 1;
    // A record cut short by a control segment or the end of the input ends
    // the directory once its entries are in.
    if (r.segflag & segcontrol) {
      r.blocklen = 0;  // used up: no member data follows
      break;
    }
    getblock(r, 0);
    if (r.fatal) return 1;
    more = dirrecord(r);
  }
  using Entry = std::array<unsigned char, direntsize>;
  auto* first = reinterpret_cast<Entry*>(r.dir + r.dirbase);
  auto* last = reinterpret_cast<Entry*>(r.dir + r.dirlen);
  auto byttr = [](const Entry& a, const Entry& b) {
    // cmpttr, as one number each
    return (a[dirttr] << 16 | a[dirttr + 1] << 8 | a[dirttr + 2]) <
           (b[dirttr] << 16 | b[dirttr + 1] << 8 | b[dirttr + 2]);
  };
  // A directory whose members were unloaded in name order (the usual case)
  // is in TTR order already: one pass finds it so, with no merge.
  if (!std::is_sorted(first, last, byttr)) std::stable_sort(first, last, byttr);
  if (r.optdir == '+')
    fprintf(r.out, "\nThere are %ld member(s) in the PDS directory.\n",
            (r.dirlen - r.dirbase) / direntsize);
  return 0;
}

void nextmem(Run& r) {
  r.dirpos += direntsize;
  r.assocpos = r.dirpos;
  if (r.dirpos < r.dirlen) {
    memcpy(r.membername, r.dir + r.dirpos, 8);
    ebcdic2ascii(r, r.membername, 8);
  }
}
