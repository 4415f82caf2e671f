// Member files and the written-files table. A member is the run of entries
// of the directory table that share one TTR: a member and its aliases. Each
// gets a file of its own, named after the entry, holding the member's records.
// The member's own file is made when its data begins, its aliases' files once
// it is whole, as hard links to it (copies where the folder makes no link); a
// member whose data never comes gets no file and no row. A file that cannot
// be opened, or not written whole, is reported when that is met (with the
// reason) and in its row, counts in no total, and makes the run end with
// status 1; a partly written new file stays, and one that replaced a file
// gives the name back to that file, as a fatal error in the middle of a
// member does (it takes its file away and puts back the file it
// replaced). Before a name's file is made, a file an interrupted run left
// set aside under one of its hidden names is restored or reported. Full
// buffers of a member's file are written in the background where the
// platform can, while the next is filled.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/common.h"
#include "extract/extract.h"
#include "lib/lib.h"
#include "run/run.h"
#include "unload/unload.h"

namespace {

// The state of an entry's file, kept in the table entry's spare byte
// (dirstate); 0 while its member's data has not come.
constexpr unsigned char fileok = 1;
constexpr unsigned char fileerr = 2;    // it could not be opened
constexpr unsigned char filewerr = 3;   // it could not be written whole
constexpr unsigned char fileskip = 4;   // --member left it out: no file, no row
constexpr unsigned char fileshare = 5;  // its name is another entry's of the member: that file
constexpr unsigned char filekept = 6;   // -n: a file of its name was there, and is left as it is

// The program's own reasons for not opening a member file.
constexpr const char* whydots = "the name . or .. names a folder";
constexpr const char* whymade = "a file of that name was written earlier in this run";
constexpr const char* whyother = "not a regular file";
constexpr const char* whyinput = "it is the input file";
constexpr const char* whyconsole = "it is the file standard output or standard error writes to";
constexpr const char* whykept = "the file exists and --keep was given";
constexpr const char* whydoc = "it is the JSON report";
constexpr const char* whymeanwhile = "made by another program meanwhile";
constexpr const char* whyexists = "the file exists";  // -n: no refusal, the file kept

// The reason for a value of fsprobe or fscreate, or null for none.
const char* reason(int why) {
  switch (why) {
    case fsnone:
    case fsregular: return nullptr;
    case fsother: return whyother;
    case fsinput: return whyinput;
    case fsconsole: return whyconsole;
    case fsalias: return strerror(EEXIST);
    case fsmeanwhile: return whymeanwhile;
    default: return strerror(why);
  }
}

// FNout for the table entry at off: its translated name (a sequential
// dataset's: the dataset name) less trailing blanks, a dot and the
// extension, in lower case; under --upper the name as it stands and the
// extension in upper case. A byte no folder can hold in a name, or that
// would name another folder (/ \ < > : " | ? *, a control byte), becomes
// _, so that a library gives the same names everywhere; then the platform
// makes it a name it holds. False when the name is . or .., which name
// folders.
bool entryname(Run& r, long off) {
  char name[sizeof r.seqname];
  int n = 8;
  if (off == r.seqentry) {
    // A sequential dataset's file is named after the dataset.
    n = static_cast<int>(strlen(r.seqname));
    memcpy(name, r.seqname, static_cast<size_t>(n));
  } else {
    memcpy(name, r.dir + off, 8);
    ebcdic2ascii(r, name, 8);
  }
  // A member name's bytes as the directory holds them, when its euro signs
  // (translated as blanks) are to be written as U+20AC: none is trimmed.
  const unsigned char* code = r.utf8names && r.euro >= 0 && off != r.seqentry ? r.dir + off : nullptr;
  auto euro = [&](int i) { return code && r.datatab[code[i]] == r.euro; };
  while (n > 0 && name[n - 1] == ' ' && !euro(n - 1)) n--;
  memset(r.FNout, 0, sizeof r.FNout);
  memcpy(r.FNout, name, static_cast<size_t>(n));
  // In native mode an empty extension gives the bare name; a member that
  // is itself a transmission is named .xmi.
  const char* ext = !r.xmientries.empty() && r.xmientries.count(off) ? "xmi" : r.outext;
  const bool bare = r.native && !ext[0];
  if (!bare) {
    r.FNout[n] = '.';
    strcpy(r.FNout + n + 1, ext);
  }
  size_t len = bare ? static_cast<size_t>(n) : static_cast<size_t>(n) + 1 + strlen(ext);
  for (size_t i = 0; i < len; i++) {
    auto c = static_cast<unsigned char>(r.FNout[i]);
    if (!r.upper && c >= 'A' && c <= 'Z') r.FNout[i] = static_cast<char>(c + 32);
    if (r.upper && i > static_cast<size_t>(n) && c >= 'a' && c <= 'z') r.FNout[i] = static_cast<char>(c - 32);
    if (c < 0x20 || c == 0x7F || strchr("/\\<>:\"|?*", c)) r.FNout[i] = '_';
  }
  if (r.utf8names) {
    // The name's bytes above X'7F' as the UTF-8 of their ISO 8859-1
    // characters, a code page's euro sign as U+20AC; the extension is as
    // typed. 8 or 44 bytes grow to at most 24 or 88: FNout holds them.
    char wide[sizeof r.FNout];
    char* w = wide;
    for (int i = 0; i < n; i++) {
      auto c = static_cast<unsigned char>(r.FNout[i]);
      if (euro(i)) {
        memcpy(w, "\xE2\x82\xAC", 3);
        w += 3;
      } else if (c >= 0x80) {
        *w++ = static_cast<char>(0xC0 | c >> 6);
        *w++ = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        *w++ = static_cast<char>(c);
      }
    }
    const size_t tail = len - static_cast<size_t>(n);
    memcpy(w, r.FNout + n, tail);
    w[tail] = '\0';
    memcpy(r.FNout, wide, static_cast<size_t>(w - wide) + tail + 1);
  }
  fsfixname(r.FNout);
  return strcmp(r.FNout, ".") != 0 && strcmp(r.FNout, "..") != 0;
}

// What is at the member file name in the folder (fsprobe); under --test,
// when the folder is not there, nothing.
int probe(Run& r, const char* name, Fileid* id) {
  return r.nofolder ? fsnone : fsprobe(r, name, id);
}

bool sameentryttr(const Run& r, long a, long b) {
  return cmpttr(r.dir + a, r.dir + b) == 0;
}

// The names a and b are the same but for the case of their letters.
bool samefold(const std::string& a, const char* b);

// True when the member file FNout would take the place of the file the
// JSON report goes to once the command is done (--json=FILE): the member
// files' folder is FILE's, and the name is FILE's as that folder compares
// names.
bool isdoc(Run& r) {
  if (!r.docset || r.nofolder) return false;
  if (r.docsame < 0) {
    Fileid id;
    r.docsame = fsfolderid(r, &id) && id == r.docdir ? 1 : 0;
  }
  if (r.docsame == 0) return false;
  if (r.docbase == r.FNout) return true;
  return r.docfold && (samefold(r.docbase, r.FNout) || fsnamekey(r.docbase.c_str()) == fsnamekey(r.FNout));
}

// "Error opening NAME for output: REASON", FNout the name.
void openerror(Run& r, const char* why) {
  fputs("Error opening ", r.out);
  fputs(r.FNout, r.out);
  fputs(" for output: ", r.out);
  fputs(why, r.out);
  fputc('\n', r.out);
  r.failed = 1;
  r.openfails++;
}

// The file of the entry at off is not made, for why: under -n a file that
// is there is kept, silently; any other reason is a refusal, reported.
void refuse(Run& r, long off, const char* why) {
  if (why == whyexists) {
    r.dir[off + dirstate] = filekept;
    return;
  }
  r.dir[off + dirstate] = fileerr;
  openerror(r, why);
}

// From here on the run keeps the identities of the files it makes: those
// it has made so far are looked up, by the names the table gives them (a
// sequential dataset's was kept when it was made), and the current
// member's own file by its descriptor.
void learnids(Run& r) {
  if (r.idsknown) return;
  r.idsknown = true;
  char name[sizeof r.FNout];
  memcpy(name, r.FNout, sizeof name);
  for (long off = 0; off < r.dirlen; off += direntsize) {
    if (r.memcurrent && off >= r.assocpos && off < r.groupend) continue;
    unsigned char st = r.dir[off + dirstate];
    if ((st != fileok && st != filewerr) ||
        std::any_of(r.seqfiles.begin(), r.seqfiles.end(), [off](const auto& f) { return f.first == off; }))
      continue;
    Fileid id;
    if (entryname(r, off) && fsprobe(r, r.FNout, &id) == fsregular) addmade(r.madeids, id);
  }
  memcpy(r.FNout, name, sizeof name);
  if (r.outfd >= 0 && fsfileid(r.outfd, &r.outid)) {
    addmade(r.madeids, r.outid);
    r.groupids.insert(r.outid);
  }
}

// The next character of the name at *p (its UTF-8 sequence, or a byte
// that begins none), in lower case as a folder that ignores case folds it:
// the letters of ASCII, of Latin-1 and Latin Extended-A, Greek and Cyrillic.
// *p moves past it.
uint32_t foldnext(const unsigned char** p) {
  const unsigned char* s = *p;
  uint32_t c = *s++;
  if (c >= 0xC2 && c <= 0xDF && (*s & 0xC0) == 0x80) {
    c = (c & 0x1F) << 6 | (*s++ & 0x3F);
  } else if (c >= 0xE0 && c <= 0xEF && (s[0] & 0xC0) == 0x80 && (s[1] & 0xC0) == 0x80) {
    c = (c & 0x0F) << 12 | (s[0] & 0x3F) << 6 | (s[1] & 0x3F);
    s += 2;
  } else if (c >= 0x80) {
    c |= 0x80000000u;  // a byte of no sequence: only itself matches it
  }
  *p = s;
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c == 0x178) return 0xFF;
  // Latin Extended-A: pairs, the capital first (even, or odd in two runs).
  bool odd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if (c >= 0x100 && c <= 0x17F && c != 0x138 && c != 0x149 && c != 0x17F && (c % 2 == 1) == odd)
    return c + 1;
  return c;
}

