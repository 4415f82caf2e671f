// Choosing members by --member: which directory entries are written, and the
// warnings for the patterns that matched none. A pattern matches a member
// name (at most 8 characters) in upper case, * any run of characters and ?
// any one. The index keeps the work per entry apart from the number of
// patterns: a pattern without wildcards is looked up by the whole name, any
// other by its head (the characters before its first wildcard) and its tail
// (those after its last), of which a name has at most 45 pairs.
#include <cstring>
#include <string>
#include <unordered_set>

#include "common/common.h"
#include "extract/extract.h"
#include "translate/translate.h"

namespace {

constexpr size_t namemax = 8;  // the characters of a member name

// c in upper case (only a to z change).
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The name matches the pattern, both in upper case: * any run of
// characters, ? any one.
bool match(const char* name, const char* pat) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pat == '?' || (*pat && *pat != '*' && *pat == *name)) {
      name++;
      pat++;
    } else if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (star) {
      pat = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') pat++;
  return *pat == 0;
}

// The key of the wildcard patterns with this head and tail: the head's
// length, the head, the tail.
std::string bucket(const char* head, size_t h, const char* tail, size_t t) {
  std::string key(1, static_cast<char>(h));
  key.append(head, h);
  key.append(tail, t);
  return key;
}

// Pattern k of r.selpats has matched a name: so has every place it was given.
void note(Run& r, size_t k) {
  Pattern& p = r.selpats[k];
  if (p.matched) return;
  p.matched = true;
  for (size_t i : p.given) r.matched[i] = true;
}

}  // namespace

void selectindex(Run& r) {
  std::unordered_map<std::string, size_t> seen;  // a pattern in upper case: its place in selpats
  for (size_t i = 0; i < r.patterns.size(); i++) {
    std::string text = r.patterns[i];
    size_t fixed = 0;  // the characters a name needs
    for (char& c : text) {
      c = upper(c);
      fixed += c != '*';
    }
    if (fixed > namemax) continue;  // longer than any name: it matches none
    auto [at, fresh] = seen.emplace(text, r.selpats.size());
    if (fresh) {
      r.selpats.emplace_back();
      r.selpats.back().text = text;
      size_t first = text.find_first_of("*?");
      if (first == std::string::npos) {
        r.selnames.emplace(text, at->second);
      } else {
        size_t last = text.find_last_of("*?");
        r.selwild[bucket(text.data(), first, text.data() + last + 1, text.size() - last - 1)]
            .push_back(at->second);
      }
    }
    r.selpats[at->second].given.push_back(i);
  }
}

bool wanted(Run& r, const unsigned char* entry, bool mark) {
  if (r.patterns.empty()) return true;
  char name[namemax + 1];
  memcpy(name, entry, namemax);
  ebcdic2ascii(r, name, namemax);
  size_t n = namemax;
  while (n > 0 && name[n - 1] == ' ') n--;
  name[n] = 0;
  n = strlen(name);  // a zero byte ends the name
  for (size_t i = 0; i < n; i++) name[i] = upper(name[i]);
  bool any = false;
  if (auto e = r.selnames.find(std::string(name, n)); e != r.selnames.end()) {
    if (!mark) return true;
    any = true;
    note(r, e->second);
  }
  for (size_t h = 0; h <= n; h++) {
    for (size_t t = 0; h + t <= n; t++) {
      auto b = r.selwild.find(bucket(name, h, name + n - t, t));
      if (b == r.selwild.end()) continue;
      for (size_t k : b->second) {
        // Once the name is wanted, only patterns not yet matched are tried.
        if (any && r.selpats[k].matched) continue;
        if (!match(name, r.selpats[k].text.c_str())) continue;
        if (!mark) return true;
        any = true;
        note(r, k);
      }
    }
  }
  return any;
}

void unmatched(Run& r) {
  std::unordered_set<std::string> warned;
  for (size_t i = 0; i < r.patterns.size(); i++) {
    if (r.matched[i] || !warned.insert(r.patterns[i]).second) continue;
    fputs("Warning - no member matches ", r.out);
    fputs(r.patterns[i].c_str(), r.out);
    fputc('\n', r.out);
    r.failed = 1;
  }
}
