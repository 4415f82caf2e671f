// Console texts that many end-to-end cases expect: the directory listing's
// header, the written-files table's header for the default extension and
// its rows, and the end-of-run report.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// "\n" and the two header lines of the directory listing.
inline const std::string kHeader =
    "\n" + std::string(53, ' ') + "----- LINES -----\n" +
    "MEMBER      TTR IB VV.MM    CREATED         MODIFIED   CUR  INIT   MOD USERID\n";

// "\n" and the three header lines of the written-files table (extension TXT).
inline const std::string kTable =
    "\noutput            bytes    records\n"
    "filename        written    written\n"
    "------------ ---------- ----------\n";

// The end-of-run report of a run of OS390.XMI holding USER.TEST.PDS (the
// fixture builder's default dataset name).
inline std::string report(size_t xmi, long data, long files, long bytes, long recs,
                          const std::string& warnings = "") {
  return "\nRead " + std::to_string(xmi) + " bytes of OS390.XMI\nRead " + std::to_string(data) +
         " bytes of USER.TEST.PDS data\nWrote " + std::to_string(files) +
         (files == 1 ? " file, " : " files, ") + std::to_string(bytes) + " bytes, " +
         std::to_string(recs) + " records\n" + warnings + "Done\n";
}

// A row of the written-files table: the file name in a column of width w
// (12 for the extension TXT), the two counts, then the status text.
inline std::string row(const std::string& file, long bytes, long recs, const std::string& status,
                       int w = 12) {
  char b[96];
  snprintf(b, sizeof b, "%-*s %10ld %10ld", w, file.c_str(), bytes, recs);
  return b + status + "\n";
}

inline const std::string kMismatch = "Warning - # PDS members vs. # files written mismatch\n";

// The options that leave only the written-files table and the report.
inline const std::vector<std::string> kTableOnly = {"-xmisum", "-dsattr", "-dir"};