// The names a and b are the same but for the case of their letters.
bool samefold(const std::string& a, const char* b) {
  auto p = reinterpret_cast<const unsigned char*>(a.c_str());
  auto q = reinterpret_cast<const unsigned char*>(b);
  while (*p && *q)
    if (foldnext(&p) != foldnext(&q)) return false;
  return !*p && !*q;
}

// How the file that fsprobe found under FNout, though no entry of the
// folder has that very name (a folder that finds names without regard to
// case), relates to the run, told by the entries that have it but for case
// and the names of the files the run made: 1 when it is the current member's
// own file, 2 when it is one the run made before, 0 when it is none of them
// (a file that was there before). Its time tells nothing: the run sets its
// files' times.
int aliasof(Run& r) {
  std::vector<std::string> held;
  for (const std::string& e : r.entries)
    if (samefold(e, r.FNout)) held.push_back(e);
  if (held.empty()) return 0;
  char name[sizeof r.FNout];
  memcpy(name, r.FNout, sizeof name);
  auto among = [&](const char* made) {
    return std::find(held.begin(), held.end(), made) != held.end();
  };
  int of = 0;
  if (r.outfd >= 0 && !r.tostdout && entryname(r, r.outdirpos) && among(r.FNout)) of = 1;
  for (long off = 0; of == 0 && off < r.dirlen; off += direntsize) {
    if (r.memcurrent && off >= r.assocpos && off < r.groupend) continue;  // not made yet
    unsigned char st = r.dir[off + dirstate];
    if ((st == fileok || st == filewerr) && off != r.seqentry && entryname(r, off) && among(r.FNout))
      of = 2;
  }
  for (const auto& f : r.seqfiles)
    if (of == 0 && among(f.second.c_str())) of = 2;
  memcpy(r.FNout, name, sizeof name);
  return of;
}

