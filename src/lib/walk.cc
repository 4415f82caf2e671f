// What a run notes of each file's data walk, and the run that follows one
// member's data: the walks of the files before it stepped over, the
// member's own begun in the record where it begins.
#include "lib/lib.h"

#include <cstring>

#include "common/common.h"
#include "extract/extract.h"
#include "unload/unload.h"
#include "xmit/xmit.h"

namespace {

// The input read on from the offset at: the buffer emptied.
void seekin(Run& r, long long at) {
  r.inread = at;
  r.inpos = r.inlen = 0;
  r.ineof = false;
  r.inerr = 0;
}

}  // namespace

int walkfile(Run& r, long* within) {
  *within = 0;
  Libwalk& w = *r.walk;
  const long long k = r.filesmet - 1;
  if (k < 0) {
    r.fatal = 1;
    return -1;
  }
  if (!w.noted) {
    if (static_cast<long long>(w.files.size()) <= k) w.files.resize(static_cast<size_t>(k + 1));
    return 0;
  }
  if (k != w.file) {
    const std::vector<Filewalk>& f = *w.noted;
    const long long end = k < static_cast<long long>(f.size()) ? f[static_cast<size_t>(k)].end : -1;
    if (k > w.file || end < 0) {
      r.fatal = 1;
      return -1;
    }
    r.mempending = false;  // none of its members begins
    seekin(r, end);
    getseg(r, 0);
    return r.fatal ? -1 : 1;
  }
  if (w.seq) return 0;
  seekin(r, w.start.at);
  r.segflag = 0;  // the record is read from its first segment
  getblock(r, 0);
  if (r.fatal) return -1;
  *within = w.start.within;
  if (r.pdse == 0) {
    // The member's entries become the next to begin.
    long off = findttr(r, w.start.ttr);
    if (off < 0) {
      r.fatal = 1;
      return -1;
    }
    r.dirpos = off - direntsize;
    nextmem(r);
    r.mempending = true;
  }
  return 0;
}

void walkdirend(Run& r) {
  if (!r.walk || r.walk->noted) return;
  const long long k = r.filesmet - 1;
  if (k < 0) return;
  std::vector<Filewalk>& files = r.walk->files;
  if (static_cast<long long>(files.size()) <= k) files.resize(static_cast<size_t>(k + 1));
  Filewalk& f = files[static_cast<size_t>(k)];
  f.dir.assign(reinterpret_cast<const char*>(r.dir + r.dirbase), static_cast<size_t>(r.dirlen - r.dirbase));
  f.dirkept = true;
}

bool walkdir(Run& r) {
  if (!r.walk || !r.walk->noted) return false;
  const long long k = r.filesmet - 1;
  const std::vector<Filewalk>& files = *r.walk->noted;
  if (k < 0 || k >= static_cast<long long>(files.size()) || !files[static_cast<size_t>(k)].dirkept)
    return false;
  const std::string& t = files[static_cast<size_t>(k)].dir;
  memset(r.lastmem, 0xFF, sizeof r.lastmem);
  r.dirbase = r.dirlen;
  r.direntries = (r.dirlen + static_cast<long>(t.size())) / direntsize;
  if (!diralloc(r)) return true;
  if (!t.empty()) memcpy(r.dir + r.dirbase, t.data(), t.size());
  r.dirpos = r.dirlen;
  return true;
}

void walkend(Run& r) {
  if (!r.walk || r.walk->noted) return;
  const long long k = r.filesmet - 1;
  if (k < 0 || k >= static_cast<long long>(r.walk->files.size())) return;
  r.walk->files[static_cast<size_t>(k)].end = r.segflag >= 0 && (r.segflag & segcontrol) ? r.segat : -1;
}

void walknote(Run& r, uint32_t ttr, long within) {
  if (!r.walk || r.walk->noted) return;
  const long long k = r.filesmet - 1;
  if (k < 0 || k >= static_cast<long long>(r.walk->files.size())) return;
  r.walk->files[static_cast<size_t>(k)].starts.push_back({ttr, r.blockat, within});
}

bool walkdone(Run& r, int form) {
  if (!r.walk || !r.walk->noted) return false;
  r.walk->done = true;
  r.walk->form = form;
  r.fatal = 1;
  return true;
}
