// The manual page and the README against the program's option table, so that
// neither can drift from it: every option appears in both with its default,
// and the manual page lists no option the program does not have.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "common/common.h"
#include "run/run.h"
#include "support/runner.h"

namespace {

// The option as the manual page writes it: "+kw" or "\-kw" (a roff minus).
std::string roffopt(char sign, const char* keyword) {
  return (sign == '+' ? "+" : "\\-") + std::string(keyword);
}

TEST(Docs, ManualPageHasEveryOptionWithItsDefault) {
  std::string man = readfile(PORLANX_SOURCE_DIR "/doc/porlanx.1");
  ASSERT_FALSE(man.empty());
  ::Run fresh;
  ASSERT_NE(optkeyword(0), nullptr);
  std::set<std::string> keywords;
  for (int i = 0; optkeyword(i); i++) {
    const char* kw = optkeyword(i);
    char def = optvalue(fresh, i);
    keywords.insert(kw);
    // Each option's entry: ".BR <default> " (default), " <other>".
    std::string entry = ".BR " + roffopt(def, kw) + " \" (default), \" " +
                        roffopt(def == '+' ? '-' : '+', kw) + "\n";
    EXPECT_NE(man.find(entry), std::string::npos) << "no entry " << entry;
  }
  // No entry for an option the program does not know.
  std::regex entryline(R"(\.BR (\+|\\-)([a-z0-9]+) " \(default\), ")");
  for (std::sregex_iterator m(man.begin(), man.end(), entryline), end; m != end; ++m)
    EXPECT_TRUE(keywords.count((*m)[2].str())) << "unknown option in manual page: " << (*m)[2];
}

TEST(Docs, ReadmeOptionTableHasEveryOptionWithItsDefault) {
  std::string readme = readfile(PORLANX_SOURCE_DIR "/README.md");
  ASSERT_FALSE(readme.empty());
  ::Run fresh;
  for (int i = 0; optkeyword(i); i++) {
    std::string row = "\n| `" + std::string(optkeyword(i)) + "` | `" + optvalue(fresh, i) + "` |";
    EXPECT_NE(readme.find(row), std::string::npos) << "no README row " << row.substr(1);
  }
}

}  // namespace
