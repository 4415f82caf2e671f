#!/usr/bin/env python3
"""Runs `porlanx -r -C out FILE` on every transmission of the real-file
corpus that carries nested ones, and checks that each nested file was
unpacked into its folder byte for byte as a separate run on that file
unpacks it, level by level; and that `-r -t` writes nothing.

usage: recursive.py [--emulator PROG] PORLANX [CORPUSDIR] [OPTION ...]
       (exit 0: all match; 77: no corpus)

The options after the corpus folder go to every run (--classic, say).
"""
import os, subprocess, sys, tempfile

def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)

def files(folder):
    """The regular files of folder (no subfolders): name -> bytes."""
    return {n: open(os.path.join(folder, n), "rb").read()
            for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n))}

def compare(prog, opts, folder, scratch, where, faults):
    """Each folder in folder must be a nested file's, equal to a separate
    run on that file; the nested files' folders are looked at in turn.
    Returns the nested files met."""
    subs = sorted(n for n in os.listdir(folder) if os.path.isdir(os.path.join(folder, n)))
    found = 0
    for sub in subs:
        # The nested file it was unpacked from: the folder's name and one
        # extension, or with ".d", ".d-2", ... the name before them.
        stem = sub.rsplit(".d", 1)[0] if ".d" in sub else sub
        cands = [n for n in os.listdir(folder)
                 if os.path.isfile(os.path.join(folder, n)) and n.rsplit(".", 1)[0] == stem]
        if len(cands) != 1:
            faults.append("%s/%s: no single nested file for it (%s)" % (where, sub, cands))
            continue
        found += 1
        sep = tempfile.mkdtemp(dir=scratch)
        p = run(prog + opts + ["-C", sep, os.path.join(folder, cands[0])], scratch)
        got, want = files(os.path.join(folder, sub)), files(sep)
        if got != want:
            diff = sorted(set(got) ^ set(want)) or [n for n in got if got[n] != want.get(n)]
            faults.append("%s/%s: differs from a separate run: %s" % (where, sub, diff[:5]))
        found += compare(prog, opts, os.path.join(folder, sub), scratch, where + "/" + sub, faults)
    return found

def main(argv):
    prog = []
    if argv and argv[0] == "--emulator":
        prog, argv = [argv[1]], argv[2:]
    prog.append(os.path.abspath(argv[0]))
    corpus = argv[1] if len(argv) > 1 and not argv[1].startswith("-") else os.path.join(
        os.path.dirname(__file__), "..", "..", "..", "shared", "corpus")
    opts = [a for a in argv[1:] if a.startswith("-")]
    if not os.path.isdir(corpus):
        print("no corpus; skipped")
        return 77
    faults, total, nesting = [], 0, 0
    with tempfile.TemporaryDirectory() as scratch:
        for name in sorted(os.listdir(corpus)):
            path = os.path.abspath(os.path.join(corpus, name))
            if name.endswith(".md") or not os.path.isfile(path):
                continue
            out = tempfile.mkdtemp(dir=scratch)
            p = run(prog + opts + ["-r", "-C", out, path], scratch)
            n = compare(prog, opts, out, scratch, name, faults)
            total += n
            if n:
                nesting += 1
                test = tempfile.mkdtemp(dir=scratch)
                run(prog + opts + ["-r", "-t", "-C", test, path], scratch)
                if os.listdir(test):
                    faults.append("%s: -r -t wrote %s" % (name, os.listdir(test)))
    for f in faults:
        print("FAIL", f)
    print("%d file(s) with nested transmissions, %d nested file(s) unpacked, %d fault(s)"
          % (nesting, total, len(faults)))
    return 1 if faults else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
