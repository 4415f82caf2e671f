// The command: its options parsed once, then each input read by a run of its
// own with the same options, in order, and what each run printed shown as
// the modes say: the report as it is; under --quiet and --to-stdout its
// error and warning lines on standard error; under --json a document in its
// place or beside it. With several inputs each one's files go into a folder
// of its own, and the exit status is the highest.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"
#include "extract/extract.h"
#include "help/help.h"
#include "run/run.h"

namespace {

// What the command's runs share.
struct Batch {
  Run* top = nullptr;        // the command's own run: its options, consoles, and with several
                             // inputs the folder their folders are made in
  bool several = false;
  bool held = false;         // ... that folder is held
  FILE* doc = nullptr;       // --json=FILE: the file it is written to,
  std::string doctmp;        // ... beside FILE until it is renamed to it
  std::set<std::string> names;  // the inputs' folders named so far
  std::string sub;           // the current input's folder
  bool submade = false;      // ... made by its run
  std::string ahead;         // what the last "-" input read beyond its transmission: the
                             // next "-" input's first bytes
  bool haltgiven = false;    // +halt or -halt was given: nested runs prompt as asked
  std::unique_ptr<Run> opts;  // -r: the command's options as parsed, before a run used any
  std::set<std::string> nestfolders;  // -r: the nested runs' folders chosen so far, by path
                                      // (in lower case where the folder finds names so)
};

// The report's lines that the modes pick out, by how they begin.
constexpr const char* asciiline =
    "The file looks converted to ASCII in transit; transfer it again in binary";

bool begins(std::string_view line, const char* head) {
  return line.compare(0, strlen(head), head) == 0;
}

bool errorline(std::string_view line) {
  return begins(line, "Error") || begins(line, "Fatal error") || begins(line, "Option error") ||
         begins(line, "Input file not a TSO TRANSMIT dataset") ||
         begins(line, "This dataset is not currently supported.") || begins(line, asciiline);
}

bool warningline(std::string_view line) {
  return begins(line, "Warning - ") || begins(line, "Note - ");
}

// A line under --quiet: an error or a warning (a note is not one).
bool quietline(std::string_view line) {
  return errorline(line) || begins(line, "Warning") || begins(line, "Input file not") ||
         begins(line, "This dataset is not currently supported");
}

// The report's text at offset at in the scratch, read in native mode:
// whether it is the input's own text, a row, or a dump a + option asked for.
struct Spankind {
  bool data = false, row = false, dump = false;
  long long end = 0;         // where its span ends
};

Spankind spankind(const Run& r, long long at) {
  Spankind k;
  auto s = std::upper_bound(r.spans.begin(), r.spans.end(), at,
                            [](long long v, const Textspan& t) { return v < t.begin; });
  if (s == r.spans.begin()) return k;
  --s;
  if (at >= s->end) return k;
  k.data = !s->send;
  k.row = s->send;
  k.dump = s->dump;
  k.end = s->end;
  return k;
}

// The "Fatal error" lines that tell of no damage in the transmission: of
// reading the input, of storage, and of the options.
bool localfatal(std::string_view line) {
  for (const char* head : {"Fatal error reading", "Fatal error allocating",
                           "Fatal error; storage allocation failed",
                           "Fatal error; output extension longer",
                           "Fatal error; input file name longer"})
    if (begins(line, head)) return true;
  return false;
}

// A line of the report's own (neither the input's text nor a row) that says
// the input is damaged: it is incomplete, a fatal error that is the data's,
// or a member lost in a run whose member files were all made and written
// whole.
bool damageline(const Run& r, std::string_view t) {
  return begins(t, "Warning - the input ends") || (begins(t, "Fatal error") && !localfatal(t)) ||
         (begins(t, "Warning - # PDS members vs. # files written mismatch") && r.openfails == 0);
}

// Native mode's report: the whole lines of the scratch since the last
// relay (all that is left once the run is over, end set) shown in their
// order, standard output flushed before each line that goes to standard
// error. The report's error and warning lines go there, as "porlanx: NAME:
// LINE"; a run that ended without its end-of-run report sends every
// non-blank line there (as --quiet does) but for the dumps a + option
// asked for, which stay on standard output. The scratch is read in pieces,
// so that a report of many thousand rows takes little room; a line that
// tells of damage is noted in r.relaydamaged.
void relaylines(Run& r, bool end) {
  FILE* f = r.out;
  fflush(f);
  long long left = static_cast<long long>(ftell(f)) - r.relayed;
  if (left <= 0) return;
  fseek(f, static_cast<long>(r.relayed), SEEK_SET);
  const bool all = end && !r.reported && !r.listonly;
  std::string text;  // read and not yet shown, from offset r.relayed
  // The lines that go to standard output as they are wait as one stretch
  // of text, [from, to), and go out in one write.
  size_t from = 0, to = 0;
  auto flush = [&] {
    if (to > from) fwrite(text.data() + from, 1, to - from, r.console);
    from = to;
  };
  auto show = [&](size_t at, size_t stop, size_t next) {
    const std::string_view line(text.data() + at, stop - at);
    Spankind k = spankind(r, r.relayed + static_cast<long long>(at));
    if (!k.data && !k.row && damageline(r, line)) r.relaydamaged = true;
    const bool err = all ? !k.dump && !line.empty() : !k.data && !k.row && quietline(line);
    if (!err && (!all || k.dump)) {
      if (to != at) {
        flush();
        from = at;
      }
      to = next;
      return;
    }
    flush();
    from = to = next;
    if (err) {
      fflush(r.console);
      fprintf(r.err, "porlanx: %s: ", r.typed.c_str());
      fwrite(line.data(), 1, line.size(), r.err);
      fputc('\n', r.err);
      fflush(r.err);
    }
  };
  while (left > 0) {
    // Read straight behind what is left of the last piece.
    const size_t had = text.size();
    text.resize(had + static_cast<size_t>(left < 65536 ? left : 65536));
    size_t n = fread(text.data() + had, 1, text.size() - had, f);
    text.resize(had + n);
    if (n == 0) break;
    left -= static_cast<long long>(n);
    size_t at = 0;
    for (;;) {
      // Unless every line goes to standard error, the lines that begin in
      // the input's own text (a listing of many thousand rows) all go to
      // standard output as they are: up to the last line end of their
      // span that is read, at once.
      if (!all) {
        Spankind k = spankind(r, r.relayed + static_cast<long long>(at));
        if (k.data) {
          const size_t lim = static_cast<size_t>(std::min<long long>(
              static_cast<long long>(text.size()), k.end - r.relayed));
          const size_t last = lim > at ? text.rfind('\n', lim - 1) : std::string::npos;
          if (last != std::string::npos && last >= at) {
            if (to != at) {
              flush();
              from = at;
            }
            to = at = last + 1;
            continue;
          }
        }
      }
      const size_t stop = text.find('\n', at);
      if (stop == std::string::npos) break;
      show(at, stop, stop + 1);
      at = stop + 1;
    }
    flush();
    text.erase(0, at);
    from = to = 0;
    r.relayed += static_cast<long long>(at);
  }
  // A last line without its line end, once the run is over.
  if (end && !text.empty()) {
    show(0, text.size(), text.size());
    flush();
    r.relayed += static_cast<long long>(text.size());
  }
  fseek(f, 0, SEEK_END);
}

// The folder of the input's own: its name without its folder, less a last
// extension .xmi, .xmit or .xmt in any case; any other name with ".d".
std::string foldername(const char* input) {
  if (strcmp(input, "-") == 0) return "stdin.d";
  const std::string base = fsbasename(input);
  for (const char* ext : {".xmi", ".xmit", ".xmt"}) {
    size_t n = strlen(ext);
    if (base.size() <= n) continue;
    bool same = true;
    for (size_t i = 0; i < n; i++) {
      char c = base[base.size() - n + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      same = same && c == ext[i];
    }
    std::string stem = base.substr(0, base.size() - n);
    if (same && stem != "." && stem != "..") return stem;
  }
  return base + ".d";
}

// Holds the run's output folder: made first, or under --test only looked
// for (a missing one holds nothing). 0, or the system's error number.
int holdfolder(Run& r) {
  int e = 0;
  if (!r.outdir.empty()) e = r.test ? fsfinddir(r.outdir.c_str()) : fsmakedir(r.outdir.c_str());
  if (r.test && e == ENOENT) {
    r.nofolder = true;
    return 0;
  }
  return e == 0 ? fsholddir(r) : e;
}

// The folder the run's member files go to, held for it: the output folder,
// or with several inputs the input's own folder in it. No folder under
// --to-stdout. 0, or 1 with r.fatal set after the error.
int folderrun(Run& r, Batch& b) {
  if (r.tostdout) return 0;
  Run& top = *b.top;
  int e = 0;
  if (!b.several || r.nestdepth > 0) {
    e = holdfolder(r);
  } else if (!b.held && (e = holdfolder(top)) == 0) {
    b.held = true;
  }
  if (e == 0 && b.several && r.nestdepth == 0) {
    if (top.nofolder) {
      r.nofolder = true;
      return 0;
    }
    const std::string& name = b.sub;
    b.names.insert(name);
    r.outdir = top.outdir.empty() ? name : top.outdir + "/" + name;
    e = fsholdsub(top, name.c_str(), !r.test, &b.submade, r);
    if (r.test && e == ENOENT) {
      r.nofolder = true;
      e = 0;
    }
  }
  if (e == 0) return 0;
  fprintf(r.err, "porlanx: cannot use folder %s: %s\n", r.outdir.empty() ? "." : r.outdir.c_str(),
          strerror(e));
  r.fatal = 1;
  return 1;
}

// Reads n bytes of the nested transmission held in memory (ctx) at at.
long readheld(void* ctx, unsigned char* buf, size_t n, long long at) {
  const std::string& data = *static_cast<const std::string*>(ctx);
  if (at >= static_cast<long long>(data.size())) return 0;
  size_t k = std::min(n, data.size() - static_cast<size_t>(at));
  memcpy(buf, data.data() + at, k);
  return static_cast<long>(k);
}

// Opens a nested run's input, named (FNin) by its path relative to the
// output folder: the file the run above wrote, or under --test the bytes
// it would have written. 0, or 1 with r.fatal set and the error printed.
int opennested(Run& r, const char* name) {
  if (strlen(name) > fnsize - 1) {
    fputs("Fatal error; input file name longer than 259 characters\n", r.out);
    r.fatal = 1;
    return 1;
  }
  if (extrun(r) != 0) return 1;
  memset(r.FNin, 0, sizeof r.FNin);
  strcpy(r.FNin, name);
  if (r.nestdata) {
    r.readin = readheld;
    r.readctx = const_cast<std::string*>(r.nestdata);
    r.insize = static_cast<long long>(r.nestdata->size());
    return 0;
  }
  r.fin = fsopeninput(r.nestpath.c_str());
  if (r.fin) return 0;
  fprintf(r.out, "Error opening input file %s: %s\n", r.FNin, strerror(errno != 0 ? errno : EIO));
  r.fatal = 1;
  return 1;
}

// One input's run in r: opened, its folder held, the map file applied, read.
int inputrun(Run& r, Batch& b, const char* name) {
  if (name && strcmp(name, "-") == 0 && r.nestdepth == 0) r.ahead = &b.ahead;
  if ((r.nestdepth > 0 ? opennested(r, name) : openrun(r, name, b.several || r.scan)) != 0)
    return endrun(r, 1);
  if (folderrun(r, b) != 0) return endrun(r, 1);
  if (maprun(r) != 0) return endrun(r, 1);
  return readxmi(r);
}

// One line of the scratch report, and how the scan reads it.
struct Line {
  std::string text;          // without its line end
  bool data = false;         // the input's own text
  bool row = false;          // a row whose check is no success
};

// Native mode, once the input's lines are shown, when damaged (its report
// has a line that tells of damage): one line on standard error naming the
// members without a whole file, at most ten.
void damagedline(Run& r, const char* input, bool damaged) {
  if (!damaged) return;
  fflush(r.console ? r.console : r.out);
  fprintf(r.err, "porlanx: %s: the transmission is damaged; ", input);
  // The names are the transmission's own text, shown as the listing shows them.
  const long long n = r.lostcount;
  if (n == 0) fputs("every member that could be read was written whole", r.err);
  for (size_t i = 0; i < r.lostnames.size(); i++) {
    fputs(i == 0 ? "not written whole: " : ", ", r.err);
    puttranstext(r, r.err, r.lostnames[i].c_str());
  }
  if (n > 10) fprintf(r.err, " and %lld more", n - 10);
  fputs(". Transfer it again in binary, or ask the sender for a new copy.\n", r.err);
  fflush(r.err);
}

// The lines of the scratch report f, each with the span it begins in.
std::vector<Line> reportlines(Run& r, FILE* f) {
  std::string text;
  fflush(f);
  rewind(f);
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::vector<Line> lines;
  size_t span = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    Line l;
    l.text = text.substr(at, end - at);
    while (span < r.spans.size() && r.spans[span].end <= static_cast<long long>(at)) span++;
    if (span < r.spans.size() && r.spans[span].begin <= static_cast<long long>(at)) {
      l.data = !r.spans[span].send;
      l.row = r.spans[span].send;
    }
    lines.push_back(std::move(l));
    at = end + 1;
  }
  return lines;
}

// The report's own warning and error lines (neither the input's text nor
// a row), in the order printed; with programs set, the lines of the
// program's name ("porlanx: ...") count as errors too.
void problems(const std::vector<Line>& lines, std::vector<std::string>& warnings,
              std::vector<std::string>& errors, bool programs) {
  for (const Line& l : lines) {
    if (l.data || l.row) continue;
    if (warningline(l.text)) warnings.push_back(l.text);
    if (errorline(l.text) || (programs && begins(l.text, "porlanx: "))) errors.push_back(l.text);
  }
}

int nestruns(Run& r, Batch& b, int status);

// Shows what the run r on input (as typed) printed into the scratch report
// f, as the modes say, and lets the scratch go; then, under -r, unpacks
// the files it wrote that hold transmissions, and last writes its document
// (with theirs inside). Returns the status, the highest of the runs'.
int present(Run& r, Batch& b, const char* input, int status, FILE* f) {
  // (Native mode's relayed report is read as it is shown.)
  std::vector<Line> lines;
  if (!r.relay) lines = reportlines(r, f);
  const bool docout = r.json && r.jsonfile.empty();  // the document in place of the report
  std::vector<std::string> warnings, errors;
  if (r.json) problems(lines, warnings, errors, false);
  if (r.json && !docout && !r.quiet) {
    // The report as it is, beside the document.
    rewind(f);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) fwrite(buf, 1, n, r.console);
  }
  if (r.dataerrno != 0) {
    // What failed is standard output, not the transmission.
    fprintf(r.err, "porlanx: error writing standard output: %s\n", strerror(r.dataerrno));
  } else if (r.relay) {
    relaylines(r, true);
  } else if ((r.quiet || r.tostdout) && !docout) {
    // A run that fails without its end-of-run report sends every line it
    // printed (one that stopped after its listing under -write has not
    // failed).
    const bool all = !r.reported && !r.listonly;
    for (const Line& l : lines) {
      bool send = all ? !l.text.empty() : l.row || (!l.data && quietline(l.text));
      if (send) fprintf(r.err, "porlanx: %s: %s\n", input, l.text.c_str());
    }
    fflush(r.err);
  }
  // After the report (or the fatal line), under --quiet and -O too.
  if (r.native && r.dataerrno == 0) {
    bool damaged = r.relaydamaged;
    for (const Line& l : lines) damaged = damaged || (!l.data && !l.row && damageline(r, l.text));
    damagedline(r, input, damaged);
  }
  fclose(f);
  if (r.snap) fclose(r.snap);
  r.snap = nullptr;
  r.out = r.console;
  r.console = nullptr;
  r.scan = false;
  r.relay = false;
  r.spans.clear();
  status = outcheck(r, status, false);
  int all = nestruns(r, b, status);
  if (r.nestdoc) {
    *r.nestdoc = docof(r, input, status, warnings, errors);
  } else if (r.json && (docout || b.doc)) {
    writedoc(docout ? r.out : b.doc, r, input, status, warnings, errors);
    all = std::max(all, outcheck(r, status, false));
  }
  r.facts = nullptr;
  return all;
}