// Why the file of the entry named in FNout may not take the place of what
// fsprobe found there (what, of identity id), or null when it may; *share
// is set when the name leads to a file of the current member (a name the
// folder takes as another of the member's).
const char* judge(Run& r, int what, const Fileid& id, bool* share) {
  *share = false;
  if (what == fsnone) return nullptr;
  if (r.docset && id == r.docid) return whydoc;  // the JSON report, not yet under its name
  learnids(r);
  if (what > 0) return reason(what);
  if (r.groupids.count(id)) {
    *share = true;
    return nullptr;
  }
  if (wasmade(r.madeids, id)) return whymade;
  // Under -n whatever was there before the run stays (but for a file the
  // folder finds under another entry's name, the run's own or the member's).
  const bool skip = r.skipold && !r.tostdout;
  if (what == fsregular) return skip ? whyexists : r.keep ? whykept : nullptr;
  if (what == fsalias) {
    // Another entry of the folder: the member's own file, one the run made,
    // or one that was there before (which is not replaced).
    int of = aliasof(r);
    if (of == 1) *share = true;
    return of == 1 ? nullptr : of == 2 ? whymade : skip ? whyexists : strerror(EEXIST);
  }
  return skip ? whyexists : reason(what);
}

// Why the file of the entry named in FNout may not be made, or null when it
// may; *share as judge sets it. A name the run has made a file of leads to
// that file; under --test, which makes none, the names are kept instead,
// and taken says that a file a run would have restored has the name.
const char* refusal(Run& r, bool* share, bool taken = false) {
  *share = false;
  if (isdoc(r)) return whydoc;
  if (r.test && r.made.count(fsnamekey(r.FNout))) return whymade;
  Fileid id;
  int what = probe(r, r.FNout, &id);
  if (what == fsnone && taken) what = fsregular;
  return judge(r, what, id, share);
}

// Notes the file of identity id, made for the entry at off, as one of the
// run's and of the current member's, once the run keeps them; a sequential
// dataset's always, since the table does not hold its name.
void madefile(Run& r, long off, const Fileid& id) {
  if (r.test) {
    r.made.insert(fsnamekey(r.FNout));  // no file is made: none has an identity
    return;
  }
  if (off == r.seqentry) {
    r.seqfiles.emplace_back(off, r.FNout);
  }
  if (!r.idsknown && off != r.seqentry) return;
  addmade(r.madeids, id);
  r.groupids.insert(id);
}

// The identity of a new file is looked up only once the run keeps them, and
// always for a sequential dataset's file, whose name the table does not
// hold.
Fileid* idwanted(Run& r, long off, Fileid* id) {
  return r.idsknown || off == r.seqentry ? id : nullptr;
}

