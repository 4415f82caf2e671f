// Writes EXAMPLE.XMI: a small transmission to try porlanx on. It holds a short
// message and the PDS PORLANX.EXAMPLE.SOURCE (PO FB 80, blksize 800) with four
// members of source, each with ISPF statistics.
// Usage: mkexample [file]   (default EXAMPLE.XMI)
#include <cstdio>
#include <string>
#include <vector>

#include "support/xmitbuild.h"

namespace {

// Lines in EBCDIC, each blank-padded to 80 columns.
std::vector<xb::Bytes> plain(const std::vector<std::string>& text) {
  // Only padding is applied here, so columns 73 to 80 hold whatever the line itself puts there, or
  // blanks. The JCL and REXX members take this path and carry no sequence numbers.
  std::vector<xb::Bytes> out;
  for (const std::string& t : text) out.push_back(xb::ebcpad(t, 80));
  return out;
}

// Lines with sequence numbers 00010000, 00020000, ... in columns 73 to 80.
std::vector<xb::Bytes> numbered(const std::vector<std::string>& text) {
  std::vector<xb::Bytes> out;
  for (size_t i = 0; i < text.size(); ++i) {
    char seq[16];
    std::snprintf(seq, sizeof seq, "%08zu", (i + 1) * 10000);
    out.push_back(xb::ebcpad(text[i], 72) + xb::ebc(seq));
  }
  return out;
}

}  // namespace

