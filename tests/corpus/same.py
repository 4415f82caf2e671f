#!/usr/bin/env python3
"""Runs two builds of porlanx on every transmission of the real-file corpus,
each in a folder of its own, and checks that they behave the same: the same
exit status, the same console text and the same member files, byte for byte.
The second is a Windows program started by an emulator (porlanx.exe under
wine64): its console text must have CR LF line ends throughout, and is
compared as the same text with LF line ends. Buffer addresses in dumps (the
platform's pointer notation, new at each run) are masked on both sides.

usage: same.py PORLANX PORLANX.EXE EMULATOR [CORPUSDIR]   (exit 0: all the same; 77: no corpus)
"""
import os, re, shutil, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check import corpusdir, expectations  # noqa: E402

def run(command, corpus, name):
    work = tempfile.mkdtemp(prefix="porlanx-same-")
    try:
        shutil.copy(os.path.join(corpus, name), work)
        p = subprocess.run(command + [name], cwd=work, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=300)
        files = {}
        for f in sorted(os.listdir(work)):
            if f != name:
                with open(os.path.join(work, f), "rb") as fh:
                    files[f] = fh.read()
        return p.returncode, p.stdout, p.stderr, files
    finally:
        shutil.rmtree(work)

def masked(text):
    """The console text with the addresses of the dumps' headers and lines as ADDR."""
    text = re.sub(rb"<snap> [^ .]+\.", b"<snap> ADDR.", text)
    return re.sub(rb"(?m)^[0-9A-F]{8,16} (?=[0-9a-f]{4}  )", b"ADDR ", text)

def lf(text):
    """The text with CR LF line ends as LF text, or None when a line ends in a bare LF."""
    if b"\n" in text.replace(b"\r\n", b""):
        return None
    return text.replace(b"\r\n", b"\n")

def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    native, exe, emulator = (os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]),
                             sys.argv[3])
    corpus = corpusdir(sys.argv[4:5])
    if corpus is None:
        return 77
    readme = os.path.join(corpus, "README.md")
    failures = 0
    for name in sorted(expectations(readme)):
        st1, out1, err1, files1 = run([native, "--classic"], corpus, name)
        st2, out2, err2, files2 = run([emulator, exe], corpus, name)
        bad = []
        if st1 != st2:
            bad.append(f"status {st1} and {st2}")
        for what, a, b in (("standard output", out1, out2), ("standard error", err1, err2)):
            if lf(b) is None:
                bad.append(f"{what}: a line without CR LF")
            elif masked(a) != masked(lf(b)):
                bad.append(f"{what} differs")
        if sorted(files1) != sorted(files2):
            bad.append(f"files {sorted(set(files1) ^ set(files2))} on one side only")
        bad += [f"{f} differs" for f in files1 if f in files2 and files1[f] != files2[f]]
        if bad:
            failures += 1
            print(f"DIFF {name}: " + "; ".join(bad))
        else:
            print(f"same {name} ({len(files1)} files)")
    print(f"{failures} differ")
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
