// The JavaScript package's entry points (cmake/web.cmake, porlanx_js): the
// library's open, the members' data and extract over plain C calls, for the
// package's wrapper (js/src/porlanx.js). A transmission is a handle; its
// facts come back as one JSON text (the strings as the JSON report writes
// them), its members' data in the handle's buffer, one member at a time.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/common.h"
#include "porlanx/porlanx.h"
#include "run/run.h"

// Reads at most n bytes at offset at of the wrapper's source (a Blob read
// as the library asks, in a worker) into buf: the number read, 0 at the
// end, -1 on an error.
EM_JS(long, jssourceread, (int source, unsigned char* buf, size_t n, double at), {
  return Module["porlanxread"](source, buf, n, at);
});

namespace {

// An open transmission, or the error that stands in its place; the input's
// bytes (or, for a source, nothing: the wrapper reads them), read where the
// library asks; the text last asked for.
struct Handle {
  unsigned char* input = nullptr;  // malloc'd by the caller, freed here
  size_t size = 0;
  porlanx::Result<porlanx::Transmission> t;
  std::string out;                 // facts, a member's data, or an error
};

// The flags of jsopen, one bit each.
enum {
  ftranslate = 1, fseq = 2, ftrim = 4, frdw = 8, fraw = 16, flf = 32, futf8 = 64,
  fupper = 128, ftouch = 256, fkeep = 512, fmaptext = 1024,
  fskipold = 2048
};

void key(std::string& o, const char* name) {
  if (o.back() != '{') o += ',';
  o += '"';
  o += name;
  o += "\":";
}

void text(std::string& o, const char* name, const std::string& v) {
  key(o, name);
  jsonstring(o, v, false);
}

// A text, or null for "".
void textornull(std::string& o, const char* name, const std::string& v) {
  key(o, name);
  if (v.empty())
    o += "null";
  else
    jsonstring(o, v, false);
}

void number(std::string& o, const char* name, long long v) {
  key(o, name);
  o += std::to_string(v);
}

// Report lines, as the JSON report lists them: without trailing blanks,
// UTF-8 kept.
void lines(std::string& o, const char* name, const std::vector<std::string>& v) {
  key(o, name);
  o += '[';
  for (size_t i = 0; i < v.size(); i++) {
    if (i) o += ',';
    std::string l = v[i];
    while (!l.empty() && l.back() == ' ') l.pop_back();
    jsonstring(o, l, true);
  }
  o += ']';
}

void member(std::string& o, const porlanx::Member& m) {
  o += '{';
  text(o, "name", m.name);
  text(o, "library", m.library);
  char ttr[8];
  snprintf(ttr, sizeof ttr, "%.6X", static_cast<unsigned>(m.ttr));
  text(o, "ttr", ttr);
  key(o, "alias");
  o += m.alias ? "true" : "false";
  key(o, "stats");
  if (m.stats) {
    const porlanx::Stats& s = *m.stats;
    o += '{';
    text(o, "version", s.version);
    textornull(o, "created", s.created);
    textornull(o, "modified", s.modified);
    number(o, "lines", s.lines);
    number(o, "initial", s.initial);
    number(o, "changed", s.changed);
    text(o, "user", s.user);
    o += '}';
  } else {
    o += "null";
  }
  textornull(o, "file", m.file);
  number(o, "size", m.size);
  number(o, "records", m.records);
  text(o, "check", m.check);
  textornull(o, "kind", m.kind);
  o += '}';
}

// The transmission's facts as one JSON object.
std::string facts(const porlanx::Transmission& t) {
  std::string o = "{";
  key(o, "sender");
  o += '{';
  textornull(o, "user", t.fromuser);
  textornull(o, "node", t.fromnode);
  o += '}';
  key(o, "receiver");
  o += '{';
  textornull(o, "user", t.touser);
  textornull(o, "node", t.tonode);
  o += '}';
  textornull(o, "sent", t.sent);
  textornull(o, "message", t.message);
  key(o, "files");
  o += '[';
  for (size_t i = 0; i < t.files.size(); i++) {
    const porlanx::File& f = t.files[i];
    if (i) o += ',';
    o += '{';
    text(o, "kind", f.kind);
    if (f.kind == "message") {
      text(o, "text", f.text);
    } else {
      key(o, "text");
      o += "null";
    }
    textornull(o, "dataset", f.dataset);
    textornull(o, "format", f.format);
    textornull(o, "dsorg", f.dsorg);
    textornull(o, "recfm", f.recfm);
    number(o, "lrecl", f.lrecl);
    number(o, "blksize", f.blksize);
    key(o, "members");
    o += '[';
    for (size_t k = 0; k < f.members.size(); k++) {
      if (k) o += ',';
      member(o, f.members[k]);
    }
    o += ']';
    key(o, "data");
    if (f.data)
      member(o, *f.data);
    else
      o += "null";
    o += '}';
  }
  o += ']';
  lines(o, "warnings", t.warnings);
  lines(o, "errors", t.errors);
  number(o, "status", t.status);
  key(o, "report");
  jsonstring(o, t.report, true);
  o += '}';
  return o;
}

std::string error(const std::string& why) {
  std::string o = "{";
  key(o, "error");
  jsonstring(o, why, true);
  o += '}';
  return o;
}

// The member at index k of file f; the file's sequential data for k < 0.
const porlanx::Member* find(const Handle& h, int f, int k) {
  if (!h.t || f < 0 || static_cast<size_t>(f) >= h.t->files.size()) return nullptr;
  const porlanx::File& file = h.t->files[f];
  if (k < 0) return file.data ? &*file.data : nullptr;
  if (static_cast<size_t>(k) >= file.members.size()) return nullptr;
  return &file.members[k];
}

// The options of jsopen's arguments (below).
porlanx::Options options(int flags, int codepage, const char* ext, const char* mapfile,
                         const char* maptext, size_t maplen, const char* members) {
  porlanx::Options o;
  o.translate = flags & ftranslate;
  o.seq = flags & fseq;
  o.trim = flags & ftrim;
  o.rdw = flags & frdw;
  o.raw = flags & fraw;
  o.lf = flags & flf;
  o.utf8 = flags & futf8;
  o.upper = flags & fupper;
  o.touch = flags & ftouch;
  o.keep = flags & fkeep;
  o.skipold = flags & fskipold;
  o.codepage = codepage;
  o.ext = ext;
  o.mapfile = mapfile;
  if (flags & fmaptext) o.maptext = std::string(maptext, maplen);
  for (const char* m = members; *m;) {
    const char* end = strchr(m, '\n');
    if (!end) end = m + strlen(m);
    o.member.emplace_back(m, end);
    m = *end ? end + 1 : end;
  }
  return o;
}

}  // namespace