// Builds four members, gathers them into one library, has xb::transmission turn library and
// options into bytes in memory, then fills and writes those bytes in one go. The exit status is 1
// if the file can't be written, else 0.
int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "EXAMPLE.XMI";

  // The SYSIN statement names this library and its member HELLO, so a change to either name must
  // be made here too. In the statistics, hh and mm hold the clock digits as hex digits: 0x10 and
  // 0x15 mean 10:15, where a decimal 10 would be 0x0A.
  xb::Member jcl{
      .name = "ASMJOB",
      .records = plain({
          "//ASMJOB   JOB (ACCT),'ASSEMBLE HELLO',CLASS=A,MSGCLASS=X,",
          "//             NOTIFY=&SYSUID",
          "//* ASSEMBLE AND RUN THE HELLO PROGRAM",
          "//ASM      EXEC PGM=ASMA90,PARM='OBJECT,NODECK'",
          "//SYSLIB   DD DSN=SYS1.MACLIB,DISP=SHR",
          "//SYSUT1   DD UNIT=SYSDA,SPACE=(CYL,(1,1))",
          "//SYSPRINT DD SYSOUT=*",
          "//SYSLIN   DD DSN=&&OBJ,DISP=(,PASS),UNIT=SYSDA,SPACE=(TRK,(5,5))",
          "//SYSIN    DD DSN=PORLANX.EXAMPLE.SOURCE(HELLO),DISP=SHR",
          "//GO       EXEC PGM=LOADER,PARM='MAP,PRINT'",
          "//SYSLIN   DD DSN=&&OBJ,DISP=(OLD,DELETE)",
          "//SYSLOUT  DD SYSOUT=*",
          "//SYSPRINT DD SYSOUT=*",
      }),
      .ispf = xb::Ispf{.ver = 1, .mod = 3, .cyear = 2023, .cday = 45, .myear = 2024, .mday = 74,
                       .hh = 0x10, .mm = 0x15, .modl = 2, .user = "DEVELOP"},
  };

  xb::Member hello{
      .name = "HELLO",
      .records = numbered({
          "HELLO    CSECT",
          "*        WRITE A GREETING TO THE JOB LOG AND END",
          "         STM   14,12,12(13)          SAVE CALLER'S REGISTERS",
          "         LR    12,15                 BASE REGISTER",
          "         USING HELLO,12",
          "         LA    15,SAVEAREA",
          "         ST    13,4(,15)             CHAIN THE SAVE AREAS",
          "         ST    15,8(,13)",
          "         LR    13,15",
          "         WTO   'HELLO FROM PORLANX.EXAMPLE.SOURCE'",
          "         L     13,4(,13)             RESTORE CALLER'S SAVE AREA",
          "         LM    14,12,12(13)",
          "         SR    15,15                 RETURN CODE 0",
          "         BR    14",
          "SAVEAREA DS    18F",
          "         END   HELLO",
      }),
      .ispf = xb::Ispf{.ver = 1, .mod = 0, .cyear = 2023, .cday = 44, .myear = 2023, .mday = 45,
                       .hh = 0x09, .mm = 0x05, .user = "DEVELOP"},
  };

  // Day 60 of 2024 is 29 February, and 0x23 with 0x59 is the last minute of a day, so these
  // statistics exercise edge values.
  xb::Member rexx{
      .name = "SHOWTIME",
      .records = plain({
          "/* REXX - SHOW THE DATE AND TIME, THEN LIST THE ARGUMENTS */",
          "parse arg words",
          "say 'Today is' date('W')',' date('N') 'at' time()",
          "if words = '' then do",
          "  say 'No arguments given.'",
          "  exit 4",
          "end",
          "do i = 1 to words(words)",
          "  say right(i, 3)':' word(words, i)",
          "end",
          "exit 0",
      }),
      .ispf = xb::Ispf{.ver = 2, .mod = 1, .cyear = 2024, .cday = 60, .myear = 2024, .mday = 60,
                       .hh = 0x23, .mm = 0x59, .modl = 1, .user = "SYSPROG"},
  };

  // The leading blanks matter: fixed-format COBOL wants the comment asterisk in column 7 and
  // division headers from column 8. The dates reach back to 1998, and day 366 is valid only
  // because 2024 is a leap year.
  xb::Member cobol{
      .name = "PAYCALC",
      .records = numbered({
          "       IDENTIFICATION DIVISION.",
          "       PROGRAM-ID. PAYCALC.",
          "      * COMPUTE GROSS PAY FROM HOURS AND RATE",
          "       DATA DIVISION.",
          "       WORKING-STORAGE SECTION.",
          "       01  WS-HOURS       PIC 9(3)V9    VALUE 40.0.",
          "       01  WS-RATE        PIC 9(3)V99   VALUE 25.50.",
          "       01  WS-GROSS       PIC 9(5)V99   VALUE ZERO.",
          "       01  WS-GROSS-OUT   PIC ZZ,ZZ9.99.",
          "       PROCEDURE DIVISION.",
          "           COMPUTE WS-GROSS = WS-HOURS * WS-RATE.",
          "           MOVE WS-GROSS TO WS-GROSS-OUT.",
          "           DISPLAY 'GROSS PAY: ' WS-GROSS-OUT.",
          "           STOP RUN.",
      }),
      .ispf = xb::Ispf{.ver = 1, .mod = 12, .cyear = 1998, .cday = 300, .myear = 2024, .mday = 366,
                       .hh = 0x08, .mm = 0x00, .modl = 4, .user = "PAYROLL"},
  };

  xb::Pds p;
  p.dsn = "PORLANX.EXAMPLE.SOURCE";
  p.members = {jcl, hello, rexx, cobol};

  xb::Opts o;
  o.fromnode = "MVSHOST";
  o.fromuser = "DEVELOP";
  o.tonode = "PCNODE";
  o.touser = "USER";
  // A constant in the form YYYYMMDDhhmmss, here 15 March 2024 10:15:30, not the clock, so nothing
  // set here changes from run to run.
  o.time = "20240315101530";
  // The library and member names are repeated by hand in this text and must follow any renaming
  // above.
  o.message = {
      "PORLANX EXAMPLE TRANSMISSION",
      "",
      "This file holds the library PORLANX.EXAMPLE.SOURCE with four members:",
      "ASMJOB (JCL), HELLO (assembler), SHOWTIME (REXX) and PAYCALC (COBOL).",
  };

  xb::Bytes f = xb::transmission(p, o);
  // With 8,050 bytes the remainder is 50 and 30 EBCDIC blanks are added; the outer % 80 turns the
  // 80 that a whole multiple would give into 0, so no extra blank record appears.
  f += xb::Bytes((80 - f.size() % 80) % 80, '\x40');  // filled to whole 80-byte records

  FILE* out = std::fopen(path, "wb");
  // The tests run left to right, so nothing is written through a null stream. fclose is checked as
  // well because buffered bytes may reach the disk only then, and a full disk can show up that
  // late.
  if (!out || std::fwrite(f.data(), 1, f.size(), out) != f.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "mkexample: cannot write %s\n", path);
    return 1;
  }
  std::printf("%s: %zu bytes\n", path, f.size());
  return 0;
}