// Makes FNout for the entry at off with make: a new file first;
// when something has the name, what it is decides whether it is replaced
// (make is called again with its identity), refused (reported: -1), or is
// the member's own file under another name (*share set: -1, nothing
// reported). make returns a descriptor or 0 when done, -1 with *why.
template <typename Make>
int makename(Run& r, long off, bool* share, Make make) {
  *share = false;
  if (isdoc(r)) {
    r.dir[off + dirstate] = fileerr;
    openerror(r, whydoc);
    return -1;
  }
  int why = 0;
  int fd = make(nullptr, &why);
  // A name that comes free or is taken again meanwhile is looked at anew,
  // a few times; one still taken after that was made by another program.
  for (int tries = 0; fd < 0 && why == EEXIST && tries < 3; tries++) {
    Fileid old;
    int what = probe(r, r.FNout, &old);
    if (const char* no = judge(r, what, old, share)) {
      refuse(r, off, no);
      return -1;
    }
    if (*share) return -1;
    if (what != fsnone && r.dbugmeanwhile) r.dbugmeanwhile(r.FNout);
    fd = make(what == fsnone ? nullptr : &old, &why);
    if (fd < 0 && why == ENOENT && what != fsnone) why = EEXIST;  // it went meanwhile
    if (fd < 0 && why == EEXIST && tries == 2) why = fsmeanwhile;
  }
  if (fd < 0) {
    r.dir[off + dirstate] = fileerr;
    openerror(r, why == 0 ? strerror(EIO) : reason(why));
    return -1;
  }
  return fd;
}

// Before the member file FNout is made: the files an interrupted run left
// under the hidden names it sets a file of that name aside under. One is
// renamed back to the name when nothing has it (under --test, which
// changes nothing, the report says it would be, and the name counts as
// taken by then; *restored set), and left where it is otherwise (status
// 1).
void leftovers(Run& r, bool* restored) {
  *restored = false;
  if (r.nofolder) return;
  std::string hidden;
  for (int k = 1, what; (what = fsleftover(r, r.FNout, &k, !r.test, *restored, &hidden)) != fsnone; k++) {
    if (what == fsregular) {
      *restored = true;
      fprintf(r.out, "Note - %s was left by an interrupted run; restored as %s\n", hidden.c_str(), r.FNout);
    } else {
      fprintf(r.out, "Warning - %s was left by an interrupted run; it holds %s as it was before\n",
              hidden.c_str(), r.FNout);
      r.failed = 1;
    }
  }
}

// Makes the file FNout for the entry at off as a new file: its descriptor,
// or -1 after the error is reported (*share as makename sets it).
int makefile(Run& r, long off, bool* share) {
  Fileid id;
  int fd = makename(r, off, share, [&](const Fileid* old, int* why) {
    return fscreate(r, r.FNout, old, idwanted(r, off, &id), why);
  });
  if (fd >= 0) madefile(r, off, id);
  return fd;
}

// Gives the alias entry at off its file, the member's file r.outfd (named
// own) under the alias's name (FNout then holds it): a hard link where the
// folder makes one, else a copy. 0 when it is written whole, or is the
// member's file under another name; -1 when it cannot be opened
// (reported); else the error number of the failed write.
int copyto(Run& r, long off, const char* own, const Fileid& ownid) {
  entryname(r, off);
  if (r.test) {
    if (r.made.count(fsnamekey(r.FNout))) {
      r.dir[off + dirstate] = fileerr;
      openerror(r, whymade);
      return -1;
    }
    madefile(r, off, ownid);  // looked at when the member began: nothing is made
    return 0;
  }
  bool share, linked = false;
  int linkerr = 0;
  int got = makename(r, off, &share, [&](const Fileid* old, int* why) {
    linkerr = r.dbugnolink ? ENOTSUP : fslink(r, own, r.FNout, old);
    *why = linkerr;
    if (linkerr == 0) linked = true;
    // A folder that makes no link here: a copy.
    return linkerr == 0 ? 0 : linkerr == EEXIST || linkerr == fsmeanwhile ? -1 : 0;
  });
  if (got < 0) return share ? 0 : -1;
  if (linked) {
    madefile(r, off, ownid);
    return 0;
  }
  int fd = makefile(r, off, &share);
  if (fd < 0) return share ? 0 : -1;
  int e = 0;
  long long at = 0;
  long n;
  while (e == 0 && (n = fsreadat(r.outfd, r.copybuf, sizeof r.copybuf, at)) != 0) {
    if (n < 0) {
      e = errno != 0 ? errno : EIO;
      break;
    }
    e = fswrite(fd, r.copybuf, static_cast<size_t>(n));
    at += n;
  }
  int c = e == 0 && r.memtimed ? fsbgclose(r, fd, r.memwhen) : fsclose(fd);
  // A copy that failed gives its name back to the file it replaced.
  if (e != 0 || c != 0)
    fsfailed(r);
  else
    fswritten(r);
  return e != 0 ? e : c;
}

// Under --test, the member file FNout of the entry at off, looked at as a
// run that makes it would look (taken as refusal has it): the null device's
// descriptor, or -1 when it is refused (reported).
int testfile(Run& r, long off, bool taken) {
  bool share;
  const char* why = refusal(r, &share, taken);
  int fd = why ? -1 : fsnullfd();
  if (fd < 0) refuse(r, off, why ? why : strerror(errno != 0 ? errno : EIO));
  return fd;
}

// Reports the first failed write of a file: "Error writing" with FNout and
// the reason.
void writeerror(Run& r, int e) {
  fprintf(r.out, "Error writing %s: %s\n", r.FNout, strerror(e));
  r.openfails++;
}

