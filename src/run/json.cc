// The JSON document of a run: the facts noted while it goes (the summary,
// each file of the transmission, each directory entry and its row) and the
// document written from them, on one line. Texts are written as UTF-8: the
// bytes the translation gives are read as ISO 8859-1; a text from the
// command line that is UTF-8 already stays as it is.
#include "run/run.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>

#include "common/common.h"
#include "extract/extract.h"
#include "unload/unload.h"

namespace {

Filefacts* lastfile(Run& r, Filekind kind) {
  if (!r.facts || r.facts->files.empty() || r.facts->files.back().kind != kind) return nullptr;
  return &r.facts->files.back();
}

// The text without its trailing blanks.
std::string trimmed(const char* text, size_t n) {
  while (n > 0 && text[n - 1] == ' ') n--;
  return std::string(text, n);
}

std::string trimmed(const char* text) {
  return trimmed(text, strlen(text));
}

// True when the n bytes at s are UTF-8 as it is written: no byte sequence
// that is not a character, no overlong form, no surrogate.
bool isutf8(const unsigned char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    unsigned c = s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    size_t k = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    if (k == 0 || k >= n - i) return false;
    unsigned long v = c & (0x3Fu >> k);
    for (size_t j = 1; j <= k; j++) {
      if ((s[i + j] & 0xC0) != 0x80) return false;
      v = v << 6 | (s[i + j] & 0x3F);
    }
    static const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
    if (v < least[k] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += k + 1;
  }
  return true;
}

// Appends the text, n bytes at s, as a JSON string: quotes, backslashes
// and control characters escaped; as UTF-8 from ISO 8859-1 unless keep is
// set and it is UTF-8 already.
void putstring(std::string& o, const char* text, size_t n, bool keep = false) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  bool utf8 = keep && isutf8(s, n);
  o += '"';
  for (size_t i = 0; i < n; i++) {
    unsigned char c = s[i];
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char u[8];
          snprintf(u, sizeof u, "\\u%.4X", c);
          o += u;
        } else if (c >= 0x80 && !utf8) {
          o += static_cast<char>(0xC0 | c >> 6);
          o += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          o += static_cast<char>(c);
        }
    }
  }
  o += '"';
}

void putstring(std::string& o, const std::string& text, bool keep = false) {
  putstring(o, text.data(), text.size(), keep);
}

// A text, or null for "".
void putornull(std::string& o, const std::string& text) {
  if (text.empty())
    o += "null";
  else
    putstring(o, text);
}

void putnumber(std::string& o, long long v) {
  o += std::to_string(v);
}

// A key and the ": " after it, with ", " before it unless it is the first.
void key(std::string& o, const char* name, bool first = false) {
  if (!first) o += ", ";
  o += '"';
  o += name;
  o += "\": ";
}

// The keys of a member's row (or a sequential dataset's): its file, bytes,
// records and check; a member without a row was left out (skipped) or its
// data never came, or (unsupported) its dataset is not supported.
void putrow(std::string& o, const Memberfacts& m, bool skipped, bool unsupported = false) {
  key(o, "file");
  if (m.row)
    putstring(o, m.file, m.fileutf8);  // the name on disk
  else
    o += "null";
  key(o, "bytes");
  putnumber(o, m.bytes);
  key(o, "records");
  putnumber(o, m.records);
  key(o, "check");
  putstring(o, m.row           ? m.check
               : unsupported ? checkunsupported
               : skipped     ? "not selected"
                             : "no data");
}

// How the member's (or the sequential dataset's) data was written, under
// the key name, and under -r for a transmission the nested run's document.
void putkind(std::string& o, const Memberfacts& m, const char* name) {
  key(o, name);
  if (m.kind)
    putstring(o, m.kind);
  else
    o += "null";
  if (!m.nestable) return;
  key(o, "unpacked");
  o += m.unpacked ? m.doc : "null";
}

// An object of numbers, {"name": value, ...}, or null when there is none.
void putnumbers(std::string& o, bool there, std::initializer_list<std::pair<const char*, long long>> items) {
  if (!there) {
    o += "null";
    return;
  }
  o += '{';
  bool first = true;
  for (auto [name, value] : items) {
    key(o, name, first);
    putnumber(o, value);
    first = false;
  }
  o += '}';
}

// The packed date 0CYYDDDF at p as "YYYY-MM-DD", or "" when it is none.
std::string dayof(const unsigned char* p) {
  Ispftime t;
  if (!ispfday(p, &t)) return "";
  char text[48];
  snprintf(text, sizeof text, "%.4d-%.2d-%.2d", t.year, t.month, t.day);
  return text;
}

