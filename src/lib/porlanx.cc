// The public interface (include/porlanx/porlanx.h): a transmission opened
// by one run that writes nothing and notes its facts and its data walks,
// each member's data had by a run that follows that member alone, and the
// files written by a run as the command's.
#include "porlanx/porlanx.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/common.h"
#include "extract/extract.h"
#include "lib/lib.h"
#include "run/run.h"
#include "version.h"

namespace porlanx {
namespace detail {

// What a transmission is read from, its options and the notes of the run
// that opened it.
struct Impl {
  Options options;
  std::string name;            // the input's name in the messages
  Reader reader;
  long long size = -1;
  std::shared_ptr<FILE> file;  // a file opened by its path, held open
  std::string bytes;           // bytes given, copied
  Libwalk walk;                // the data walks noted
};

}  // namespace detail

namespace {

using detail::Impl;

long readsource(void* ctx, unsigned char* buf, size_t n, long long at) {
  const Impl& s = *static_cast<const Impl*>(ctx);
  return s.reader(buf, n, at);
}

// The command line of the options, as the command takes them.
std::vector<std::string> arguments(const Options& o, bool raw, bool select) {
  std::vector<std::string> a = {"porlanx", "--classic", "-halt"};
  a.push_back(o.translate ? "+tran" : "-tran");
  a.push_back(o.seq ? "+seq" : "-seq");
  a.push_back(o.trim ? "+trim" : "-trim");
  a.push_back(o.rdw ? "+rdw" : "-rdw");
  if (o.raw || raw) a.push_back("--raw");
  if (o.keep) a.push_back("--keep");
  if (o.skipold) a.push_back("--skip-old-files");
  if (o.lf) a.push_back("--lf");
  if (o.utf8) a.push_back("--utf8");
  if (o.codepage != 0) a.push_back("--codepage=" + std::to_string(o.codepage));
  if (o.upper) a.push_back("--upper");
  if (o.touch) a.push_back("--touch");
  a.push_back("--ext=" + o.ext);
  if (select)
    for (const std::string& m : o.member) a.push_back("--member=" + m);
  return a;
}

// A run of r on the source s with the options: "" when they are set, else
// the option error.
std::string setup(Run& r, const Impl& s, bool raw, bool select) {
  r.startsec = static_cast<long long>(time(nullptr));
  ctldefaults(r);
  std::vector<std::string> args = arguments(s.options, raw, select);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Command c;
  if (parseargs(r, static_cast<int>(args.size()), argv.data(), c) != 0 || !c.inputs.empty())
    return std::string("Option error: ") + (c.bad ? c.bad : c.inputs[0]);
  r.rdtried = true;  // the library reads its input itself, without a reader thread
  r.readin = readsource;
  r.readctx = const_cast<Impl*>(&s);
  r.insize = s.size;
  memset(r.FNin, 0, sizeof r.FNin);
  strncpy(r.FNin, s.name.c_str(), sizeof r.FNin - 1);
  r.mapname = s.options.mapfile;
  if (s.options.maptext) r.maptext = &*s.options.maptext;
  return "";
}

// The message a run that could not read its input ends with: its first
// error line, or else the lines of its report but for a map's confirmation
// lines.
std::string failure(const std::vector<std::string>& errors, const std::string& report) {
  if (!errors.empty()) return errors[0];
  std::string m;
  for (size_t at = 0; at < report.size();) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.compare(0, 7, "EBCDIC ") == 0) continue;
    if (!m.empty()) m += "; ";
    m += line;
  }
  return m.empty() ? "the input could not be read" : m;
}

Stats stats(const Memberfacts& f) {
  Stats s;
  s.version = f.version;
  s.created = f.created;
  s.modified = f.modified;
  s.lines = f.lines;
  s.initial = f.initial;
  s.changed = f.changed;
  s.user = f.user;
  return s;
}

Member member(const Memberfacts& f, const std::string& library, bool listonly, bool unsupported = false) {
  Member m;
  m.name = f.name;
  m.library = library;
  m.ttr = f.ttr;
  m.alias = f.alias;
  if (f.stats) m.stats = stats(f);
  m.size = f.bytes;
  m.records = f.records;
  if (f.row) {
    m.file = f.file;
    m.check = f.check;
    m.kind = f.kind ? f.kind : "";
  } else {
    m.check = unsupported ? checkunsupported : !f.selected || listonly ? "not selected" : "no data";
  }
  return m;
}

std::string message(const Filefacts& f) {
  std::string t = f.text;
  if (!t.empty()) t.pop_back();  // the lines joined, the last one not ended
  return t;
}

Result<Transmission> failed(std::string why) {
  Result<Transmission> r;
  r.error = std::move(why);
  return r;
}

