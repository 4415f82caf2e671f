// The real transmission files beside the project: every one is run through the
// built program by tests/corpus/check.py, which compares each run with the
// outcome the corpus README lists for it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(Corpus, EveryRealFileRunsAsItsReadmeSays) {
  const std::string corpus = PORLANX_SOURCE_DIR "/../shared/corpus";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";

  std::string cmd = "python3 " + quoted(PORLANX_SOURCE_DIR "/tests/corpus/check.py") + " " +
                    quoted(PORLANX_BINARY) + " " + quoted(corpus) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string log;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) log.append(buf, n);
  int rc = pclose(p);
  ASSERT_TRUE(WIFEXITED(rc)) << log;
  EXPECT_EQ(WEXITSTATUS(rc), 0) << log;
}

}  // namespace