// INMFTIME, yyyymmddhhmmss and more, as "YYYY-MM-DDTHH:MM:SS", or "" when
// it is none.
std::string senttime(const std::string& t) {
  if (t.size() < 14) return "";
  int v[6] = {};
  const int at[7] = {0, 4, 6, 8, 10, 12, 14};
  for (int k = 0; k < 6; k++)
    for (int i = at[k]; i < at[k + 1]; i++) {
      if (t[i] < '0' || t[i] > '9') return "";
      v[k] = v[k] * 10 + (t[i] - '0');
    }
  static const int days[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > days[v[1]] || (v[1] == 2 && v[2] == 29 && !leapyear(v[0])) ||
      v[3] > 23 || v[4] > 59 || v[5] > 59)
    return "";
  char text[80];
  snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", v[0], v[1], v[2], v[3], v[4], v[5]);
  return text;
}

// A summary field, or null while it is unknown ("?").
void putfield(std::string& o, const std::string& v) {
  if (v == "?")
    o += "null";
  else
    putstring(o, v);
}

void putmember(std::string& o, const Memberfacts& m, bool listonly, bool unsupported) {
  o += '{';
  key(o, "name", true);
  putstring(o, m.name);
  char ttr[8];
  snprintf(ttr, sizeof ttr, "%.6X", static_cast<unsigned>(m.ttr));
  key(o, "ttr");
  putstring(o, ttr);
  key(o, "alias");
  o += m.alias ? "true" : "false";
  key(o, "stats");
  if (m.stats) {
    o += '{';
    key(o, "version", true);
    putstring(o, m.version);
    key(o, "created");
    putornull(o, m.created);
    key(o, "modified");
    putornull(o, m.modified);
    key(o, "lines");
    putnumber(o, m.lines);
    key(o, "initial");
    putnumber(o, m.initial);
    key(o, "changed");
    putnumber(o, m.changed);
    key(o, "user");
    putstring(o, m.user);
    o += '}';
  } else {
    o += "null";
  }
  putrow(o, m, !m.selected || listonly, unsupported);
  putkind(o, m, "kind");
  o += '}';
}

void putmembers(std::string& o, const Filefacts& f, bool listonly) {
  key(o, "members");
  o += '[';
  for (size_t i = 0; i < f.members.size(); i++) {
    if (i) o += ", ";
    putmember(o, f.members[i], listonly, f.kind == kunsupported);
  }
  o += ']';
}

void putfile(std::string& o, const Filefacts& f, bool listonly) {
  o += '{';
  key(o, "kind", true);
  static const char* kinds[] = {"message", "library", "sequential", "unsupported"};
  putstring(o, kinds[f.kind]);
  if (f.kind == kmessage) {
    key(o, "text");
    std::string text = f.text;
    if (!text.empty()) text.pop_back();  // the lines are joined, the last one not ended
    putstring(o, text);
    o += '}';
    return;
  }
  key(o, "dataset");
  putstring(o, f.dataset);
  if (f.kind == kunsupported) {
    key(o, "dsorg");
    putstring(o, f.dsorg);
    if (f.listed) putmembers(o, f, listonly);
    o += '}';
    return;
  }
  if (f.kind == klibrary) {
    key(o, "format");
    putstring(o, f.format);
    key(o, "dsorg");
    putstring(o, "PO");
  }
  key(o, "recfm");
  putstring(o, f.recfm);
  key(o, "lrecl");
  putnumber(o, f.lrecl);
  key(o, "blksize");
  putnumber(o, f.blksize);
  if (f.kind == klibrary) {
    putmembers(o, f, listonly);
    o += '}';
    return;
  }
  putrow(o, f.seq, listonly);
  putkind(o, f.seq, "content");
  o += '}';
}

void putlines(std::string& o, const std::vector<std::string>& lines) {
  o += '[';
  for (size_t i = 0; i < lines.size(); i++) {
    if (i) o += ", ";
    putstring(o, trimmed(lines[i].c_str(), lines[i].size()), true);
  }
  o += ']';
}

}  // namespace

void jsonstring(std::string& o, const std::string& text, bool keep) {
  putstring(o, text, keep);
}

void notesummary(Run& r) {
  if (!r.facts || r.facts->summary) return;
  Facts& f = *r.facts;
  f.summary = true;
  f.fromuser = trimmed(r.fromuser);
  f.fromnode = trimmed(r.fromnode);
  f.touser = trimmed(r.touser);
  f.tonode = trimmed(r.tonode);
  f.fromtime = r.fromtime;
}

void notefile(Run& r, Filekind kind, const char* org, const char* fmt, bool listed) {
  r.filesmet++;
  if (!r.facts) return;
  Filefacts f;
  f.kind = kind;
  f.listed = listed;
  f.dataset = trimmed(r.dsn);
  f.format = r.pdse == 0 ? "PDS" : r.pdse == 1 ? "PDSE" : "PDSE program objects";
  f.dsorg = org ? org : "";
  f.recfm = fmt ? fmt : "";
  f.lrecl = r.lrecl;
  f.blksize = r.blksize;
  r.facts->files.push_back(std::move(f));
}

