// The option table and the command line: options (with --help and --version),
// the input file with its ".XMI" and ".xmi" retries, the output extension and
// the map file.
#include <cerrno>
#include <cstring>

#include "common/common.h"
#include "diag/diag.h"
#include "extract/extract.h"
#include "help/help.h"
#include "run/run.h"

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

// The long options (and the few short ones beside them), given before the
// input name. Help and version show their screens without prompts and end
// with status 0.
enum Longkind { lhelp, lversion, lraw, lkeep, ldirectory, lmember };

struct Longoption {
  const char* arg;
  Longkind kind;
};

constexpr Longoption longoptions[] = {
    {"--help", lhelp},   {"-h", lhelp},          {"-?", lhelp},           {"--version", lversion},
    {"--raw", lraw},     {"-k", lkeep},          {"--keep", lkeep},       {"-C", ldirectory},
    {"--directory", ldirectory}, {"--member", lmember},
};

// Takes argv[*i] when it is a long option (and its value, the next
// argument or the text after "="): 1; 0 when it is none; -1 when its value
// is missing.
int parselong(Run& r, int argc, char** argv, int* i) {
  const char* arg = argv[*i];
  if (fshelparg(arg)) arg = "--help";
  for (const Longoption& o : longoptions) {
    size_t n = strlen(o.arg);
    bool valued = o.kind == ldirectory || o.kind == lmember;
    const char* value = nullptr;
    if (strcmp(arg, o.arg) == 0) {
      if (valued) {
        if (*i + 1 >= argc) return -1;
        value = argv[++*i];
      }
    } else if (valued && n > 2 && strncmp(arg, o.arg, n) == 0 && arg[n] == '=') {
      value = arg + n + 1;
    } else {
      continue;
    }
    if (valued && !*value) return -1;
    switch (o.kind) {
      case lhelp:
        r.opthelp = '+';
        r.helpnow = true;
        r.helplong = true;
        break;
      case lversion:
        r.optabout = '+';
        r.helpnow = true;
        break;
      case lraw: r.raw = true; break;
      case lkeep: r.keep = true; break;
      case ldirectory: r.outdir = value; break;
      case lmember:
        r.patterns.emplace_back(value);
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

bool helpwanted(const Run& r) {
  return r.opthelp == '+' || r.optsyntax == '+' || r.optabout == '+' || r.opthelptran == '+' ||
         r.opthelprdw == '+' || r.opthelpseq == '+' || r.opthelpbug == '+';
}

}  // namespace

int parseopt(const char* arg, const char* keyword, char* flag) {
  if (strlen(arg) != strlen(keyword) + 1 || strcmp(arg + 1, keyword) != 0) return 0;
  *flag = arg[0];
  return 1;
}

int cmdline(Run& r, int argc, char** argv) {
  int i = 1;
  for (; i < argc && (argv[i][0] == '+' || argv[i][0] == '-' || fshelparg(argv[i])); i++) {
    const char* arg = argv[i];
    int sum = parselong(r, argc, argv, &i);
    if (sum == 0)
      for (const Option& o : options) sum += parseopt(arg, o.keyword, &(r.*o.flag));
    if (sum <= 0) {
      fputs("Option error: ", r.out);
      fputs(arg, r.out);
      fputc('\n', r.out);
      r.helpnow = r.helplong = false;  // the help of an option error is the one it always was
      printhelp(r);
      r.fatal = 1;
      return 1;
    }
  }
  r.cmdseq = r.optseq;
  selectindex(r);
  if (helpwanted(r)) {
    if (r.helpnow) r.opthalt = '-';
    printhelp(r);
    r.fatal = 1;
    return 1;
  }

  const char* name = i < argc ? argv[i] : nullptr;
  const char* ext = i + 1 < argc ? argv[i + 1] : nullptr;
  if (name && strlen(name) > fnsize - 1) {
    fputs("Fatal error; input file name longer than 259 characters\n", r.out);
    r.fatal = 1;
    return 1;
  }
  if (ext && strlen(ext) > extsize - 1) {
    fputs("Fatal error; output extension longer than 39 characters\n", r.out);
    r.fatal = 1;
    return 1;
  }

  int openerr = 0;
  if (name) {
    openerr = openinput(r, name);
  } else {
    r.fin = fsopeninput(r.FNin);
    if (!r.fin) openerr = errno;
  }
  if (ext) {
    memset(r.outext, 0, sizeof r.outext);
    strcpy(r.outext, ext);
  }
  if (!r.fin) {
    fprintf(r.out, "Error opening input file %s: %s\n", r.FNin,
            strerror(openerr != 0 ? openerr : EIO));
    fputs("Execution will terminate following display of help.\n", r.out);
    if (!name) fputs("Usage: porlanx [options] FILE [EXT]; porlanx --help lists the options\n", r.out);
    halt(r, "Press enter to continue");
    r.optsyntax = '+';
    printhelp(r);
    r.fatal = 1;
    return 1;
  }

  // Read from standard input itself, the transmission would answer the
  // prompts.
  r.inisdata = fssamefile(r.fin, r.in);
  // The folder the member files go to is held from here on.
  int e = r.outdir.empty() ? 0 : fsmakedir(r.outdir.c_str());
  if (e == 0) e = fsholddir(r);
  if (e != 0) {
    fprintf(r.err, "porlanx: cannot use folder %s: %s\n", r.outdir.empty() ? "." : r.outdir.c_str(),
            strerror(e));
    r.fatal = 1;
    return 1;
  }
  tranmap(r);
  if (r.optmap == '+') {
    r.snapassumeascii = 1;
    r.snapshorthdr = 1;
    snaplong(r, r.trantab.data(), 256, "EBCDIC to ASCII translation");
  }
  if (r.fatal) {
    fputs("Execution terminated\n", r.out);
    return r.fatal;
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