Result<Transmission> openwith(std::shared_ptr<Impl> s) {
  std::unique_ptr<Run> r(new Run);  // its buffers are not cleared: each is written first
  std::string bad = setup(*r, *s, false, true);
  if (!bad.empty()) return failed(bad);
  Facts facts;
  r->facts = &facts;
  r->walk = &s->walk;
  r->test = true;      // the files go nowhere,
  r->nofolder = true;  // ... as into an empty folder
  Transmission t;
  t.status = librun(*r, t.warnings, t.errors, &t.report);
  // An input that could not be read, or is no transmission.
  bool readerror = false;
  for (const std::string& e : t.errors)
    if (e.rfind("Fatal error reading", 0) == 0) readerror = true;
  if (r->segsread == 0 || t.status == 4 || readerror) return failed(failure(t.errors, t.report));
  notesummary(*r);
  const bool listonly = r->listonly;
  t.fromuser = facts.fromuser == "?" ? "" : facts.fromuser;
  t.fromnode = facts.fromnode == "?" ? "" : facts.fromnode;
  t.touser = facts.touser == "?" ? "" : facts.touser;
  t.tonode = facts.tonode == "?" ? "" : facts.tonode;
  t.sent = facts.fromtime;
  // The sent time as the report's document gives it (yyyymmddhhmmss).
  if (t.sent.size() >= 14) {
    const std::string& v = t.sent;
    bool digits = true;
    for (int i = 0; i < 14; i++) digits = digits && v[i] >= '0' && v[i] <= '9';
    t.sent = digits ? v.substr(0, 4) + "-" + v.substr(4, 2) + "-" + v.substr(6, 2) + "T" +
                          v.substr(8, 2) + ":" + v.substr(10, 2) + ":" + v.substr(12, 2)
                    : "";
  } else {
    t.sent = "";
  }
  static const char* kinds[] = {"message", "library", "sequential", "unsupported"};
  for (size_t i = 0; i < facts.files.size(); i++) {
    const Filefacts& f = facts.files[i];
    File o;
    o.kind = kinds[f.kind];
    if (f.kind == kmessage) {
      o.text = message(f);
      if (!t.message.empty()) t.message += '\n';
      t.message += o.text;
    } else {
      o.dataset = f.dataset;
      o.dsorg = f.kind == klibrary ? "PO" : f.dsorg;
      if (f.kind != kunsupported) {
        o.recfm = f.recfm;
        o.lrecl = f.lrecl;
        o.blksize = f.blksize;
      }
      if (f.kind == klibrary) o.format = f.format;
    }
    for (const Memberfacts& m : f.members) {
      o.members.push_back(member(m, f.dataset, listonly, f.kind == kunsupported));
      o.members.back().owner = s;
      o.members.back().fileindex = i;
      o.members.back().utf8 = s->options.utf8 && s->options.translate;  // untranslated text is its bytes
    }
    if (f.kind == ksequential) {
      Memberfacts d = f.seq;
      d.name = f.dataset;
      o.data = member(d, f.dataset, listonly);
      o.data->sequential = true;
      o.data->utf8 = s->options.utf8 && s->options.translate;
      o.data->owner = s;
      o.data->fileindex = i;
    }
    t.files.push_back(std::move(o));
  }
  t.impl = s;
  Result<Transmission> res;
  res.value = std::move(t);
  return res;
}

// Opens the transmission in bytes (kept), named name in the messages.
Result<Transmission> openbytes(std::string bytes, const Options& options, const std::string& name) {
  auto s = std::make_shared<Impl>();
  s->options = options;
  s->name = name;
  s->bytes = std::move(bytes);
  s->size = static_cast<long long>(s->bytes.size());
  const std::string* b = &s->bytes;
  s->reader = [b](unsigned char* buf, size_t n, long long at) -> long {
    if (at < 0 || static_cast<size_t>(at) >= b->size()) return 0;
    size_t k = b->size() - static_cast<size_t>(at);
    if (k > n) k = n;
    memcpy(buf, b->data() + at, k);
    return static_cast<long>(k);
  };
  return openwith(s);
}