// One input's run in r, whose options are set, and its report shown; bad
// set: the run only shows that option error (of PORLANX_OPTIONS when env is
// set). Returns its status (under -r the highest of its nested runs' too).
int runinput(Run& r, Batch& b, const char* name, const char* bad, bool env) {
  const char* input = name ? name : "OS390.XMI";
  FILE* scratch = nullptr;
  std::unique_ptr<char[]> scratchbuf;  // its buffer, as large as the report's own
  // In native mode the report too goes through the scratch, which is
  // relayed as it goes.
  const bool relay = r.native && !r.quiet && !r.json && !r.tostdout;
  if (r.quiet || r.json || r.tostdout || relay) {
    scratch = fsscratch();
    if (!scratch) {
      fprintf(r.err, "porlanx: cannot make a scratch file: %s\n", strerror(errno != 0 ? errno : EIO));
      return 1;
    }
    // A listing of many thousand rows goes into it in a few large writes;
    // positioned again, the stream knows its offset once more (a new
    // buffer forgets it), so that a span's ftell asks no system call.
    scratchbuf.reset(new char[sizeof r.outstreambuf]);
    fsreportbuffer(scratch, scratchbuf.get(), sizeof r.outstreambuf);
    fseek(scratch, 0, SEEK_SET);
    r.console = r.out;
    r.out = scratch;
    // Dumps are shown only in the report that --json=FILE shows as always
    // (and in native mode's).
    r.snap = relay || (r.json && !r.jsonfile.empty() && !r.quiet) ? nullptr : fsnullstream();
    r.scan = true;
    r.relay = relay;
    r.relayed = 0;
    r.relaydamaged = false;
    r.typed = input;
  }
  Facts facts;
  if (r.json) r.facts = &facts;
  int status;
  if (bad) {
    optionerror(r, bad, env);
    status = endrun(r, 1);
  } else {
    status = inputrun(r, b, name);
  }
  return scratch ? present(r, b, input, status, scratch) : nestruns(r, b, status);
}

