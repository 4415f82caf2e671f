#!/usr/bin/env python3
"""Writes the ready PORLANX.MAP files for the common EBCDIC code pages.

Each map changes only the entries where the code page and porlanx's default
table disagree. The character of every EBCDIC code is taken from the
system's own character tables, through iconv (IBM037, IBM1047, ...).

  maps/cpNNN.map         a code-page character that is printable ASCII
                         (0x21-0x7E) gives that character; any other gives
                         the blank, as the default table does.
  maps/latin1/cpNNN.map  the same, but a character of ISO-8859-1's upper half
                         (0xA0-0xFF: national letters, the cent sign, ...)
                         gives its ISO-8859-1 byte.

EBCDIC 0x00-0x3F are controls in every code page and stay as the default
table has them (the blank), so that no map lets control bytes such as LF, CR
or NUL into member records.

Each line is "EE AA" and a line end: the EBCDIC code, a blank and the ASCII
code, in upper-case hexadecimal.

Run from anywhere: python3 maps/mkmaps.py
"""

import os
import subprocess
import sys

CODEPAGES = ["037", "1047", "500", "273", "285", "297",
             "1140", "1141", "1142", "1143", "1144", "1145", "1146", "1147", "1148"]


def deftrantab():
    """porlanx's default EBCDIC-to-ASCII table."""
    t = [0x20] * 256
    for base, chars in ((0x4A, "[.<(+|&"), (0x5A, "!$*);^-/"), (0x6A, "|,%_>?"),
                        (0x7A, ":#@'=\"")):
        for i, c in enumerate(chars):
            t[base + i] = ord(c)
    for i in range(9):
        t[0x81 + i] = ord("a") + i
        t[0x91 + i] = ord("j") + i
        t[0xC1 + i] = ord("A") + i
        t[0xD1 + i] = ord("J") + i
    for i in range(8):
        t[0xA2 + i] = ord("s") + i
        t[0xE2 + i] = ord("S") + i
    for i in range(10):
        t[0xF0 + i] = ord("0") + i
    t[0xA1] = ord("~")
    t[0xAD] = ord("[")
    t[0xBD] = ord("]")
    t[0xC0] = ord("{")
    t[0xD0] = ord("}")
    t[0xE0] = ord("\\")
    t[0xE1] = 0x01
    return t


def codepoint(cp, e):
    """The Unicode code point of EBCDIC code e in code page cp, or None."""
    res = subprocess.run(["iconv", "-f", "IBM" + cp, "-t", "UTF-32BE"],
                         input=bytes([e]), capture_output=True)
    if res.returncode != 0 or len(res.stdout) != 4:
        return None
    return int.from_bytes(res.stdout, "big")


def wanted(u, latin1):
    if u is not None and 0x21 <= u <= 0x7E:
        return u
    if latin1 and u is not None and 0xA0 <= u <= 0xFF:
        return u
    return 0x20


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(here, "latin1"), exist_ok=True)
    default = deftrantab()
    for cp in CODEPAGES:
        chars = {e: codepoint(cp, e) for e in range(0x40, 0x100)}
        if all(u is None for u in chars.values()):
            sys.exit("iconv does not know IBM" + cp)
        for latin1, sub in ((False, ""), (True, "latin1")):
            lines = []
            for e in range(0x40, 0x100):
                a = wanted(chars[e], latin1)
                if a != default[e]:
                    lines.append("%02X %02X\n" % (e, a))
            with open(os.path.join(here, sub, "cp" + cp + ".map"), "w", newline="\n") as f:
                f.writelines(lines)


if __name__ == "__main__":
    main()
