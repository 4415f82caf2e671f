// In-process runs: a fresh temporary directory per run, the console streams
// pointed at memory streams, the directory read back afterwards.
#include "support/runner.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "common/common.h"
#include "run/run.h"

namespace fs = std::filesystem;

std::string readfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

static void writefile(const fs::path& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string readstream(FILE* f) {
  std::string s;
  fflush(f);
  rewind(f);
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

RunResult runporlanx(const RunSpec& setup) {
  RunResult res;
  char tmpl[] = "/tmp/porlanx-test-XXXXXX";
  char* d = mkdtemp(tmpl);
  if (!d) return res;
  fs::path dir(d);
  for (auto& [name, data] : setup.files) writefile(dir / name, data);

  fs::path old = fs::current_path();
  fs::current_path(dir);

  auto r = std::make_unique<Run>();
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  FILE* in = tmpfile();
  fwrite(setup.input.data(), 1, setup.input.size(), in);
  rewind(in);
  r->out = out;
  r->err = err;
  r->in = in;
  if (!setup.showaddr) r->showsnapaddr = 0;

  std::vector<std::string> args = setup.args;
  args.insert(args.begin(), "porlanx");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  res.status = mainrun(*r, static_cast<int>(args.size()), argv.data());

  res.out = readstream(out);
  res.err = readstream(err);
  fclose(out);
  fclose(err);
  fclose(in);

  fs::current_path(old);
  for (auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (setup.files.count(name)) continue;
    res.files[name] = e.is_regular_file() ? readfile(e.path().string()) : std::string("<dir>");
  }
  fs::remove_all(dir);
  return res;
}

RunResult runxmi(const std::string& xmi, std::vector<std::string> args, const std::string& input,
                 const std::string& name) {
  RunSpec s;
  s.args = std::move(args);
  s.files[name] = xmi;
  s.input = input;
  return runporlanx(s);
}

std::string maskaddr(const std::string& text) {
  static const std::regex hdr("<snap> [^ .]+\\.");
  return std::regex_replace(text, hdr, "<snap> ADDR.");
}