// The member's data, by a run that follows it alone: as its file holds it
// under the options, or (raw) as --raw writes it; nested: a member that is
// a transmission, as its file holds it (its records' bytes, no RDW).
Result<std::string> data(const Member& m, bool raw, bool nested = false) {
  Result<std::string> res;
  const Impl* s = m.owner.get();
  static const std::vector<Filewalk> none;
  const std::vector<Filewalk>& files = s ? s->walk.files : none;
  Libwalk w;
  w.noted = &files;
  w.file = static_cast<long long>(m.fileindex);
  bool found = false;
  if (s && m.fileindex < files.size()) {
    for (const Datastart& d : files[m.fileindex].starts)
      if (d.ttr == m.ttr) {
        w.start = d;
        found = true;
        break;
      }
  }
  w.seq = m.sequential;
  if (m.check == checkunsupported) {
    res.error = m.name + " is in a dataset that is not supported: its data is not read";
    return res;
  }
  if (!s || (!found && !w.seq) || (w.seq && !m.owner) || m.check == "no data") {
    res.error = "no data of " + m.name + " came in the transmission";
    return res;
  }
  std::unique_ptr<Run> r(new Run);  // its buffers are not cleared: each is written first
  std::string bad = setup(*r, *s, raw, false);
  if (!bad.empty()) {
    res.error = bad;
    return res;
  }
  std::string out;
  r->sink = &out;
  r->walk = &w;
  r->nofolder = true;
  FILE* null = fsnullstream();
  if (!null) {
    res.error = std::string("porlanx: cannot open the null device: ") + strerror(errno);
    return res;
  }
  r->out = r->err = r->snap = null;
  r->opthalt = '-';
  // Nothing of the report is kept: the summary, the attributes and the
  // directory's listing are not made.
  r->optxmisum = r->optdsattr = r->optdir = '-';
  if (extrun(*r) != 0 || maprun(*r) != 0)
    endrun(*r, 1);
  else
    readxmi(*r);
  fclose(null);
  if (!w.done) {
    res.error = "the data of " + m.name + " could not be read again";
    return res;
  }
  if (nested && w.form != memxmit) {
    res.error = m.name + " is not a transmission";
    return res;
  }
  if (!raw && !nested && asbytes(w.form)) {
    res.error = m.name + " is written as its bytes, which have no text: bytes() gives them";
    return res;
  }
  res.value = std::move(out);
  return res;
}

}  // namespace

const char* version() {
  return PORLANX_VERSION;
}

Result<std::string> Member::text() const {
  return data(*this, false);
}

Result<std::string> Member::bytes() const {
  return data(*this, true);
}

Result<Transmission> Member::open(const Options& options) const {
  if (kind != "transmission") return failed(name + " is not a transmission");
  // Its bytes as the file holds them, under the options it was opened
  // with but for those that change them: translated, not raw.
  Options as = owner ? owner->options : Options{};
  as.raw = false;
  as.translate = true;
  Member m = *this;
  if (owner && (owner->options.raw || !owner->options.translate)) {
    auto o = std::make_shared<Impl>(*owner);  // (its reader reads the owner's source)
    o->options = as;
    m.owner = o;
  }
  Result<std::string> b = data(m, false, true);
  if (!b) return failed(b.error);
  // Named in its messages by the member's file name, as -r names it.
  return openbytes(std::move(*b), options, file.empty() ? name : file);
}

std::vector<const Member*> Transmission::members() const {
  std::vector<const Member*> v;
  for (const File& f : files)
    for (const Member& m : f.members) v.push_back(&m);
  return v;
}

Result<const Member*> Transmission::member(const std::string& name) const {
  Result<const Member*> r;
  for (const File& f : files)
    for (const Member& m : f.members)
      if (m.name == name) {
        r.value = &m;
        return r;
      }
  r.error = "no member " + name;
  return r;
}

Result<Transmission::Extraction> Transmission::extract(const std::string& folder) const {
  Result<Extraction> res;
  if (!impl) {
    res.error = "no transmission";
    return res;
  }
  std::unique_ptr<Run> r(new Run);  // its buffers are not cleared: each is written first
  std::string bad = setup(*r, *impl, false, true);
  if (!bad.empty()) {
    res.error = bad;
    return res;
  }
  r->outdir = folder;
  Extraction e;
  e.status = librun(*r, e.warnings, e.errors, &e.report);
  if (r->segsread == 0) {
    res.error = failure(e.errors, e.report);
    return res;
  }
  res.value = std::move(e);
  return res;
}

Result<Transmission> open(Reader reader, long long size, const std::string& name, const Options& options) {
  auto s = std::make_shared<Impl>();
  s->options = options;
  s->name = name;
  s->reader = std::move(reader);
  s->size = size;
  return openwith(s);
}

Result<Transmission> open(const void* data, size_t size, const Options& options) {
  return openbytes(std::string(static_cast<const char*>(data), size), options, "(bytes)");
}

Result<Transmission> open(const std::string& path, const Options& options) {
  FILE* f = fsopeninput(path.c_str());
  if (!f) {
    int e = errno;
    return failed("Error opening input file " + path + ": " + strerror(e != 0 ? e : EIO));
  }
  auto s = std::make_shared<Impl>();
  s->options = options;
  s->name = path;
  s->file = std::shared_ptr<FILE>(f, fclose);
  s->size = fsinputrest(f);
  const int fd = fsdatafd(f);
  s->reader = [fd](unsigned char* buf, size_t n, long long at) -> long {
    return fsreadat(fd, buf, n, at);
  };
  return openwith(s);
}

}  // namespace porlanx