void header(Run& r) {
  int w = static_cast<int>(strlen(r.outext)) + 9;
  fprintf(r.out, "\n%-*s      bytes    records\n", w, "output");
  fprintf(r.out, "%-*s    written    written\n", w, "filename");
  for (int i = 0; i < w; i++) fputc('-', r.out);
  fputs(" ---------- ----------\n", r.out);
}

// The MODIFIED time of the table entry e, read as local time, as the time
// the member's files take (memtimed, memwhen), when it has one the platform
// can tell.
void membertime(Run& r, const unsigned char* e) {
  long long naive, secs;
  if (dirmodified(e, &naive) && fslocalsecs(naive, &secs)) {
    r.memtimed = true;
    r.memwhen = secs;
  }
}

}  // namespace

void openout(Run& r) {
  r.memcurrent = true;
  r.mempending = false;
  r.groupend = r.assocpos + direntsize;
  while (r.groupend < r.dirlen && sameentryttr(r, r.groupend, r.assocpos))
    r.groupend += direntsize;
  // Its first record, looked at before its files are made, may say it is a
  // transmission: then every name of it ends in .xmi.
  if (r.native && r.memform == memxmit)
    for (long off = r.assocpos; off < r.groupend; off += direntsize) r.xmientries.insert(off);
  // The member's files take the MODIFIED time of its statistics: those of
  // its entry that is no alias, else of the entry whose file is made first.
  // It is read before the entries' states take the byte that holds its top
  // bit: tops keeps those bytes while which entry gives it is not known. A
  // member without statistics, or whose date or time is none, and a
  // sequential dataset keep the time they were written; so does every file
  // under --touch.
  r.memtimed = false;
  const bool timed = timeswanted(r) && r.assocpos != r.seqentry;
  long from = -1;
  std::vector<unsigned char> tops;
  for (long off = r.assocpos; timed && from < 0 && off < r.groupend; off += direntsize)
    if (!diraliasof(r.dir + off)) from = off;
  if (from >= 0) membertime(r, r.dir + from);
  for (long off = r.assocpos; timed && from < 0 && off < r.groupend; off += direntsize)
    tops.push_back(r.dir[off + dirstate]);
  r.groupnames.clear();
  r.groupids.clear();
  r.shareof.clear();
  r.memleftout = true;
  // The names of one member may lead to each other's files.
  if (r.groupend - r.assocpos > direntsize) learnids(r);
  for (long off = r.assocpos; off < r.groupend; off += direntsize) {
    if (off != r.seqentry && !wanted(r, r.dir + off, false)) {
      r.dir[off + dirstate] = fileskip;
      continue;
    }
    r.memleftout = false;
    bool named = entryname(r, off);
    if (r.tostdout || r.sink) {
      // The member's data once, to standard output (or the library's
      // sink, behind the null device); its other names share it.
      if (r.outfd >= 0) {
        r.dir[off + dirstate] = fileshare;
        r.shareof[off] = r.outdirpos;
        continue;
      }
      r.dir[off + dirstate] = fileok;
      r.outdirpos = off;
      r.outfd = r.sink ? fsnullfd() : fsdatafd(r.console ? r.console : r.out);
      r.outlen = 0;
      r.outerr = 0;
      continue;
    }
    if (r.dbugshowopen) {
      fputs("openout:  opening ", r.out);
      fputs(r.FNout, r.out);
      fputc('\n', r.out);
    }
    if (!named) {
      r.dir[off + dirstate] = fileerr;
      openerror(r, whydots);
      continue;
    }
    // Names of one member that come out the same share a file.
    std::string key = fsnamekey(r.FNout);
    auto same = r.groupnames.find(key);
    if (same != r.groupnames.end()) {
      r.dir[off + dirstate] = fileshare;
      r.shareof[off] = same->second;
      continue;
    }
    // What an interrupted run left under the name's hidden names comes
    // back first (never in place of the JSON report).
    bool restored = false;
    if (!isdoc(r)) leftovers(r, &restored);
    bool share;
    if (r.outfd >= 0) {
      // An alias: looked at now, its file made once the member is whole.
      if (const char* why = refusal(r, &share, restored)) {
        refuse(r, off, why);
        continue;
      }
      if (share) {
        r.dir[off + dirstate] = fileshare;
        r.shareof[off] = r.outdirpos;
        continue;
      }
      r.groupnames.emplace(key, off);
      r.dir[off + dirstate] = fileok;
      continue;
    }
    // No file of the member is there yet, so the name leads to none of
    // its files.
    Fileid id;
    int fd = r.test ? testfile(r, off, restored) : makename(r, off, &share, [&](const Fileid* old, int* why) {
      return fscreate(r, r.FNout, old, idwanted(r, off, &id), why);
    });
    if (fd < 0) continue;
    madefile(r, off, id);
    r.outid = id;
    r.groupnames.emplace(key, off);
    r.dir[off + dirstate] = fileok;
    r.outdirpos = off;
    r.outfd = fd;
    r.outlen = 0;
    r.outerr = 0;
  }
  if (!tops.empty() && r.outfd >= 0) {
    unsigned char e[direntsize];
    memcpy(e, r.dir + r.outdirpos, direntsize);
    e[dirstate] = tops[static_cast<size_t>((r.outdirpos - r.assocpos) / direntsize)];
    membertime(r, e);
  }
}

