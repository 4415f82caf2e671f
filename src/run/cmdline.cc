// The option table and the command line: options anywhere on it (with
// --help and --version), the inputs and the output extension; opening an
// input with its ".XMI" and ".xmi" retries, and the map file.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "diag/diag.h"
#include "extract/extract.h"
#include "help/help.h"
#include "run/run.h"
#include "translate/translate.h"

namespace {

struct Option {
  const char* keyword;
  char Run::*flag;
};

// Keywords are matched exactly and case-sensitively.
constexpr Option options[] = {
    {"tran", &Run::opttran},         {"seq", &Run::optseq},
    {"rdw", &Run::optrdw},           {"about", &Run::optabout},
    {"help", &Run::opthelp},         {"syntax", &Run::optsyntax},
    {"dirhex", &Run::optdirhex},     {"helptran", &Run::opthelptran},
    {"helprdw", &Run::opthelprdw},   {"helpseq", &Run::opthelpseq},
    {"helpbug", &Run::opthelpbug},   {"list", &Run::optlist},
    {"dumpdir", &Run::optdumpdir},   {"getseg", &Run::optgetseg},
    {"snapseg", &Run::optsnapseg},   {"getblock", &Run::optgetblock},
    {"snapblock", &Run::optsnapblock}, {"snaphalt", &Run::optsnaphalt},
    {"block1", &Run::optblock1},     {"block2", &Run::optblock2},
    {"trim", &Run::opttrimblank},    {"dir", &Run::optdir},
    {"xmisum", &Run::optxmisum},     {"dsattr", &Run::optdsattr},
    {"halt", &Run::opthalt},         {"write", &Run::optwrite},
    {"map", &Run::optmap},
};

// The long options (and the few short ones beside them). Help and version
// show their screens without prompts and end with status 0.
enum Longkind {
  lhelp, lversion, lraw, lkeep, ldirectory, lmember, lext, lquiet, ljson, ltest, ltostdout,
  llf, lutf8, lcodepage, lupper, ltouch, lclassic, lnative,
  lcrlf, llatin1,
  lskipold, ltext, lrecursive
};

struct Longoption {
  const char* arg;
  Longkind kind;
};

constexpr Longoption longoptions[] = {
    {"--help", lhelp},   {"-h", lhelp},          {"-?", lhelp},           {"--version", lversion},
    {"--raw", lraw},     {"-k", lkeep},          {"--keep", lkeep},       {"-C", ldirectory},
    {"--directory", ldirectory}, {"--member", lmember}, {"--ext", lext},
    {"-q", lquiet},      {"--quiet", lquiet},    {"--json", ljson},       {"-t", ltest},
    {"--test", ltest},   {"-O", ltostdout},      {"--to-stdout", ltostdout},
    {"--lf", llf},       {"--utf8", lutf8},      {"--codepage", lcodepage},
    {"--upper", lupper}, {"-m", ltouch},         {"--touch", ltouch},
    {"--classic", lclassic}, {"--native", lnative},
    {"--crlf", lcrlf},   {"--latin1", llatin1},
    {"-n", lskipold},    {"--skip-old-files", lskipold}, {"--text", ltext},
    {"-r", lrecursive},  {"--recursive", lrecursive},
};

// The code page a --codepage value names (decimal digits, "037" as 37), or
// 0 when it names none built in.
int codepageof(const char* value) {
  long n = 0;
  for (const char* p = value; *p; p++) {
    if (*p < '0' || *p > '9' || n > 99999) return 0;
    n = n * 10 + (*p - '0');
  }
  return codepagetable(static_cast<int>(n), nullptr) ? static_cast<int>(n) : 0;
}

// Takes argv[*i] when it is a long option (and its value: the next
// argument, the text after "=", or for -C the text after it): 1; 0 when it
// is none; -1 when its value is missing, or it cannot go with an option
// given before it.
int parselong(Run& r, int argc, char** argv, int* i) {
  const char* arg = argv[*i];
  if (fshelparg(arg)) arg = "--help";
  for (const Longoption& o : longoptions) {
    size_t n = strlen(o.arg);
    bool valued = o.kind == ldirectory || o.kind == lmember || o.kind == lext || o.kind == lcodepage;
    const char* value = nullptr;
    if (strcmp(arg, o.arg) == 0) {
      if (valued) {
        if (*i + 1 >= argc) return -1;
        value = argv[++*i];
      }
    } else if ((valued || o.kind == ljson) && n > 2 && strncmp(arg, o.arg, n) == 0 && arg[n] == '=') {
      value = arg + n + 1;
    } else if (o.kind == ldirectory && n == 2 && strncmp(arg, o.arg, n) == 0) {
      value = arg + n;  // -CDIR
    } else {
      continue;
    }
    if (value && !*value && o.kind != lext) return -1;  // an empty extension is one
    switch (o.kind) {
      case lhelp:
        r.opthelp = '+';
        r.helpnow = true;
        r.helplong = true;
        break;
      case lversion:
        r.optabout = '+';
        r.helpnow = true;
        r.version = true;
        break;
      case lraw: r.raw = true; break;
      case lkeep: r.keep = true; break;
      case ldirectory: r.outdir = value; break;
      case lmember:
        r.patterns.emplace_back(value);
        break;
      case lext:
        r.extset = true;
        r.ext = value;
        break;
      case lquiet: r.quiet = true; break;
      case ljson:
        if (r.tostdout) return -1;
        r.json = true;
        r.jsonfile = value ? value : "";
        break;
      case ltest:
        if (r.tostdout) return -1;
        r.test = true;
        break;
      case ltostdout:
        if (r.json || r.test || r.recursive) return -1;
        r.tostdout = true;
        break;
      case llf: r.cmdeol = 'l'; break;
      case lutf8: r.cmdcharset = 'u'; break;
      case lcodepage:
        r.codepage = codepageof(value);
        if (r.codepage == 0) return -1;
        break;
      case lupper: r.upper = true; break;
      case ltouch: r.touch = true; break;
      case lclassic: r.native = false; break;
      case lnative: r.native = true; break;
      case lcrlf: r.cmdeol = 'c'; break;
      case llatin1: r.cmdcharset = 'l'; break;
      case lskipold: r.skipold = true; break;
      case ltext: r.text = true; break;
      case lrecursive:
        // The nested files are the ones written: standard output holds none.
        if (r.tostdout) return -1;
        r.recursive = true;
        break;
    }
    return 1;
  }
  return 0;
}

// Opens the input name: as given, then with ".XMI" appended, then with
// ".xmi" (downloads are often saved in lower case); the retries only while
// the name still fits in FNin. FNin is left naming the file that opened.
// When none did, it names the first of the names tried that exists (a
// folder, a file that cannot be read), or when none exists the ".XMI" name
// (the name as given when that would not fit). 0 when one opened, else the
// reason the name FNin is left with could not be opened (when none exists,
// that of the last name tried).
int openinput(Run& r, const char* name) {
  static const char* const tails[] = {"", ".XMI", ".xmi"};
  const size_t len = strlen(name);
  const int tries = len + 4 > fnsize - 1 ? 1 : 3;
  auto tryname = [&](int i) {
    memset(r.FNin, 0, sizeof r.FNin);
    strcpy(r.FNin, name);
    strcpy(r.FNin + len, tails[i]);
  };
  int e = 0, there = -1, thereerr = 0;
  for (int i = 0; i < tries; i++) {
    tryname(i);
    r.fin = fsopeninput(r.FNin);
    if (r.fin) return 0;
    e = errno;
    if (there < 0 && fsexists(r.FNin)) {
      there = i;
      thereerr = e;
    }
  }
  tryname(there >= 0 ? there : tries == 1 ? 0 : 1);
  return there >= 0 ? thereerr : e;
}

}  // namespace