// The folder a nested file of the name is unpacked into: the name without
// its last extension, or when that is taken (by anything on disk, or by a
// folder this command chose) the name with ".d", then ".d-2", ...; prefix
// is the path of the file's folder (with its "/"), "" the current one.
// Names are told apart without regard to case where the folder finds them
// so.
std::string nestfolder(Batch& b, const std::string& prefix, const std::string& file) {
  const size_t dot = file.rfind('.');
  const std::string stem = dot != std::string::npos && dot > 0 ? file.substr(0, dot) : file;
  // The folder finds the file under its name with each letter's case
  // turned.
  std::string turned = file;
  bool letters = false;
  for (char& c : turned) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32), letters = true;
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32), letters = true;
  }
  const bool fold = letters && fsexists((prefix + turned).c_str());
  auto keyof = [&](const std::string& path) {
    if (!fold) return path;
    std::string k = path;
    for (char& c : k)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return k;
  };
  std::string name = stem;
  for (int k = 1; fsexists((prefix + name).c_str()) || b.nestfolders.count(keyof(prefix + name)); k++)
    name = stem + (k == 1 ? ".d" : ".d-" + std::to_string(k));
  b.nestfolders.insert(keyof(prefix + name));
  return name;
}

// -r: unpacks each file of the run r (whose report is shown) that holds a
// transmission, in the order of their rows, each by a run of its own with
// the command's options (but its folder and --member) into a folder beside
// it, made for it and removed again when it stays empty; its report
// follows, headed by its path relative to the output folder, and its
// document goes into its member's facts. Returns the highest status.
int nestruns(Run& r, Batch& b, int status) {
  std::vector<Nestfile> nested = std::move(r.nested);
  r.nested.clear();
  const Run& top = *b.top;
  const std::string base = top.outdir.empty() ? "" : top.outdir + "/";
  for (const Nestfile& n : nested) {
    if (r.dataerrno != 0) break;  // standard output takes nothing more
    const std::string rel = r.nestrel + n.file;
    const std::string folder = r.nestrel + nestfolder(b, base + r.nestrel, n.file);
    if (!r.quiet && !(r.json && r.jsonfile.empty()))
      fprintf(r.out, "\n==> %s <==\n", rel.c_str());
    std::unique_ptr<Run> s(new Run);  // its buffers are not cleared: each is written first
    copyoptions(*s, *b.opts);
    s->pend = r.pend;  // the interrupt's state: the command's one
    s->inputids = r.inputids;
    s->outerrno = r.outerrno;
    s->outreported = r.outreported;
    s->patterns.clear();  // --member chose the outer input's members only
    selectindex(*s);
    if (!b.haltgiven) s->opthalt = '-';
    s->inisdata = r.inisdata;
    ctldefaults(*s);
    s->nestdepth = r.nestdepth + 1;
    s->nestrel = folder + "/";
    s->outdir = base + folder;
    s->nestpath = base + rel;
    if (r.test) s->nestdata = &n.data;
    Fileid id;
    if (!r.test && fsfileidof(s->nestpath.c_str(), &id)) s->inputids.insert(id);
    Memberfacts* m = factsat(r, n.factfile, n.factmember);
    std::string doc;
    if (s->json) s->nestdoc = &doc;  // inside the document of the run above
    const bool there = fsexists(s->outdir.c_str());
    int st = runinput(*s, b, rel.c_str(), nullptr, false);
    if (!there && !r.test) {
      std::unique_ptr<Run> none(new Run);  // no folder held: the path from here
      fsremovesub(*none, s->outdir.c_str());  // when it is still empty
    }
    if (m && s->json) {
      m->unpacked = true;
      m->doc = std::move(doc);
    }
    r.outreported = r.outreported || s->outreported;
    if (r.outerrno == 0) r.outerrno = s->outerrno;
    if (r.dataerrno == 0) r.dataerrno = s->dataerrno;
    status = std::max(status, st);
  }
  return status;
}

