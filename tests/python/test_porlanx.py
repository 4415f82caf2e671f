"""The Python module porlanx against the command: run with Debian's python3
in a venv where the module is installed (scripts/lib.sh).

    python -m unittest tests/python/test_porlanx.py   PORLANX=build/porlanx CORPUS=../shared/corpus

For the example and every real file of the corpus: the members, their rows
and the warnings are the command's JSON report's, and every member's text()
and bytes() the bytes of the files the command writes (bytes() those of
--raw); damaged and non-transmission input raise porlanx.Error or open with
warnings, never a crash; reading a large transmission member by member
holds flat memory (BIG, a transmission of 100 MB, when given).
"""
import datetime
import io
import json
import os
import resource
import subprocess
import tempfile
import unittest

import porlanx

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
program = os.environ.get("PORLANX", os.path.join(top, "build", "porlanx"))
corpus = os.environ.get("CORPUS", os.path.join(os.path.dirname(top), "shared", "corpus"))


def inputs():
    files = [os.path.join(top, "examples", "EXAMPLE.XMI")]
    if os.path.isdir(corpus):
        files += sorted(os.path.join(corpus, f) for f in os.listdir(corpus)
                        if not f.endswith((".md", ".tsv")))
    return files


def command(path, *args):
    """The command's files and JSON document for path, in a fresh folder."""
    with tempfile.TemporaryDirectory() as d:
        doc = os.path.join(d, "doc.json")
        out = os.path.join(d, "out")
        subprocess.run([program, "--classic", "-halt", "--json=" + doc, "-C", out, *args, path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        files = {}
        if os.path.isdir(out):
            for name in os.listdir(out):
                with open(os.path.join(out, name), "rb") as f:
                    files[name] = f.read()
        with open(doc, encoding="utf-8") as f:
            return files, json.load(f)


class Corpus(unittest.TestCase):
    def test_members_data_and_warnings_as_the_command(self):
        for path in inputs():
            with self.subTest(os.path.basename(path)):
                files, doc = command(path)
                raw, _ = command(path, "--raw")
                if doc["status"] == 4:
                    with self.assertRaises(porlanx.Error):
                        porlanx.open(path)
                    continue
                t = porlanx.open(path)
                self.assertEqual(t.warnings, doc["warnings"])
                self.assertEqual(t.sender, (doc["from"]["user"] or "", doc["from"]["node"] or ""))
                members = [m for f in doc["files"] for m in f.get("members", [])]
                self.assertEqual([m.name for m in t.members], [m["name"] for m in members])
                for m, j in zip(t.members, members):
                    self.assertEqual((m.file, m.size, m.records, m.check),
                                     (j["file"], j["bytes"], j["records"], j["check"]))
                    if j["stats"]:
                        self.assertEqual(m.stats.modified.isoformat() if m.stats.modified else None,
                                         j["stats"]["modified"])
                rows = [m for m in t.members if m.file and m.check != "open error"]
                rows += [f.data for f in t.files if f.data is not None and f.data.file]
                for m in rows:
                    try:
                        data = m.text().encode("latin-1")
                    except porlanx.Error:
                        data = m.bytes()  # written as its bytes
                    self.assertEqual(data, files[m.file], m.name)
                    self.assertEqual(m.bytes(), raw[m.file], m.name)

    def test_kinds_and_nested_transmissions_as_the_command_r(self):
        # Each member's kind is the JSON report's; a transmission's open()
        # gives what the command's -r unpacks: the nested run's document and
        # the files in the folder beside the nested file.
        def compare(t, doc, out):
            members = [m for f in doc["files"] for m in f.get("members", [])]
            self.assertEqual([m.kind for m in t.members], [j["kind"] for j in members])
            for m, j in zip(t.members, members):
                if j["kind"] != "transmission" or j.get("unpacked") is None:
                    continue
                inner, sub = m.open(), j["unpacked"]
                self.assertEqual(inner.warnings, sub["warnings"])
                self.assertEqual([x.name for x in inner.members],
                                 [x["name"] for f in sub["files"] for x in f.get("members", [])])
                folder = os.path.join(out, os.path.splitext(sub["input"])[0])
                for x in inner.members:
                    if x.file and x.check != "open error":
                        with open(os.path.join(folder, x.file), "rb") as f:
                            data = f.read()
                        try:
                            got = x.text().encode("latin-1")
                        except porlanx.Error:
                            got = x.bytes()
                        self.assertEqual(got, data, x.name)
                compare(inner, sub, out)
        found = 0
        for path in inputs():
            with tempfile.TemporaryDirectory() as d:
                doc = os.path.join(d, "doc.json")
                out = os.path.join(d, "out")
                subprocess.run([program, "--classic", "-halt", "-r", "--json=" + doc, "-C", out, path],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                with open(doc, encoding="utf-8") as f:
                    j = json.load(f)
                if j["status"] == 4:
                    continue
                with self.subTest(os.path.basename(path)):
                    t = porlanx.open(path)
                    compare(t, j, out)
                    found += sum(m.kind == "transmission" for m in t.members)
        if os.path.isdir(corpus):
            self.assertGreater(found, 0)
        for m in porlanx.open(os.path.join(top, "examples", "EXAMPLE.XMI")).members:
            with self.assertRaises(porlanx.Error):
                m.open()

    def test_text_options(self):
        path = os.path.join(top, "examples", "EXAMPLE.XMI")
        for args, kw, enc in (((), {}, "latin-1"), (("--lf", "--utf8"), {"lf": True, "utf8": True}, "utf-8"),
                              (("--lf", "--utf8", "--codepage=1047", "--upper"),
                               {"lf": True, "utf8": True, "codepage": 1047, "upper": True}, "utf-8"),
                              (("+seq", "-trim", "--ext=asm"), {"seq": True, "trim": False, "ext": "asm"},
                               "latin-1"),
                              # Untranslated, the text is the records' bytes, whatever utf8 says.
                              (("-tran", "--utf8"), {"translate": False, "utf8": True}, "latin-1")):
            with self.subTest(args):
                files, _ = command(path, *args)
                t = porlanx.open(path, **kw)
                self.assertEqual({m.file: m.text().encode(enc) for m in t.members}, files)

    def test_names_with_national_letters(self):
        # A map that makes the EBCDIC A an ISO 8859-1 A-umlaut: names, files
        # and the lookup by name keep it.
        path = os.path.join(top, "examples", "EXAMPLE.XMI")
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "PORLANX.MAP"), "w") as f:
                f.write("C1 C4\n")
            out = os.path.join(d, "out")
            subprocess.run([program, "--classic", "-halt", "-C", out, os.path.abspath(path)], cwd=d,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            t = porlanx.open(path, map="C1 C4\n")
            self.assertEqual([m.name for m in t.members], ["\u00c4SMJOB", "HELLO", "P\u00c4YC\u00c4LC", "SHOWTIME"])
            m = t.member("P\u00c4YC\u00c4LC")
            self.assertIn(m.file, os.listdir(out))
            with open(os.path.join(out, m.file), "rb") as f:
                self.assertEqual(m.text().encode("latin-1"), f.read())
            x = t.extract(os.path.join(d, "again"))
            self.assertEqual(sorted(os.listdir(os.path.join(d, "again"))), sorted(os.listdir(out)))
            self.assertEqual(x.status, 0)

    def test_the_example_as_the_readme_shows_it(self):
        path = os.path.join(top, "examples", "EXAMPLE.XMI")
        t = porlanx.open(path)
        self.assertEqual(t.sent, datetime.datetime(2024, 3, 15, 10, 15, 30))
        m = t.member("ASMJOB")
        self.assertEqual(m.stats.created, datetime.date(2023, 2, 14))
        self.assertEqual(m.stats.modified, datetime.datetime(2024, 3, 14, 10, 15))
        self.assertTrue(m.text().startswith("//ASMJOB   JOB (ACCT)"))
        with self.assertRaises(KeyError):
            t.member("NOSUCH")
        # A path, bytes, a seekable file object, one that cannot seek: the same.
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "rb") as f:
            seekable = porlanx.open(f).member("HELLO").text()

        class Stream(io.RawIOBase):
            def __init__(self, b):
                self.b = io.BytesIO(b)

            def readable(self):
                return True

            def readinto(self, buf):
                n = self.b.readinto(buf)
                return n

        stream = porlanx.open(io.BufferedReader(Stream(data))).member("HELLO").text()
        self.assertEqual({seekable, stream, porlanx.open(data).member("HELLO").text()},
                         {t.member("HELLO").text()})
        with tempfile.TemporaryDirectory() as d:
            x = t.extract(os.path.join(d, "out"))
            self.assertEqual(x.status, 0)
            self.assertEqual(sorted(os.listdir(os.path.join(d, "out"))),
                             ["asmjob.txt", "hello.txt", "paycalc.txt", "showtime.txt"])
            # Again under skip_old (-n): every file there is kept, none replaced.
            with open(os.path.join(d, "out", "hello.txt"), "wb") as f:
                f.write(b"MINE")
            x = porlanx.open(path, skip_old=True).extract(os.path.join(d, "out"))
            self.assertEqual(x.status, 0)
            self.assertIn("hello.txt             0          0 kept: the file exists", x.report)
            with open(os.path.join(d, "out", "hello.txt"), "rb") as f:
                self.assertEqual(f.read(), b"MINE")


class Errors(unittest.TestCase):
    def test_input_that_is_no_transmission(self):
        for data in (b"", b"hello, world\n" * 100, bytes(4096)):
            with self.assertRaises(porlanx.Error) as e:
                porlanx.open(data)
            self.assertEqual(str(e.exception), "Input file not a TSO TRANSMIT dataset")
        with self.assertRaises(porlanx.Error) as e:
            porlanx.open("/nonexistent/LIB.XMI")
        self.assertIn("Error opening input file /nonexistent/LIB.XMI", str(e.exception))
        with self.assertRaises(porlanx.Error):
            porlanx.open(os.path.join(top, "examples", "EXAMPLE.XMI"), map="C1 6\n")

    def test_damaged_transmissions_open_as_far_as_they_are_whole(self):
        with open(os.path.join(top, "examples", "EXAMPLE.XMI"), "rb") as f:
            data = f.read()
        for n in range(0, len(data), 211):
            cut = data[:n]
            try:
                t = porlanx.open(cut)
            except porlanx.Error:
                continue
            self.assertTrue(t.warnings)
            for m in t.members:
                if m.check == "no data":
                    with self.assertRaises(porlanx.Error):
                        m.bytes()
                else:
                    m.bytes()
        damaged = bytearray(data)
        for at in range(300, len(damaged), 37):
            damaged[at] ^= 0x5A
        try:
            t = porlanx.open(bytes(damaged))
            for m in t.members:
                try:
                    m.text()
                except porlanx.Error:
                    pass
        except porlanx.Error:
            pass


@unittest.skipUnless(os.environ.get("BIG"), "BIG names no large transmission")
class Memory(unittest.TestCase):
    def test_flat_memory_member_by_member(self):
        big = os.environ["BIG"]
        t = porlanx.open(big)
        total = 0
        before = None
        for i, m in enumerate(t.members):
            total += len(m.bytes())
            if i == 2:
                before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        self.assertGreater(total, 50_000_000)
        # The peak grows by far less than the data read (ru_maxrss in KB).
        self.assertLess((after - before) * 1024, total / 10)


if __name__ == "__main__":
    unittest.main()