void moderesolve(Run& r, bool haltgiven) {
  // The mode's defaults, which the options given change, wherever they
  // stand: LF and UTF-8 in native mode (CR LF where the platform's text
  // ends its lines so), CR LF and single bytes in classic.
  r.lf = r.cmdeol ? r.cmdeol == 'l' : r.native && fslfnative();
  r.utf8 = r.cmdcharset ? r.cmdcharset == 'u' : r.native;
  r.utf8names = r.native && r.utf8 && fsutf8names();
  if (r.native && !haltgiven) r.opthalt = '-';
}

bool helpwanted(const Run& r) {
  return r.opthelp == '+' || r.optsyntax == '+' || r.optabout == '+' || r.opthelptran == '+' ||
         r.opthelprdw == '+' || r.opthelpseq == '+' || r.opthelpbug == '+';
}

int parseopt(const char* arg, const char* keyword, char* flag) {
  if (strlen(arg) != strlen(keyword) + 1 || strcmp(arg + 1, keyword) != 0) return 0;
  *flag = arg[0];
  return 1;
}

std::vector<char*> withenvoptions(const Run& r, int argc, char** argv, std::vector<std::string>& words,
                                  Command& c) {
  words.clear();
  const std::string& e = r.envoptions;
  for (size_t i = 0; i < e.size();) {
    if (e[i] == ' ' || e[i] == '\t') {
      i++;
      continue;
    }
    size_t j = i;
    while (j < e.size() && e[j] != ' ' && e[j] != '\t') j++;
    words.push_back(e.substr(i, j - i));
    i = j;
  }
  std::vector<char*> args;
  args.push_back(argc > 0 ? argv[0] : const_cast<char*>("porlanx"));
  for (std::string& w : words) args.push_back(w.data());
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
  c.envwords = static_cast<int>(words.size());
  return args;
}