namespace {

// The first failed write of the member's file, e: reported, and nothing
// more is written to it. Standard output that no longer takes the data (a
// pipe whose reader has gone, a full device) ends the run, as a fatal error
// ends it.
void writefailed(Run& r, int e) {
  // In native mode the reader that has gone loses no file: the run ends
  // quietly, as a filter's does.
  if (r.tostdout && r.native && e == EPIPE) fspipeend();
  if (r.tostdout) {
    r.dataerrno = e;
    r.fatal = 1;
    return;
  }
  r.outerr = e;
  entryname(r, r.outdirpos);
  writeerror(r, e);
}

// The background writer is used where the platform has one, while nothing
// but the member's own rows is printed in the middle of its data (its
// failures then come out where a write made at once would report them).
bool background(const Run& r) {
  return fsbghas() && !r.dbugplain && !r.tostdout && !r.test && !r.sink && r.optlist != '+' &&
         r.optgetseg != '+' && r.optsnapseg != '+' && r.optgetblock != '+' && r.optsnapblock != '+' &&
         !r.prtoutrec && !r.getsegstats && !r.ctlsnap;
}

// The n bytes of the buffer written at once to the member's file, unless a
// write to it has failed already.
void writenow(Run& r, long n) {
  if (n <= 0 || r.outfd < 0 || r.outerr != 0 || r.dataerrno != 0) return;
  if (r.sink) {
    r.sink->append(reinterpret_cast<const char*>(r.outbuf), static_cast<size_t>(n));
    return;
  }
  if (int e = fswrite(r.outfd, r.outbuf, static_cast<size_t>(n))) writefailed(r, e);
}

}  // namespace

void outflush(Run& r) {
  long n = r.outlen;
  r.outlen = 0;
  if (!background(r)) {
    writenow(r, n);
    return;
  }
  if (n <= 0 || r.outfd < 0 || r.outerr != 0 || r.dataerrno != 0) return;
  // This one is handed over, and the next is filled once its own write,
  // the earliest still under way, is done.
  fsbgwrite(r, r.outfd, r.outbuf, static_cast<size_t>(n));
  long next = (r.outbuf - r.outbufs[0]) / outbufsize + 1;
  r.outbuf = r.outbufs[next % outbufcount];
  if (int e = fsbgfree(r, r.outbuf)) writefailed(r, e);
}

void outsettle(Run& r) {
  int e = fsbgwait(r);
  if (e != 0 && r.outerr == 0) writefailed(r, e);
}

void outlast(Run& r) {
  // What is left is written at once: a member that fits in one buffer
  // costs the writer thread nothing.
  outsettle(r);
  long n = r.outlen;
  r.outlen = 0;
  writenow(r, n);
}

void memsettle(Run& r) {
  if (r.outfd >= 0) outsettle(r);
}

void outclose(Run& r, bool timed) {
  outlast(r);
  if (r.outfd >= 0 && !r.tostdout) {
    int e = timed && r.outerr == 0 ? fsbgclose(r, r.outfd, r.memwhen) : fsclose(r.outfd);
    if (e != 0 && r.outerr == 0) writefailed(r, e);
  }
  r.outfd = -1;
}

