"""porlanx: IBM TSO/E TRANSMIT files (.XMI) read as the porlanx command reads them.

    import porlanx
    t = porlanx.open("LIB.XMI", lf=True, utf8=True)   # a path, bytes, or a binary file object
    for m in t.members: print(m.name, m.stats.modified if m.stats else None, m.check)
    print(t.member("ASMJOB").text())                  # str; .bytes() for bytes
    t.extract("out")
"""
from ._porlanx import Error, Extraction, File, Member, Stats, Transmission, __version__, open

__all__ = ["Error", "Extraction", "File", "Member", "Stats", "Transmission", "open", "__version__"]
