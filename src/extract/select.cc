// Choosing members by --member: which directory entries are written, and the
// warnings for the patterns that matched none. A pattern matches a member
// name (at most 8 characters) in upper case, * any run of characters and ?
// any one. The index keeps the work per entry apart from the number of
// patterns: the name is looked up whole among the patterns, and those with
// wildcards by their head (the characters before the first wildcard) and
// tail (those after the last), of which a name has at most 45 pairs.
#include <cstdint>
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

// The pattern as the names are compared: a pattern that is valid UTF-8 and
// holds a character above X'7F' (a national letter typed in a UTF-8
// shell) as the ISO 8859-1 bytes of its characters, when each is one;
// any other as it is.
std::string latin1of(const std::string& s) {
  std::string o;
  bool wide = false;
  for (size_t i = 0; i < s.size(); i++) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      o += static_cast<char>(c);
      continue;
    }
    // Two bytes, C2 80 to C3 BF: U+0080 to U+00FF.
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= s.size() ||
        (static_cast<unsigned char>(s[i + 1]) & 0xC0) != 0x80)
      return s;
    o += static_cast<char>((c & 0x03) << 6 | (static_cast<unsigned char>(s[++i]) & 0x3F));
    wide = true;
  }
  return wide ? o : s;
}

}  // namespace

void selectindex(Run& r) {
  r.selof.assign(r.patterns.size(), SIZE_MAX);
  r.selnames.reserve(r.patterns.size());
  for (size_t i = 0; i < r.patterns.size(); i++) {
    std::string text = r.native ? latin1of(r.patterns[i]) : r.patterns[i];
    size_t fixed = 0;  // the characters a name needs
    for (char& c : text) {
      c = upper(c);
      fixed += c != '*';
    }
    if (fixed > namemax) continue;  // longer than any name: it matches none
    // Every pattern is in selnames: a name that is a pattern's text matches
    // it, its wildcards standing for themselves.
    auto [at, fresh] = r.selnames.emplace(text, r.selpats.size());
    r.selof[i] = at->second;
    if (!fresh) continue;
    size_t first = text.find_first_of("*?");
    if (first != std::string::npos) {
      size_t last = text.find_last_of("*?");
      r.selwild.emplace(bucket(text.data(), first, text.data() + last + 1, text.size() - last - 1),
                        at->second);
    }
    r.selpats.push_back(Pattern{std::move(text), false});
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
    r.selpats[e->second].matched = true;
  }
  for (size_t h = 0; h <= n; h++) {
    for (size_t t = 0; h + t <= n; t++) {
      auto [b, end] = r.selwild.equal_range(bucket(name, h, name + n - t, t));
      for (; b != end; ++b) {
        Pattern& p = r.selpats[b->second];
        // Once the name is wanted, only patterns not yet matched are tried.
        if (any && p.matched) continue;
        if (!match(name, p.text.c_str())) continue;
        if (!mark) return true;
        any = true;
        p.matched = true;
      }
    }
  }
  return any;
}

void unmatched(Run& r) {
  std::unordered_set<std::string> warned;
  for (size_t i = 0; i < r.patterns.size(); i++) {
    size_t k = i < r.selof.size() ? r.selof[i] : SIZE_MAX;
    if (k != SIZE_MAX && r.selpats[k].matched) continue;
    if (!warned.insert(r.patterns[i]).second) continue;
    fputs("Warning - no member matches ", r.out);
    fputs(r.patterns[i].c_str(), r.out);
    fputc('\n', r.out);
    r.failed = 1;
  }
}
