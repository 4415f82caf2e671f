// Console texts that many end-to-end cases expect: the directory listing's
// header and the written-files table's header for the default extension.
#pragma once

#include <cstddef>
#include <string>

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
