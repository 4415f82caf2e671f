# Type hints of the module porlanx (the binding in python/porlanx_module.cc).
import datetime
import os
from typing import BinaryIO, Iterable, Optional, Union

__version__: str

class Error(Exception):
    """The input cannot be read or is no transmission, an option is wrong, or a member's data cannot be had."""

class Stats:
    """A member's ISPF statistics."""
    version: str                                # "VV.MM"
    created: Optional[datetime.date]            # None when the date is none
    modified: Optional[datetime.datetime]       # naive; None when the date or time is none
    lines: int
    initial: int
    changed: int
    user: str

class Member:
    """A member of a library, or the file of a sequential dataset (File.data)."""
    name: str                                   # as the report shows it
    library: str                                # the dataset it belongs to
    ttr: str                                    # six hexadecimal digits
    alias: bool
    stats: Optional[Stats]
    file: Optional[str]                         # its file's name; None without a row
    size: int                                   # the bytes of its file
    records: int
    check: str                                  # "ok", "no statistics", "wrong count", "open error",
                                                # "write error", "cut short", "record too long", "kept",
                                                # "not selected", "no data", "not supported"
    kind: Optional[str]                         # "text", "bytes", "transmission"; None: not read
    def text(self) -> str:
        """The data as its file holds it under the options; Error for a member written as its bytes."""
    def bytes(self) -> bytes:
        """The records' bytes, as raw=True writes them, whatever the options."""
    def open(
        self,
        *,
        translate: bool = True,
        seq: bool = False,
        trim: bool = True,
        rdw: bool = False,
        raw: bool = False,
        lf: bool = False,
        utf8: bool = False,
        codepage: int = 0,
        ext: str = "TXT",
        map: Union[None, str, bytes, os.PathLike[str]] = None,
        upper: bool = False,
        touch: bool = False,
        keep: bool = False,
        skip_old: bool = False,
        member: Union[None, str, Iterable[str]] = None,
    ) -> "Transmission":
        """A member of kind "transmission": the nested transmission, opened from its bytes as open() opens one."""

class File:
    """One file of the transmission."""
    kind: str                                   # "message", "library", "sequential", "unsupported"
    text: Optional[str]                         # a message's text
    dataset: Optional[str]
    format: Optional[str]                       # "PDS", "PDSE", "PDSE program objects"
    dsorg: Optional[str]
    recfm: Optional[str]
    lrecl: int
    blksize: int
    members: list[Member]
    data: Optional[Member]                      # a sequential dataset's file

class Extraction:
    """What writing the files gave, as the command's run."""
    status: int
    warnings: list[str]
    errors: list[str]
    report: str

class Transmission:
    sender: tuple[str, str]                     # (user, node); "" while unknown
    receiver: tuple[str, str]
    sent: Optional[datetime.datetime]
    message: Optional[str]
    files: list[File]
    members: list[Member]                       # every file's members, in order
    warnings: list[str]
    errors: list[str]
    status: int                                 # the command's exit status, files written nowhere
    report: str                                 # the command's report, files written nowhere
    def member(self, name: str) -> Member:
        """The first member of the name; KeyError when there is none."""
    def extract(self, folder: Union[str, os.PathLike[str]]) -> Extraction:
        """Writes the files into folder as the command does."""

def open(
    source: Union[str, os.PathLike[str], bytes, bytearray, memoryview, BinaryIO],
    *,
    translate: bool = True,
    seq: bool = False,
    trim: bool = True,
    rdw: bool = False,
    raw: bool = False,
    lf: bool = False,
    utf8: bool = False,
    codepage: int = 0,
    ext: str = "TXT",
    map: Union[None, str, bytes, os.PathLike[str]] = None,
    upper: bool = False,
    touch: bool = False,
    keep: bool = False,
    skip_old: bool = False,
    member: Union[None, str, Iterable[str]] = None,
) -> Transmission:
    """Opens a transmission; porlanx.Error when it cannot be read or is no transmission."""