// The inputs of the command: those named, else OS390.XMI.
std::vector<const char*> inputsof(const Run& r, const Command& c) {
  return c.inputs.empty() ? std::vector<const char*>{r.FNin} : c.inputs;
}

// Notes the identities of the command's inputs that exist, each as the
// run that reads it opens it (with its ".XMI" and ".xmi" retries, the first
// that is there; "-" standard input): no member file of the command takes
// the place of one of them.
void inputids(Run& r, const Command& c) {
  for (const char* name : inputsof(r, c)) {
    Fileid id;
    if (strcmp(name, "-") == 0) {
      if (r.in && fsfileid(fileno(r.in), &id)) r.inputids.insert(id);
      continue;
    }
    const size_t len = strlen(name);
    const int tries = len + 4 > fnsize - 1 ? 1 : 3;
    for (int i = 0; i < tries; i++) {
      std::string tried = std::string(name) + (i == 0 ? "" : i == 1 ? ".XMI" : ".xmi");
      if (!fsfileidof(tried.c_str(), &id)) continue;
      r.inputids.insert(id);
      break;
    }
  }
}

// True when the --json file is one of the command's inputs: the same path,
// or the same file.
bool docisinput(const Run& r, const Command& c) {
  for (const char* name : inputsof(r, c))
    if (r.jsonfile == name) return true;
  Fileid id;
  return fsfileidof(r.jsonfile.c_str(), &id) && r.inputids.count(id);
}

}  // namespace