void noteline(Run& r, const unsigned char* text, size_t n) {
  Filefacts* f = lastfile(r, kmessage);
  if (!f) return;
  f->text += trimmed(reinterpret_cast<const char*>(text), n);
  f->text += '\n';
}

void noteentry(Run& r, const unsigned char* e, const char* name, const char* user, bool selected) {
  Filefacts* f = lastfile(r, klibrary);
  if (!f) f = lastfile(r, kunsupported);
  if (!f || (f->kind == kunsupported && !f->listed)) return;
  Memberfacts m;
  m.name = trimmed(name);
  m.ttr = getvbin(e + dirttr, 3);
  m.alias = (e[11] & 0x80) != 0;
  m.selected = selected;
  const int form = ispfform(e);
  if (form != 0) {
    m.stats = true;
    char version[16];
    snprintf(version, sizeof version, "%.2d.%.2d", e[12], e[13]);
    m.version = version;
    m.created = dayof(e + 16);
    Ispftime t;
    if (ispfmodified(e, &t)) {
      char text[80];  // six fields of at most four digits each
      snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour,
               t.minute, t.second);
      m.modified = text;
    }
    const int at = ispfcounts(form), n = ispfcountlen(form);
    m.lines = getvbin(e + at, n);
    m.initial = getvbin(e + at + n, n);
    m.changed = getvbin(e + at + 2 * n, n);
    m.user = trimmed(user);
  }
  f->awaiting.emplace(std::string(reinterpret_cast<const char*>(e), 11), f->members.size());
  f->members.push_back(std::move(m));
}

long long noterow(Run& r, long off, const char* file, long long bytes, long long records,
                  const char* check) {
  if (!r.facts) return -2;
  Memberfacts* m = nullptr;
  long long place = -2;
  if (off == r.seqentry) {
    if (Filefacts* f = lastfile(r, ksequential)) m = &f->seq;
    place = -1;
  } else if (Filefacts* f = lastfile(r, klibrary)) {
    // Entries of one name and TTR take their rows in the listing's order.
    const std::string k(reinterpret_cast<const char*>(r.dir + off), 11);
    auto it = f->awaiting.lower_bound(k);
    if (it != f->awaiting.end() && it->first == k) {
      m = &f->members[it->second];
      place = static_cast<long long>(it->second);
      f->awaiting.erase(it);
    }
  }
  if (!m) return -2;
  m->kind = memberkind(r);
  m->nestable = r.recursive && r.memisxmit;
  m->row = true;
  m->file = file;
  m->fileutf8 = r.utf8names;
  m->bytes = bytes;
  m->records = records;
  m->check = check;
  return place;
}

Memberfacts* factsat(Run& r, long long fi, long long place) {
  if (!r.facts || fi < 0 || fi >= static_cast<long long>(r.facts->files.size()) || place < -1)
    return nullptr;
  Filefacts& f = r.facts->files[static_cast<size_t>(fi)];
  if (place == -1) return &f.seq;
  return place < static_cast<long long>(f.members.size()) ? &f.members[static_cast<size_t>(place)]
                                                           : nullptr;
}

void writedoc(FILE* out, Run& r, const char* input, int status, const std::vector<std::string>& warnings,
              const std::vector<std::string>& errors) {
  std::string o = docof(r, input, status, warnings, errors);
  o += '\n';
  fwrite(o.data(), 1, o.size(), out);
}

std::string docof(Run& r, const char* input, int status, const std::vector<std::string>& warnings,
                  const std::vector<std::string>& errors) {
  notesummary(r);  // a run without INMR02: its fields as they stand
  const Facts& f = *r.facts;
  std::string o = "{";
  key(o, "input", true);
  putstring(o, input, strlen(input), true);
  key(o, "status");
  putnumber(o, status);
  for (auto [name, user, node] :
       {std::tuple{"from", &f.fromuser, &f.fromnode}, std::tuple{"to", &f.touser, &f.tonode}}) {
    key(o, name);
    o += "{\"user\": ";
    putfield(o, *user);
    o += ", \"node\": ";
    putfield(o, *node);
    o += '}';
  }
  key(o, "sent");
  putornull(o, senttime(f.fromtime));
  key(o, "files");
  o += '[';
  for (size_t i = 0; i < f.files.size(); i++) {
    if (i) o += ", ";
    putfile(o, f.files[i], r.listonly);
  }
  o += ']';
  key(o, "read");
  putnumbers(o, r.reported, {{"input", r.segbytesread}, {"data", r.databytesread}});
  key(o, "wrote");
  putnumbers(o, r.reported,
             {{"files", r.fileswritten}, {"bytes", r.databyteswritten}, {"records", r.datarecswritten}});
  key(o, "warnings");
  putlines(o, warnings);
  key(o, "errors");
  putlines(o, errors);
  o += '}';
  return o;
}
