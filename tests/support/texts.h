// Console texts that many end-to-end cases expect: the directory listing's
// header and the written-files table's header for the default extension.
#pragma once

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