void relayreport(Run& r) {
  relaylines(r, false);
}

int librun(Run& r, std::vector<std::string>& warnings, std::vector<std::string>& errors,
           std::string* report) {
  FILE* scratch = fsscratch();
  if (!scratch) {
    errors.push_back(std::string("porlanx: cannot make a scratch file: ") +
                     strerror(errno != 0 ? errno : EIO));
    return 1;
  }
  r.out = r.err = scratch;
  r.snap = fsnullstream();
  r.scan = true;
  r.opthalt = '-';
  Batch b;
  b.top = &r;
  int status;
  if (extrun(r) != 0 || (!r.nofolder && folderrun(r, b) != 0) || maprun(r) != 0)
    status = endrun(r, 1);
  else
    status = readxmi(r);
  flushout(r);
  std::vector<Line> lines = reportlines(r, scratch);
  problems(lines, warnings, errors, true);
  if (report) {
    report->clear();
    for (const Line& l : lines) {
      *report += l.text;
      *report += '\n';
    }
  }
  fclose(scratch);
  if (r.snap) fclose(r.snap);
  r.snap = nullptr;
  r.out = r.err = nullptr;
  r.scan = false;
  r.spans.clear();
  return status;
}

int mainrun(Run& r, int argc, char** argv) {
  r.startsec = static_cast<long long>(time(nullptr));
  ctldefaults(r);
  Command c;
  std::vector<std::string> words;
  std::vector<char*> args = withenvoptions(r, argc, argv, words, c);
  parseargs(r, static_cast<int>(args.size()), args.data(), c);
  Batch b;
  b.top = &r;
  b.several = c.inputs.size() > 1;
  b.haltgiven = c.haltgiven;
  // No prompt in these modes, nor by default for several inputs.
  if (r.quiet || r.json || r.tostdout || (b.several && !c.haltgiven)) r.opthalt = '-';
  const char* first = c.inputs.empty() ? nullptr : c.inputs[0];
  if (!c.bad && helpwanted(r)) {
    if (r.helpnow) r.opthalt = '-';
    printhelp(r);
    r.fatal = 1;
    return endrun(r, 1);
  }
  if (!c.bad && c.folder) {
    fprintf(r.err, "Option error: %s is a folder; to write the files into it: -C %s\n", c.folder,
            c.folder);
    return 1;
  }
  inputids(r, c);
  // --json=FILE: the document is written beside FILE and takes its place
  // once the last input is done; FILE may be no input, and its folder must
  // take the file (else an option error, before anything is read).
  std::string docbad;
  if (r.json && !r.jsonfile.empty()) {
    if (docisinput(r, c)) {
      docbad = "--json=" + r.jsonfile + " is an input";
    } else if (!(b.doc = fsdocbegin(r, r.jsonfile.c_str(), &b.doctmp, &r.docid, &r.docdir, &r.docfold))) {
      docbad = "--json=" + r.jsonfile + " cannot be written: " + strerror(errno != 0 ? errno : EIO);
    } else {
      r.docset = true;
      r.docbase = fsbasename(r.jsonfile.c_str());
    }
  }
  const char* bad = c.bad ? c.bad : docbad.empty() ? nullptr : docbad.c_str();
  // Under -O a standard output that was not open takes no data: the error
  // of a full device, before the input is read.
  if (!bad && r.tostdout && r.stdoutnone) {
    fprintf(r.err, "porlanx: error writing standard output: %s\n", strerror(EBADF));
    return 1;
  }
  // -r: the options as the nested runs take them, before a run uses any.
  if (r.recursive) {
    b.opts.reset(new Run);
    copyoptions(*b.opts, r);
  }
  int status = 0;
  if (bad || !b.several) {
    status = runinput(r, b, first, bad, c.bad && c.badenv);
  } else {
    const bool headers = !r.quiet && !(r.json && r.jsonfile.empty()) && !r.tostdout;
    for (size_t i = 0; i < c.inputs.size(); i++) {
      const char* name = c.inputs[i];
      if (headers) {
        fprintf(r.out, "%s==> %s <==\n", i > 0 ? "\n" : "", name);
      }
      // Its folder's name; two inputs of one name: -2, -3, ... for the later.
      const std::string base = foldername(name);
      std::string sub = base;
      for (int k = 2; b.names.count(sub); k++) sub = base + "-" + std::to_string(k);
      std::unique_ptr<Run> s(new Run);  // its buffers are not cleared: each is written first
      copyoptions(*s, r);
      s->pend = r.pend;  // the interrupt's state: the command's one
      // A prompt would take its answer from a "-" input's transmission.
      s->inisdata = std::find(c.inputs.begin(), c.inputs.end(), std::string("-")) != c.inputs.end();
      ctldefaults(*s);
      b.sub = sub;
      b.submade = false;
      s->nestrel = sub + "/";
      int st = runinput(*s, b, name, nullptr, false);
      if (b.submade) fsremovesub(r, sub.c_str());  // when it is still empty
      r.outreported = r.outreported || s->outreported;
      if (r.outerrno == 0) r.outerrno = s->outerrno;
      if (st > status) status = st;
      if (s->dataerrno != 0) break;  // standard output takes nothing more
    }
    fsreleasedir(r);
  }
  if (b.doc) {
    if (int e = fsdocdone(r, b.doc, b.doctmp, r.jsonfile.c_str())) {
      fprintf(r.err, "porlanx: cannot write %s: %s\n", r.jsonfile.c_str(), strerror(e));
      if (status == 0) status = 1;
    }
  }
  return status;
}