extern "C" {

// Opens the transmission in the size bytes at input (malloc'd, now the
// handle's), or, for a source other than 0 (input null), in the wrapper's
// source of that number, read through jssourceread; with the options: flags as above, the code page (0: none), the
// extension, the map (maptext: its text, maplen bytes, under fmaptext; else
// mapfile a path in the module's file system, "" for none) and the member
// patterns, each ended by a line end. Returns the handle; jsout gives its
// facts as JSON, or {"error": ...}.
EMSCRIPTEN_KEEPALIVE Handle* jsopen(unsigned char* input, size_t size, int source, int flags, int codepage,
                                    const char* ext, const char* mapfile, const char* maptext,
                                    size_t maplen, const char* members) {
  Handle* h = new Handle;
  h->input = input;
  h->size = size;
  porlanx::Options o = options(flags, codepage, ext, mapfile, maptext, maplen, members);
  const unsigned char* data = input;
  porlanx::Reader reader = [data, size, source](unsigned char* buf, size_t n, long long at) -> long {
    if (source) return jssourceread(source, buf, n, static_cast<double>(at));
    if (at < 0 || static_cast<size_t>(at) >= size) return 0;
    size_t k = size - static_cast<size_t>(at);
    if (k > n) k = n;
    memcpy(buf, data + at, k);
    return static_cast<long>(k);
  };
  h->t = porlanx::open(reader, static_cast<long long>(size), "(bytes)", o);
  h->out = h->t ? facts(*h->t) : error(h->t.error);
  return h;
}

// Opens the nested transmission that member k of file f of h holds (k < 0:
// the sequential dataset's), from its bytes, with the options as jsopen
// takes them. Returns a handle of its own, as jsopen's.
EMSCRIPTEN_KEEPALIVE Handle* jsopenmember(Handle* h, int f, int k, int flags, int codepage, const char* ext,
                                          const char* mapfile, const char* maptext, size_t maplen,
                                          const char* members) {
  Handle* n = new Handle;
  const porlanx::Member* m = find(*h, f, k);
  if (!m) {
    n->t.error = "no such member";
  } else {
    n->t = m->open(options(flags, codepage, ext, mapfile, maptext, maplen, members));
  }
  n->out = n->t ? facts(*n->t) : error(n->t.error);
  return n;
}

// The handle's last text (facts, data or error) and its length.
EMSCRIPTEN_KEEPALIVE const char* jsout(Handle* h) {
  return h->out.data();
}

EMSCRIPTEN_KEEPALIVE size_t jsoutsize(Handle* h) {
  return h->out.size();
}

// Drops the last text, so that no member's data is held once it is read.
EMSCRIPTEN_KEEPALIVE void jsdrop(Handle* h) {
  std::string().swap(h->out);
}

// The data of member k of file f (k < 0: the sequential dataset's), as
// text() (raw 0) or bytes() (raw 1) give it, in the handle's text: 1; or 0
// with the error there as {"error": ...}.
EMSCRIPTEN_KEEPALIVE int jsdata(Handle* h, int f, int k, int raw) {
  const porlanx::Member* m = find(*h, f, k);
  if (!m) {
    h->out = error("no such member");
    return 0;
  }
  std::string().swap(h->out);
  porlanx::Result<std::string> d = raw ? m->bytes() : m->text();
  if (!d) {
    h->out = error(d.error);
    return 0;
  }
  h->out = std::move(*d.value);
  return 1;
}

// Writes the files into folder (a path in the module's file system) as the
// command does: 1 with {"status", "warnings", "errors", "report"} in the
// handle's text, or 0 with {"error": ...}.
EMSCRIPTEN_KEEPALIVE int jsextract(Handle* h, const char* folder) {
  if (!h->t) {
    h->out = error(h->t.error);
    return 0;
  }
  auto x = h->t->extract(folder);
  if (!x) {
    h->out = error(x.error);
    return 0;
  }
  std::string o = "{";
  number(o, "status", x->status);
  lines(o, "warnings", x->warnings);
  lines(o, "errors", x->errors);
  key(o, "report");
  jsonstring(o, x->report, true);
  o += '}';
  h->out = std::move(o);
  return 1;
}

// Frees the handle, its transmission and its input.
EMSCRIPTEN_KEEPALIVE void jsclose(Handle* h) {
  if (!h) return;
  h->t = {};
  free(h->input);
  delete h;
}

// One run of the porlanx command on argv (argv[0] the program's name), as
// from a shell in the current folder of the module's file system, with
// nothing to answer a prompt from. The report goes to the file outname,
// the prompt stream to errname; both are made anew. Returns the exit
// status: 0, 1 or 4; 1 also when a console file cannot be made.
EMSCRIPTEN_KEEPALIVE int jsrun(int argc, char** argv, const char* outname, const char* errname) {
  FILE* out = fopen(outname, "wb");
  FILE* err = fopen(errname, "wb");
  FILE* in = fopen("/dev/null", "rb");
  if (!out || !err || !in) {
    if (out) fclose(out);
    if (err) fclose(err);
    if (in) fclose(in);
    return 1;
  }
  std::unique_ptr<Run> r(new Run);  // its buffers are not cleared: each is written first
  r->out = out;
  r->err = err;
  r->in = in;
  int status = mainrun(*r, argc, argv);
  status = outcheck(*r, status, true);  // closes the report
  fclose(err);
  fclose(in);
  return status;
}

// The default EBCDIC-to-ASCII table, 256 bytes at out.
EMSCRIPTEN_KEEPALIVE void jstrantab(unsigned char* out) {
  auto t = deftrantab();
  for (int i = 0; i < 256; i++) out[i] = t[i];
}

}  // extern "C"