int parseargs(Run& r, int argc, char** argv, Command& c) {
  constexpr int n = sizeof options / sizeof options[0];
  char kept[n] = {};  // the flags as they were before the argument in error
  bool keptnow = false, keptlong = false;
  std::vector<const char*> operands;
  bool dash2 = false;  // the second operand is a lone "-" given before "--"
  bool ended = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    // The words of PORLANX_OPTIONS are options alone, each with its value.
    const bool env = i <= c.envwords;
    if (env && (strcmp(arg, "--") == 0 || strcmp(arg, "-") == 0 ||
                (arg[0] != '+' && arg[0] != '-' && !fshelparg(arg)))) {
      if (!c.bad) {
        c.bad = arg;
        c.badenv = true;
      }
      continue;
    }
    if (!ended && strcmp(arg, "--") == 0) {
      ended = true;
      continue;
    }
    if (ended || strcmp(arg, "-") == 0 || (arg[0] != '+' && arg[0] != '-' && !fshelparg(arg))) {
      if (operands.size() == 1) dash2 = !ended && strcmp(arg, "-") == 0;
      operands.push_back(arg);
      continue;
    }
    if (!c.bad)
      for (int k = 0; k < n; k++) kept[k] = r.*options[k].flag;
    keptnow = c.bad ? keptnow : r.helpnow;
    keptlong = c.bad ? keptlong : r.helplong;
    int sum = parselong(r, env ? c.envwords + 1 : argc, argv, &i);
    if (sum == 0)
      for (const Option& o : options) {
        int k = parseopt(arg, o.keyword, &(r.*o.flag));
        if (k && o.flag == &Run::opthalt && !c.bad) c.haltgiven = true;  // after an error: no effect
        sum += k;
      }
    if (sum <= 0 && !c.bad) {
      c.bad = arg;
      c.badenv = env;
    }
  }
  if (c.bad) {
    // The options after it take no effect but for the modes that show it.
    for (int k = 0; k < n; k++) r.*options[k].flag = kept[k];
    r.helpnow = keptnow;
    r.helplong = keptlong;
  }
  r.cmdseq = r.optseq;
  moderesolve(r, c.haltgiven);
  selectindex(r);
  // Two operands: the second is the extension, unless it names a file to
  // read; in native mode a folder there is no extension but a slip for -C.
  if (r.native && operands.size() == 2 && !r.extset && !dash2 && fsisdir(operands[1]))
    c.folder = operands[1];
  if (operands.size() == 2 && !r.extset && !dash2 && !fsisfile(operands[1])) {
    r.extset = true;
    r.ext = operands[1];
    operands.pop_back();
  }
  c.inputs = operands;
  return c.bad ? 1 : 0;
}

void optionerror(Run& r, const char* arg, bool env) {
  fputs("Option error: ", r.out);
  fputs(arg, r.out);
  if (env) fputs(" (in PORLANX_OPTIONS)", r.out);
  fputc('\n', r.out);
  r.helpnow = r.helplong = false;  // the help of an option error is the one it always was
  printhelp(r);
  r.fatal = 1;
}

void copyoptions(Run& to, const Run& from) {
  for (const Option& o : options) to.*o.flag = from.*o.flag;
  to.raw = from.raw;
  to.keep = from.keep;
  to.skipold = from.skipold;
  to.text = from.text;
  to.recursive = from.recursive;
  to.lf = from.lf;
  to.utf8 = from.utf8;
  to.codepage = from.codepage;
  to.upper = from.upper;
  to.touch = from.touch;
  to.native = from.native;
  to.cmdeol = from.cmdeol;
  to.cmdcharset = from.cmdcharset;
  to.utf8names = from.utf8names;
  to.outdir = from.outdir;
  to.patterns = from.patterns;
  selectindex(to);
  to.cmdseq = from.cmdseq;
  memcpy(to.outext, from.outext, sizeof to.outext);
  to.extset = from.extset;
  to.ext = from.ext;
  to.quiet = from.quiet;
  to.json = from.json;
  to.jsonfile = from.jsonfile;
  to.test = from.test;
  to.tostdout = from.tostdout;
  to.stdoutnone = from.stdoutnone;
  to.inputids = from.inputids;
  to.docset = from.docset;
  to.docbase = from.docbase;
  to.docdir = from.docdir;
  to.docfold = from.docfold;
  to.docid = from.docid;
  to.out = from.out;
  to.err = from.err;
  to.in = from.in;
  to.startsec = from.startsec;
  to.outerrno = from.outerrno;
  to.outreported = from.outreported;
  to.showsnapaddr = from.showsnapaddr;
  to.snapcr = from.snapcr;
  to.snapshorthdr = from.snapshorthdr;
  to.snapassumeascii = from.snapassumeascii;
  to.ctlsnap = from.ctlsnap;
  to.getsegstats = from.getsegstats;
  to.prtoutrec = from.prtoutrec;
  to.dbugshowopen = from.dbugshowopen;
  to.dbugshowclose = from.dbugshowclose;
  to.dbugnolink = from.dbugnolink;
  to.dbugplain = from.dbugplain;
}