namespace {

// -r: the file in FNout, written whole, is unpacked after the run when the
// member is a transmission written as its bytes (a file written as text
// lines is none), its facts at place (as noterow gives it); at the depth
// limit its relative path is noted instead.
void nestfile(Run& r, long long place) {
  if (!r.recursive || r.memform != memxmit || r.tostdout || r.sink) return;
  if (r.nestdepth >= maxnest) {
    r.deepnames.push_back(r.nestrel + r.FNout);
    return;
  }
  Nestfile n;
  n.file = r.FNout;
  if (r.test) n.data = r.xmibytes;
  if (r.facts && place >= -1) {
    n.factfile = static_cast<long long>(r.facts->files.size()) - 1;
    n.factmember = place;
  }
  r.nested.push_back(std::move(n));
}

// Finishes the current member, if any: writes its file out, copies it to its
// aliases' files and closes it, then prints its rows with their record-count
// checks. 1 when the user answered x at a record-count prompt (r.fatal
// set), else 0.
int finishmem(Run& r) {
  int result = 0;
  if (!r.memcurrent) return result;
  if (r.outfd >= 0) {
    outlast(r);
    if (r.outerr != 0) {
      // A file that failed gives its name back to the file it replaced, or
      // stays as far as it was written.
      fsclose(r.outfd);
      r.outfd = -1;
      fsfailed(r);
    } else {
      fswritten(r);  // whole
    }
    entryname(r, r.outdirpos);
    if (r.dbugshowclose) {
      fputs("closeout: closing ", r.out);
      fputs(r.FNout, r.out);
      fputc('\n', r.out);
    }
    char own[fnsize];
    memcpy(own, r.FNout, sizeof own);
    for (long off = r.assocpos; off < r.groupend; off += direntsize) {
      if (r.dir[off + dirstate] != fileok || off == r.outdirpos) continue;
      if (r.outerr != 0) {
        r.dir[off + dirstate] = filewerr;  // the member's file failed: its copies fail with it
        continue;
      }
      int e = copyto(r, off, own, r.outid);
      if (e > 0) {
        r.dir[off + dirstate] = filewerr;
        writeerror(r, e);
      }
    }
    // Its files take the member's time as they close, after their last
    // write (its links share the member's own).
    outclose(r, r.memtimed);
    if (r.outerr != 0) {
      for (long off = r.assocpos; off < r.groupend; off += direntsize)
        if (r.dir[off + dirstate] == fileok) r.dir[off + dirstate] = filewerr;
      r.outerr = 0;
    }
  } else {
    // No file was made for the member: its other names have none either.
    for (long off = r.assocpos; off < r.groupend; off += direntsize)
      if (r.dir[off + dirstate] == fileok) r.dir[off + dirstate] = fileerr;
  }
  // A name that shares another's file fares as that one does.
  for (auto [off, owner] : r.shareof) {
    unsigned char st = r.dir[owner + dirstate];
    r.dir[off + dirstate] = st == fileok || st == fileshare ? fileshare : st;
  }
  int w = static_cast<int>(strlen(r.outext)) + 9;
  bool stopped = false;
  for (long off = r.assocpos; off < r.groupend; off += direntsize) {
    int state = r.dir[off + dirstate];
    if (state == fileskip) continue;
    if (state == fileshare) state = fileok;
    entryname(r, off);
    bool opened = state != fileerr && state != filekept;
    long long bytes = opened ? r.membyteswritten : 0, recs = opened ? r.memrecswritten : 0;
    // "%-*s %10lld %10lld", then what the row says.
    long long at = spanstart(r);
    char line[fnsize + 80];
    // Padded by characters: a UTF-8 name's continuation bytes take no column.
    const size_t fn = strlen(r.FNout);
    int pad = w;
    if (r.utf8names)
      for (size_t i = 0; i < fn; i++) pad += (static_cast<unsigned char>(r.FNout[i]) & 0xC0) == 0x80;
    char* p = putleft(line, r.FNout, fn, pad);
    *p++ = ' ';
    p = putright(p, static_cast<unsigned long long>(bytes), 10);
    *p++ = ' ';
    p = putright(p, static_cast<unsigned long long>(recs), 10);
    auto says = [&](const char* text) {
      size_t n = strlen(text);
      memcpy(p, text, n);
      fwrite(line, 1, static_cast<size_t>(p - line) + n, r.out);
    };
    if (state == filekept) {
      // Counted as written for the members-vs-files check, in no total.
      says(" kept: the file exists\n");
      noterow(r, off, r.FNout, 0, 0, checkkept);
      r.fileskept++;
      continue;
    }
    if (state != fileok) {
      if (r.native) r.lost.push_back(off);
      says(opened ? " write err\n" : " open err\n");
      spanend(r, at, true);
      noterow(r, off, r.FNout, bytes, recs, opened ? checkwrite : checkopen);
      r.failed = 1;
      continue;
    }
    r.fileswritten++;
    r.databyteswritten += bytes;
    r.datarecswritten += recs;
    if (r.memform == memxmit) r.xmitfiles++;
    if (r.memform == memxmit && r.native) r.xminames.emplace_back(r.FNout);
    // A load module written as text, or in native mode as its bytes.
    if (r.memform == memtext && (r.recfm & 0xC0) == 0xC0 && r.opttran == '+' && off != r.seqentry)
      r.loadastext = true;
    if (r.memform == memraw && !r.raw && off != r.seqentry) r.loadasbytes = true;
    long long c = dircount(r.dir + off);
    if (r.rdwlong) {
      // A record of the file is longer than its RDW can count: the file is
      // whole, and no program reads it by its RDWs.
      says(" error; record too long for an RDW\n");
      spanend(r, at, true);
      noterow(r, off, r.FNout, bytes, recs, checkrdw);
      r.failed = 1;
    } else if (r.memcut) {
      if (r.native) r.lost.push_back(off);
      says(" cut short\n");  // its count says nothing of what came
      spanend(r, at, true);
      noterow(r, off, r.FNout, bytes, recs, checkcut);
    } else if (recs == c) {
      says(" OK\n");
      nestfile(r, noterow(r, off, r.FNout, bytes, recs, checkok));
    } else if (c == 0) {
      says(" ? no ISPF statistics\n");
      nestfile(r, noterow(r, off, r.FNout, bytes, recs, checknostats));
    } else {
      char text[64] = " error; ISPF statistics records: ";
      char* q = putdec(text + strlen(text), static_cast<unsigned long long>(c), 1);
      *q++ = '\n';
      *q = 0;
      says(text);
      spanend(r, at, true);
      nestfile(r, noterow(r, off, r.FNout, bytes, recs, checkcount));
      r.warncounts++;
      if (!stopped && halt(r, nullptr)) {
        stopped = true;
        r.fatal = 1;
        result = 1;
      }
    }
  }
  const int form = r.memform;
  r.xmibytes.clear();
  r.membyteswritten = 0;
  r.memrecswritten = 0;
  r.memform = 0;
  r.memisxmit = false;
  r.memcurrent = false;
  r.memcut = false;
  r.rdwlong = false;
  r.dirpos = r.groupend - direntsize;
  nextmem(r);
  if (walkdone(r, form)) result = 1;  // the library's member is whole
  return result;
}

}  // namespace

