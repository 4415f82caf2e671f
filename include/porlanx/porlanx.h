// porlanx as a library: IBM TSO/E TRANSMIT files (.XMI) read by a program,
// with the same engine, options and results as the porlanx command.
//
// Basic use:
//   1) porlanx::open(path or bytes, options) reads the transmission once,
//      writing nothing, and gives a Transmission: who sent it to whom and
//      when, its message, its files (libraries with their members,
//      sequential datasets, files that are not supported) with the fields
//      of the command's JSON report (--json), and its warnings and errors.
//   2) member.text() gives a member's data as its file holds it under the
//      options (translated, edited, with line ends), member.bytes() its
//      records' bytes as --raw writes them; each is read on demand from
//      the input, and nothing of it is kept.
//   3) t.extract(folder) writes the files exactly as the command does.
// Nothing is printed, nothing is read from standard input, no prompt is
// asked, and the process never exits: a failure is a Result whose error
// says why, in the words of the command's report. A damaged transmission
// opens as far as it is whole, its warnings and errors listed; only an
// input that cannot be read or is no transmission (or a bad option) fails
// to open. Neither PORLANX.MAP nor PORLANX_OPTIONS is read: the options
// are all given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace porlanx {

// The version of the header; version() gives that of the library linked.
constexpr int version_major = 1;
constexpr int version_minor = 0;
constexpr int version_patch = 0;
const char* version();

// The command's options, by the same names (the command's defaults).
struct Options {
  bool translate = true;       // +tran; false: -tran, the bytes as they are
  bool seq = false;            // +seq: sequence fields kept
  bool trim = true;            // +trim: trailing blanks removed
  bool rdw = false;            // +rdw: a record descriptor word before each record
  bool raw = false;            // --raw: each member's records' bytes
  bool lf = false;             // --lf: LF line ends, not CR LF
  bool utf8 = false;           // --utf8: text as UTF-8
  int codepage = 0;            // --codepage=CP (37, 273, ... 1148); 0: none
  std::string ext = "TXT";     // the files' extension (it drives the map's conditional lines)
  std::string mapfile;         // a map file (as PORLANX.MAP) by its path; "": none
  std::optional<std::string> maptext;  // ... or the map's text
  bool upper = false;          // --upper: file names in the members' own case
  bool touch = false;          // -m, --touch: files keep the time they are written
  bool keep = false;           // -k, --keep: an existing file is never replaced
  bool skipold = false;        // -n, --skip-old-files: a member whose file exists is left as it is
  std::vector<std::string> member;  // --member patterns; none: every member
};

// A value, or the error that stands in its place.
template <typename T>
struct Result {
  std::optional<T> value;
  std::string error;           // "" when there is a value

  bool ok() const { return value.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

// The ISPF statistics of a member.
struct Stats {
  std::string version;         // "VV.MM"
  std::string created;         // "YYYY-MM-DD"; "" when the date is none
  std::string modified;        // "YYYY-MM-DDTHH:MM:SS"; "" when the date or time is none
  uint32_t lines = 0, initial = 0, changed = 0;
  std::string user;
};

namespace detail {
struct Impl;
}

// A member of a library (one directory entry, aliases too), or the one
// file of a sequential dataset.
struct Member {
  std::string name;            // as the report shows it: translated, no trailing blanks
  std::string library;         // the dataset it belongs to
  uint32_t ttr = 0;
  bool alias = false;
  std::optional<Stats> stats;
  // Its row of the written-files table, as --test gives it: the file's
  // name ("" without a row), its bytes and records, and the check: "ok",
  // "no statistics", "wrong count", "open error", "write error", "cut
  // short", "record too long" (for an RDW), "kept" (Options::skipold,
  // when files are written), or without a row "not
  // selected" (--member), "no data" or "not supported" (a member that the
  // directory of a dataset that is not supported lists).
  std::string file;
  long long size = 0;
  long long records = 0;
  std::string check;
  // How its data is written: "text" (as text lines), "bytes" (its
  // records' bytes: a program object, any member under Options::raw) or
  // "transmission" (it is itself a transmission, whatever the options);
  // "" when its data was not read (no row).
  std::string kind;

  // The data as the member's file holds it under the options. An error
  // for a member written as its bytes (a program object, a member that is
  // a transmission, any under --raw), for one whose data never came, and
  // for one of a dataset that is not supported.
  Result<std::string> text() const;
  // The records' bytes, as --raw writes them, whatever the options.
  Result<std::string> bytes() const;
  // A member of kind "transmission": the nested transmission it holds,
  // opened from its bytes (no file is written) as open() opens one, with
  // options; an error for a member of another kind.
  Result<struct Transmission> open(const Options& options = {}) const;

  std::shared_ptr<const detail::Impl> owner;  // the transmission it is read from
  size_t fileindex = 0;        // its file, as Transmission::files counts them
  bool sequential = false;     // it is a sequential dataset's file
  bool utf8 = false;           // its text is UTF-8 (Options::utf8), else ISO 8859-1
};

// One file of the transmission: kind "message", "library", "sequential" or
// "unsupported".
struct File {
  std::string kind;
  std::string text;            // a message's lines, joined by line ends
  std::string dataset;
  std::string format;          // a library: "PDS", "PDSE" or "PDSE program objects"
  std::string dsorg, recfm;
  long lrecl = 0, blksize = 0;
  std::vector<Member> members; // a library's, in the listing's order (an unsupported
                               // unload's too, as its listing shows them)
  std::optional<Member> data;  // a sequential dataset's file
};

struct Transmission {
  std::string fromuser, fromnode, touser, tonode;  // "" while unknown
  std::string sent;            // "YYYY-MM-DDTHH:MM:SS"; "" when none
  std::string message;         // the messages' text; "" when none
  std::vector<File> files;
  std::vector<std::string> warnings, errors;  // the report's lines, as --json lists them
  int status = 0;              // the command's exit status under --test
  std::string report;          // the command's report under --test

  // Every file's members, in order.
  std::vector<const Member*> members() const;
  // The first member of the name (as the report shows it); an error when
  // none has it.
  Result<const Member*> member(const std::string& name) const;

  // What a run writing the files into folder gave: its exit status, its
  // warnings and errors, its report.
  struct Extraction {
    int status = 0;
    std::vector<std::string> warnings, errors;
    std::string report;
  };
  // Writes the files into folder (made when missing), as
  // `porlanx --classic -halt -C folder` does with the options; an error when the
  // folder cannot be used.
  Result<Extraction> extract(const std::string& folder) const;

  std::shared_ptr<const detail::Impl> impl;
};

// Reads at most n bytes at offset at into buf: the number read, 0 at the
// end, -1 on an error.
using Reader = std::function<long(unsigned char* buf, size_t n, long long at)>;

// Opens the transmission in the file path (its name as given, without the
// command's .XMI retries).
Result<Transmission> open(const std::string& path, const Options& options = {});
// ... in the size bytes at data (copied).
Result<Transmission> open(const void* data, size_t size, const Options& options = {});
// ... read through reader, size its size (-1: unknown), named name in the
// messages.
Result<Transmission> open(Reader reader, long long size, const std::string& name,
                          const Options& options = {});

}  // namespace porlanx