int extrun(Run& r) {
  if (!r.extset) return 0;
  if (r.ext.size() > extsize - 1) {
    fputs("Fatal error; output extension longer than 39 characters\n", r.out);
    r.fatal = 1;
    return 1;
  }
  memset(r.outext, 0, sizeof r.outext);
  strcpy(r.outext, r.ext.c_str());
  return 0;
}

int openrun(Run& r, const char* name, bool brief) {
  if (name && strlen(name) > fnsize - 1) {
    fputs("Fatal error; input file name longer than 259 characters\n", r.out);
    r.fatal = 1;
    return 1;
  }
  if (extrun(r) != 0) return 1;

  int openerr = 0;
  if (name && strcmp(name, "-") == 0) {
    // Standard input, named "-" in the report.
    strcpy(r.FNin, name);
    r.fin = fsbinaryin(r.in);
    r.finconsole = true;
  } else if (name) {
    openerr = openinput(r, name);
  } else {
    r.fin = fsopeninput(r.FNin);
    if (!r.fin) openerr = errno;
  }
  if (!r.fin) {
    fprintf(r.out, "Error opening input file %s: %s\n", r.FNin,
            strerror(openerr != 0 ? openerr : EIO));
    r.fatal = 1;
    if (brief) return 1;
    fputs("Execution will terminate following display of help.\n", r.out);
    if (!name) fputs("Usage: porlanx [options] FILE [EXT]; porlanx --help lists the options\n", r.out);
    halt(r, "Press enter to continue");
    r.optsyntax = '+';
    printhelp(r);
    return 1;
  }

  // Standard input, and a file that cannot seek, are read as streams, never
  // ahead on a thread of their own.
  r.instream = r.finconsole || fsinputrest(r.fin) < 0;
  if (r.instream) r.rdtried = true;
  // Read from standard input itself, the transmission would answer the
  // prompts (so it would when another input of the command is "-").
  r.inisdata = r.inisdata || fssamefile(r.fin, r.in);
  return 0;
}

int maprun(Run& r) {
  std::array<unsigned char, 256> page;
  if (r.codepage != 0 && codepagetable(r.codepage, &page)) r.trantab = page;
  tranmap(r);
  // The euro sign of a code page that has one, unless the map file gave its
  // code a byte of its own: in the member files, under --utf8, U+20AC. The
  // records go through a table of their own, whose byte for it is one of
  // ISO 8859-1's controls that no other code gives.
  const int euro = r.utf8 && r.codepage != 0 ? codepageeuro(r.codepage) : -1;
  if (euro >= 0 && r.trantab[euro] == page[euro]) {
    bool given[256] = {};
    for (unsigned char c : r.trantab) given[c] = true;
    for (int b = 0x80; b < 0xA0 && r.euro < 0; b++)
      if (!given[b]) r.euro = b;
    if (r.euro >= 0) {
      r.datatab = r.trantab;
      r.datatab[euro] = static_cast<unsigned char>(r.euro);
    }
  }
  if (r.optmap == '+') {
    r.snapassumeascii = 1;
    r.snapshorthdr = 1;
    snaplong(r, r.trantab.data(), 256, "EBCDIC to ASCII translation");
  }
  if (r.fatal) {
    fputs("Execution terminated\n", r.out);
    return 1;
  }
  return 0;
}

const char* optkeyword(int i) {
  constexpr int n = sizeof options / sizeof options[0];
  return i >= 0 && i < n ? options[i].keyword : nullptr;
}

char optvalue(const Run& r, int i) {
  return optkeyword(i) ? r.*options[i].flag : '\0';
}