void lostmembers(Run& r) {
  // Under -write no member was to be written: none is lost.
  if (!r.native || r.listonly) return;
  // Each entry once, whether its file was found not whole as it went or
  // is found so now.
  std::vector<char> lost(static_cast<size_t>(r.dirlen / direntsize));
  for (long off : r.lost)
    if (off >= 0 && off < r.dirlen) lost[static_cast<size_t>(off / direntsize)] = 1;
  for (long off = 0; off < r.dirlen; off += direntsize) {
    unsigned char st = r.dir[off + dirstate] & ~dirwhenbit;  // the time's bit of an entry not begun
    // Its data never came; or the fatal error took its file away.
    if (st == 0 || (r.fatal && r.memcurrent && off >= r.assocpos && off < r.groupend &&
                    (st == fileok || st == fileshare)))
      lost[static_cast<size_t>(off / direntsize)] = 1;
  }
  // The transmission's order: by unload (a sequential dataset is one of
  // its own), and in each the listing's, by name. Only the first ten are
  // named, so only they are put in order.
  struct Key {
    long unit, off;
    bool byoff;  // a sequential dataset's: by place
  };
  std::vector<Key> keys;
  long unit = 0;
  const long units = static_cast<long>(r.dirbases.size());
  for (long off = 0; off < r.dirlen; off += direntsize) {
    while (unit < units && r.dirbases[static_cast<size_t>(unit)] <= off) unit++;
    if (lost[static_cast<size_t>(off / direntsize)]) keys.push_back({unit, off, r.seqdsns.count(off) > 0});
  }
  auto before = [&](const Key& a, const Key& b) {
    if (a.unit != b.unit || a.byoff || b.byoff) return a.off < b.off;
    int c = memcmp(r.dir + a.off, r.dir + b.off, 8);
    return c != 0 ? c < 0 : a.off < b.off;
  };
  const size_t named = std::min<size_t>(keys.size(), 10);
  std::partial_sort(keys.begin(), keys.begin() + static_cast<long>(named), keys.end(), before);
  r.lostcount = static_cast<long long>(keys.size());
  r.lostnames.clear();
  for (size_t i = 0; i < named; i++) {
    const long off = keys[i].off;
    auto seq = r.seqdsns.find(off);
    if (seq != r.seqdsns.end()) {
      r.lostnames.push_back(seq->second);
      continue;
    }
    // The name as the listing shows it: control bytes as "?".
    char name[9] = {};
    memcpy(name, r.dir + off, 8);
    ebcdic2ascii(r, name, 8);
    for (int k = 0; k < 8; k++) {
      auto c = static_cast<unsigned char>(name[k]);
      if (c < 0x20 || c == 0x7F) name[k] = '?';
    }
    int n = 8;
    while (n > 0 && name[n - 1] == ' ') n--;
    r.lostnames.emplace_back(name, static_cast<size_t>(n));
  }
}

void datasetext(Run& r) {
  if (!r.native || r.extset) return;
  strcpy(r.outext, nativebytes(r) || r.pdse == 2 ? "BIN" : "TXT");
}

bool timeswanted(const Run& r) {
  return r.optwrite == '+' && !r.touch && !r.test && !r.tostdout && !r.sink;
}

bool writenothing(Run& r) {
  if (r.optwrite != '-') return false;
  r.listonly = true;  // the listing was all that was asked for
  r.fatal = 1;
  return true;
}

void startmem(Run& r, long off) {
  r.dirpos = off - direntsize;
  nextmem(r);
  openout(r);
}

void memdiscard(Run& r) {
  fsbgwait(r);  // what it wrote goes with the file
  if (r.outfd >= 0 && !r.tostdout) fsclose(r.outfd);
  r.outfd = -1;
  r.outlen = 0;
  fsdiscard(r);
}

void endwarning(Run& r, const char* text) {
  r.endwarnings.emplace_back(text);
  r.failed = 1;
}

int closeout(Run& r, int flag) {
  if (flag) header(r);
  if (r.mempending) {
    openout(r);  // an empty member: its end is all its data
  } else if (!r.memcurrent) {
    // A member end beyond the directory's entries: one member's data, with
    // whatever data came before it.
    if (!flag) r.beyond++;
    r.straydata = false;
    r.memform = 0;  // the form its data was read in is its own
    r.memisxmit = false;
    return 0;
  }
  int result = finishmem(r);
  r.mempending = r.assocpos < r.dirlen && !result;
  return result;
}

int endmem(Run& r) {
  r.mempending = false;  // a member whose data never came: no file, no row
  return finishmem(r);
}
