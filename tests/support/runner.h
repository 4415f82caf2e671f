// Runs whole porlanx runs in-process, each in a fresh temporary directory,
// and captures everything they print and write.
#pragma once

#include <cstdio>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct Run;

// True when the tests run on Windows, where member file names follow
// Windows' rules and the console streams are in text mode.
#ifdef _WIN32
constexpr bool onwindows = true;
#else
constexpr bool onwindows = false;
#endif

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
  std::function<void(Run&)> atstart;          // called in the directory right before the run
  std::function<void()> atend;                // called in the directory right after it
  FILE* fin = nullptr;                        // read as the input OS390.XMI in place of a
                                              // command line (args are not looked at)
  std::map<std::string, std::string> links = {};  // symbolic links placed first: name, target
  std::string mode = "--classic";             // put first on the command line ("": none, the
                                              // platform's default mode)
};

// The status of a child run that did not end within its time bound.
constexpr int kHung = -2;

// One run of porlanx with the given arguments and files.
RunResult runporlanx(const RunSpec& setup);

// The setup of a run with these arguments, files and prompt answers.
RunSpec runspec(std::vector<std::string> args, std::map<std::string, std::string> files = {},
                std::string input = "");

// runporlanx in a child process, whose files may grow to at most fsize bytes
// (fsize >= 0; a write beyond fails with EFBIG, SIGXFSZ being ignored) and
// which is killed after seconds (the status is then kHung). Everything the
// run printed and left comes back as from runporlanx. On Windows, which has
// no fork, it is runporlanx itself, with neither bound: the tests of a
// file-size limit skip there, and a hang would be CTest's to end.
RunResult runchild(const RunSpec& setup, long long fsize = -1, double seconds = 30);

// POSIX only, in a child run (runchild): makes r's report stream lower the
// file-size limit to 2000 bytes once the debug line that closes a member's
// own file is printed (r.dbugshowclose set), so that what comes after it,
// an alias's copy, fails.
void limitafterclose(Run& r);

// The porlanx program run as a process in a fresh directory holding files.
struct ProgSpec {
  std::vector<std::string> args;
  std::map<std::string, std::string> files;
  std::string input;        // written to standard input, a pipe
  std::string stdoutfile;   // standard output goes to this file ("" a pipe, read into out)
  bool outreadonly = false; // stdoutfile, which must be there, is opened for reading only
  bool closein = false;     // descriptor 0 closed
  bool closeout = false;    // descriptor 1 closed
  std::function<void()> atstart;  // called in the directory before the program starts
  // POSIX only (the tests that need them skip on Windows):
  long long fsize = -1;     // the program's file-size limit (SIGXFSZ at its default); -1: none
  bool outoneline = false;  // standard output a pipe whose reader closes it after the first line
  bool endless = false;     // standard input goes on after input with zero bytes, without end
  std::string mode = "--classic";  // put first on the command line ("": none)
};

// Runs the program and returns its status (kHung when it had to be killed
// after seconds), standard output and error, and the files left (a FIFO or
// other special file shows as "<special>").
RunResult runprog(const ProgSpec& job, double seconds = 30);

// Shorthand: the transmission bytes as file NAME, run with args.
RunResult runxmi(const std::string& xmi, std::vector<std::string> args = {},
                 const std::string& input = "", const std::string& name = "OS390.XMI");

// The text with every snap dump header's address replaced by ADDR.
std::string maskaddr(const std::string& text);

// Everything written to the stream f so far.
std::string readstream(FILE* f);

// A file of the source tree, read whole ("" when missing).
std::string readfile(const std::string& path);

// A new empty directory in the system's temporary folder, its name beginning
// with prefix ("porlanx-map"); the caller removes it.
std::filesystem::path maketempdir(const std::string& prefix);

// Makes link a symbolic link to target (a file or a folder); false when the
// platform makes none here (Wine, for one, makes no Windows symbolic link).
bool makelink(const std::filesystem::path& target, const std::filesystem::path& link);

// The number of names (hard links) the file at path has; 0 when it cannot
// be told.
unsigned long linkcount(const std::filesystem::path& path);

// True when a and b are names of one file.
bool samefile(const std::filesystem::path& a, const std::filesystem::path& b);

// A new empty file open for reading and writing in binary, removed when it
// is closed (tmpfile, which on Windows makes its files in the drive's root
// under names that processes running side by side share).
FILE* scratchfile();

// A run of the built program as a process of its own.
struct BinResult {
  int status = -1;                            // exit status; -1 when it could not be started
  std::string out;                            // standard output and standard error, as written
};

// Runs the program at path with args in the directory dir, standard input
// read from the bytes input, standard output and error into one file.
BinResult runbinary(const std::string& path, const std::vector<std::string>& args,
                    const std::filesystem::path& dir, const std::string& input = "");

// The text as the platform's console streams write it: on Windows, in text
// mode, each LF becomes CR LF; elsewhere it stays as it is.
std::string consoletext(const std::string& text);
