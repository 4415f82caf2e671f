// Runs whole porlanx runs in-process, each in a fresh temporary directory,
// and captures everything they print and write.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Run;

struct RunResult {
  int status = -1;
  std::string out;                            // standard output
  std::string err;                            // standard error (prompts)
  std::map<std::string, std::string> files;   // files in the directory afterwards, minus the inputs
};

struct RunSpec {
  std::vector<std::string> args;              // arguments after the program name
  std::map<std::string, std::string> files;   // files placed in the directory first
  std::string input;                          // standard input (prompt answers)
  bool showaddr = false;                      // keep dump addresses (else showsnapaddr 0)
};

// One run of porlanx with the given arguments and files.
RunResult runporlanx(const RunSpec& setup);

// Shorthand: the transmission bytes as file NAME, run with args.
RunResult runxmi(const std::string& xmi, std::vector<std::string> args = {},
                 const std::string& input = "", const std::string& name = "OS390.XMI");

// The text with every snap dump header's address replaced by ADDR.
std::string maskaddr(const std::string& text);

// Everything written to the stream f so far.
std::string readstream(FILE* f);

// A file of the source tree, read whole ("" when missing).
std::string readfile(const std::string& path);
