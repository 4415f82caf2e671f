#!/usr/bin/env python3
"""Runs porlanx on every transmission of the real-file corpus and compares
each run with the expectations in the corpus README (status, member count,
files written, row statuses, warnings, refusal). Member files that hold
transmissions must unpack in turn with status 0, and the report's note line
must count them.

usage: check.py [--emulator PROG] PORLANX [CORPUSDIR]   (exit 0: all match; 77: no corpus)

With --emulator, PORLANX is started by PROG (porlanx.exe under wine64). A
Windows program's console text has CR LF line ends: every line must end so,
and the text is compared as the same text with LF line ends.
"""
import os, re, shutil, subprocess, sys, tempfile

def expectations(readme):
    rows = {}
    intable = False
    for line in open(readme, encoding="utf-8"):
        if line.startswith("| file | status |"):
            intable = True
            continue
        if intable:
            if not line.startswith("|"):
                break
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if cells[0].startswith("---"):
                continue
            rows[cells[0]] = cells[1:]
    return rows

# The corpus folder given (a list of at most one name), else the one beside
# the project; None, after saying so, when it holds no README.
def corpusdir(given):
    corpus = given[0] if given else os.path.join(
        os.path.dirname(__file__), "..", "..", "..", "shared", "corpus")
    if not os.path.exists(os.path.join(corpus, "README.md")):
        print("no corpus; skipped")
        return None
    return corpus

# The first bytes of a transmission: the first segment of a control record
# (length byte of at least 8, flag X'E0' or X'A0') holding INMR01 in EBCDIC.
def holdsxmit(path):
    with open(path, "rb") as f:
        head = f.read(8)
    return (len(head) == 8 and head[0] >= 8 and head[1] in (0xE0, 0xA0)
            and head[2:] == bytes.fromhex("C9D5D4D9F0F1"))

# Runs porlanx on each member file of folder work that holds a transmission,
# in a folder of its own; the problems found, and how many there are. Each
# must unpack with status 0 when the outer run was whole; after a damaged
# outer run (status 1) the member that holds the damage cannot, and each
# must end with status 0 or 1 (never a crash).
def inner(command, work, name, whole):
    bad = {}
    files = sorted(f for f in os.listdir(work) if f != name and holdsxmit(os.path.join(work, f)))
    for f in files:
        sub = tempfile.mkdtemp(prefix="porlanx-inner-")
        try:
            p = subprocess.run(command + ["--classic", os.path.join(work, f)], cwd=sub, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=120)
            if p.returncode != 0 if whole else p.returncode not in (0, 1):
                bad[f"unpacking {f}"] = ("status 0" if whole else "status 0 or 1",
                                         f"status {p.returncode}")
        finally:
            shutil.rmtree(sub)
    return bad, len(files)

# Rows of the README's table that its prose supersedes: what the PDSE and
# sequential-dataset work gives (status, members, files, OK, no statistics,
# errors, warnings, refusal).
SUPERSEDED = {
    "salva-rczero__Db2Functs___XMIT": ["0", "9", "9", "9", "0", "0", "-", "-"],
    "colinpaicemq__zWireshark__load_ZWIRESHA.LOAD.XMIT": ["0", "3", "3", "0", "3", "0", "-", "-"],
    "IBM__IBM-Z-zOS__zOS-RACF_Downloads_os390art_os390art.xmit.exp.data":
        ["0", "-", "1", "0", "1", "0", "-", "-"],
}

# Sequential datasets: the records the run writes (the totals line).
RECORDS = {
    "IBM__IBM-Z-zOS__zOS-RACF_Downloads_os390art_os390art.xmit.exp.data": 224,
}

# The program objects of a PDSE come out as whole 4096-byte pages, the first
# beginning "IEWPLMH " in EBCDIC; the problems found.
def programobjects(work, name, out):
    if "\nUnloaded from a PDSE of program objects\n" not in out:
        return {}
    bad = {}
    for f in sorted(os.listdir(work)):
        if f == name:
            continue
        data = open(os.path.join(work, f), "rb").read()
        if len(data) == 0 or len(data) % 4096 or not data.startswith(bytes.fromhex("C9C5E6D7D3D4C840")):
            bad[f"program object {f}"] = ("whole pages from IEWPLMH", f"{len(data)} bytes")
    return bad

def main():
    args = sys.argv[1:]
    emulator = []
    if args[:1] == ["--emulator"]:
        emulator, args = [args[1]], args[2:]
    porlanx = os.path.abspath(args[0])
    windows = porlanx.lower().endswith(".exe")
    corpus = corpusdir(args[1:2])
    if corpus is None:
        return 77
    readme = os.path.join(corpus, "README.md")
    failures = 0
    for name, exp in sorted(expectations(readme).items()):
        exp = SUPERSEDED.get(name, exp)
        status, members, written, ok, noispf, err, warnings, refusal = exp
        work = tempfile.mkdtemp(prefix="porlanx-corpus-")
        try:
            shutil.copy(os.path.join(corpus, name), work)
            p = subprocess.run(emulator + [porlanx, "--classic", name], cwd=work, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=120)
            out = p.stdout.decode("latin-1")
            barelf = False
            if windows:
                barelf = "\n" in out.replace("\r\n", "")
                out = out.replace("\r\n", "\n")
            got = {
                "status": str(p.returncode),
                "members": (re.search(r"There are (\d+) member\(s\)", out) or [None, "-"])[1],
                "written": str(len(os.listdir(work)) - 1),
                "ok": str(len(re.findall(r"^\S+ +\d+ +\d+ OK$", out, re.M))),
                "noispf": str(out.count(" ? no ISPF statistics\n")),
                "err": str(out.count(" error; ISPF statistics records:")),
            }
            m = re.search(r"Warning - (\d+) PDS member\(s\) appear to have wrong number of records", out)
            got["warnings"] = f"{m[1]} wrong record count(s)" if m else "-"
            got["refusal"] = refusal if refusal != "-" and refusal in out else "-"
            want = dict(status=status, members=members, written=written, ok=ok, noispf=noispf,
                        err=err, warnings=warnings, refusal=refusal)
            bad = {k: (want[k], got[k]) for k in want if want[k] != got[k]}
            bad.update(programobjects(work, name, out))
            if name in RECORDS:
                m = re.search(r"^Wrote 1 files?, \d+ bytes, (\d+) records$", out, re.M)
                if not m or int(m[1]) != RECORDS[name]:
                    bad["records"] = (RECORDS[name], m[1] if m else "-")
            innerbad, nxmit = inner(emulator + [porlanx], work, name, p.returncode == 0)
            bad.update(innerbad)
            m = re.search(r"^Note - (\d+) member file\(s\) hold transmissions;", out, re.M)
            note = m[1] if m else "-"
            if "\nDone\n" in out and note != (str(nxmit) if nxmit else "-"):
                bad["note line"] = (nxmit or "-", note)
            if "mismatch" in out and status == "0":
                bad["mismatch warning"] = ("absent", "present")
            if barelf:
                bad["line ends"] = ("CR LF", "a bare LF")
            if bad:
                failures += 1
                print(f"FAIL {name}: " + ", ".join(f"{k} want {w} got {g}" for k, (w, g) in bad.items()))
            else:
                print(f"ok   {name}")
        finally:
            shutil.rmtree(work)
    print(f"{failures} failed")
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
