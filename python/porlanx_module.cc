// The Python module porlanx: the library's types and errors as Python's,
// and nothing of the format. Dates are datetime's, the data str (ISO 8859-1,
// or UTF-8 under utf8) or bytes, a failure porlanx.Error.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <vector>

#include "porlanx/porlanx.h"

namespace py = pybind11;

namespace {

// The date "YYYY-MM-DD" as a date, None for "".
py::object pydate(const std::string& s) {
  // Columns are fixed: "2024-03-09" gives 2024, 3 and 9 from offsets 0, 5 and 8. The length test
  // turns "" into None before substr or stoi could throw on it.
  if (s.size() < 10) return py::none();
  py::object date = py::module_::import("datetime").attr("date");
  return date(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2)));
}

// "YYYY-MM-DDTHH:MM:SS" as a naive datetime, None for "".
py::object pydatetime(const std::string& s) {
  // Nineteen characters reach the end of the seconds: in "2024-03-09T07:05:00" the time fields
  // start at 11, 14 and 17. No time zone is attached.
  if (s.size() < 19) return py::none();
  py::object datetime = py::module_::import("datetime").attr("datetime");
  return datetime(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2)),
                  std::stoi(s.substr(11, 2)), std::stoi(s.substr(14, 2)), std::stoi(s.substr(17, 2)));
}

// The library's texts (names, user ids, messages, the report's lines) as
// str: their bytes as ISO 8859-1, as the console shows them; a str given
// for a name back to those bytes.
py::str latin(const std::string& s) {
  // Each byte becomes the character of the same number (X'E9' gives U+00E9), so there is no byte
  // that cannot be decoded. A plain cast of a std::string would decode as UTF-8 and could fail on
  // such a byte.
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr));
}
py::list latins(const std::vector<std::string>& v) {
  py::list l;
  for (const std::string& s : v) l.append(latin(s));
  return l;
}
std::string unlatin(const py::str& s) {
  // The reverse of latin: "é" becomes the one byte X'E9', where casting the str to std::string
  // would give its two UTF-8 bytes and match no name. With "replace" a character above U+00FF
  // becomes "?" instead of raising.
  py::object b = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(s.ptr(), "latin-1", "replace"));
  if (!b) throw py::error_already_set();
  return b.cast<std::string>();
}

// A file name or path: as the file system gives and takes it (os.fsdecode,
// os.fsencode), so that a name with bytes above X'7F' is the one os.listdir
// shows.
py::str fsname(const std::string& s) {
  return py::module_::import("os").attr("fsdecode")(py::bytes(s));
}
// Takes what os.fsencode takes: str, bytes or an object with __fspath__. Anything else raises
// Python's own TypeError, not porlanx.Error.
std::string fspath(py::object p) {
  return py::module_::import("os").attr("fsencode")(p).cast<std::string>();
}

// A borrowed pointer: the static exception object in the module's init holds the reference, and it
// is set there before any function that raises can be called.
PyObject* Error = nullptr;  // porlanx.Error, made once when the module is imported

// error_already_set picks up the pending Python error, so PyErr_SetObject must come first.
// pybind11 hands the error back to the interpreter when the C++ exception reaches the binding.
[[noreturn]] void raise(const std::string& why) {
  PyErr_SetObject(Error, latin(why).ptr());
  throw py::error_already_set();
}

// Taken by value so that the string, which may be a whole member, can be moved out and not copied.
std::string value(porlanx::Result<std::string> r) {
  if (!r) raise(r.error);
  return std::move(*r.value);
}

py::object text(const porlanx::Member& m) {
  // The data is fetched again at each call, and a failure raises before any decoding. The member's
  // own utf8 flag picks the decoder, so it follows the options the transmission was opened with.
  std::string t = value(m.text());
  return py::reinterpret_steal<py::object>(
      m.utf8 ? PyUnicode_DecodeUTF8(t.data(), static_cast<Py_ssize_t>(t.size()), "strict")
                            : PyUnicode_DecodeLatin1(t.data(), static_cast<Py_ssize_t>(t.size()), nullptr));
}

py::bytes bytes(const porlanx::Member& m) {
  return py::bytes(value(m.bytes()));
}

// A Python file object read where it is asked, when it can seek.
porlanx::Reader filereader(py::object f) {
  // The lambda holds a reference to the file object, so it lives as long as the reader does.
  // Members are read on demand, so the caller must also leave the file open: after a close, seek
  // raises and the read gives -1. Calling, copying or destroying this reader touches Python
  // objects and needs the interpreter lock; the bindings here do not release it around library
  // calls.
  return [f](unsigned char* buf, size_t n, long long at) -> long {
    try {
      // Every read seeks first, so the position left by an earlier read, or by the caller, does
      // not matter.
      f.attr("seek")(at);
      py::bytes b = f.attr("read")(n);
      std::string s = b;
      memcpy(buf, s.data(), s.size());
      // The count is what read() returned, which may be less than n; an empty result gives 0, the
      // end of the input.
      return static_cast<long>(s.size());
    } catch (py::error_already_set&) {
      // The Python error is dropped here: the library knows only -1 and words the failure itself.
      return -1;
    }
  };
}

// The options of open() and Member.open(), from their keywords.
porlanx::Options pyoptions(bool translate, bool seq, bool trim, bool rdw, bool raw, bool lf, bool utf8,
                           int codepage, const std::string& ext, py::object map, bool upper, bool touch,
                           bool keep, bool skip_old, py::object member) {
  // The parameters are passed by position, and many neighbours are bool, so a changed order
  // compiles without a word and swaps options. Keep it the same here, in pyopen and memberopen,
  // and in both py::arg lists.
  porlanx::Options o;
  o.translate = translate;
  o.seq = seq;
  o.trim = trim;
  o.rdw = rdw;
  o.raw = raw;
  o.lf = lf;
  o.utf8 = utf8;
  o.codepage = codepage;
  o.ext = ext;
  o.upper = upper;
  o.touch = touch;
  o.keep = keep;
  o.skipold = skip_old;
  py::object os = py::module_::import("os");
  // A map of one line given as a str must keep its line end, or it is taken as a path; given as
  // bytes it is text in either case.
  if (!map.is_none()) {
    // bytes, or a str holding a line end, are the map's text; else a path.
    if (py::isinstance<py::bytes>(map)) {
      o.maptext = map.cast<std::string>();
    } else if (py::isinstance<py::str>(map) && map.cast<std::string>().find('\n') != std::string::npos) {
      o.maptext = map.cast<std::string>();
    } else {
      o.mapfile = fspath(map);
    }
  }
  // A str is tested first because it is iterable itself: "ABC" would otherwise become the three
  // patterns "A", "B" and "C". Any other iterable gives one pattern an item, and None leaves the
  // list empty, which selects every member.
  if (py::isinstance<py::str>(member)) {
    o.member.push_back(unlatin(member));
  } else if (!member.is_none()) {
    for (py::handle m : member) o.member.push_back(unlatin(py::str(m)));
  }
  return o;
}

porlanx::Transmission pyopen(py::object source, bool translate, bool seq, bool trim, bool rdw, bool raw,
                             bool lf, bool utf8, int codepage, const std::string& ext, py::object map,
                             bool upper, bool touch, bool keep, bool skip_old, py::object member) {
  porlanx::Options o = pyoptions(translate, seq, trim, rdw, raw, lf, utf8, codepage, ext, map, upper,
                                 touch, keep, skip_old, member);
  porlanx::Result<porlanx::Transmission> t;
  // The order of the tests decides: bytes are the transmission's content, not a path as os
  // functions would take them, and an object with both __fspath__ and read is opened by its path.
  if (py::isinstance<py::bytes>(source) || py::isinstance<py::bytearray>(source) ||
      py::isinstance<py::memoryview>(source)) {
    std::string b = py::bytes(source).cast<std::string>();
    // The library copies the bytes, so b may end with this block.
    t = porlanx::open(b.data(), b.size(), o);
  } else if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
    t = porlanx::open(fspath(source), o);
  } else if (py::hasattr(source, "read")) {
    // An object without a seekable method counts as one that cannot seek, and is read whole below.
    bool seekable = py::hasattr(source, "seekable") && source.attr("seekable")().cast<bool>();
    if (seekable) {
      // Seeking to the end (whence 2) returns the offset there, which is the size. The caller's
      // position in the file is not restored.
      py::object end = source.attr("seek")(0, 2);
      long long size = end.cast<long long>();
      // The name serves the messages only. It need not be a str (a file opened on a descriptor has
      // a number), hence py::str around it.
      py::object name = py::getattr(source, "name", py::str("(file)"));
      t = porlanx::open(filereader(source), size, unlatin(py::str(name)), o);
    } else {
      // The library asks for bytes at offsets, which a stream cannot serve, so all of it is held
      // in memory.
      std::string b = source.attr("read")().cast<py::bytes>();
      t = porlanx::open(b.data(), b.size(), o);
    }
  } else {
    throw py::type_error("porlanx.open takes a path, bytes or a binary file object");
  }
  if (!t) raise(t.error);
  return std::move(*t.value);
}

// A member of kind "transmission": the nested transmission, opened from
// its bytes with the options.
porlanx::Transmission memberopen(const porlanx::Member& x, bool translate, bool seq, bool trim, bool rdw,
                                 bool raw, bool lf, bool utf8, int codepage, const std::string& ext,
                                 py::object map, bool upper, bool touch, bool keep, bool skip_old,
                                 py::object member) {
  // Nothing is inherited from the outer transmission's options: one opened with utf8=True needs
  // utf8=True here again, or the nested text is ISO 8859-1.
  auto t = x.open(pyoptions(translate, seq, trim, rdw, raw, lf, utf8, codepage, ext, map, upper, touch,
                            keep, skip_old, member));
  if (!t) raise(t.error);
  return std::move(*t.value);
}

}  // namespace

// The name must match the extension module's file name, since Python looks for the init function
// PyInit__porlanx.
PYBIND11_MODULE(_porlanx, m) {
  m.doc() = "porlanx: IBM TSO/E TRANSMIT files (.XMI) read as the porlanx command reads them";
  static py::exception<std::runtime_error> error(m, "Error");
  Error = error.ptr();
  m.attr("__version__") = porlanx::version();

  // None of these classes has a py::init, so Python code gets instances from the library and
  // cannot make its own. Types are looked up when a call returns, which lets Member.open give a
  // Transmission, registered further down.
  py::class_<porlanx::Stats>(m, "Stats")
      .def_readonly("version", &porlanx::Stats::version)
      .def_property_readonly("created", [](const porlanx::Stats& s) { return pydate(s.created); })
      .def_property_readonly("modified", [](const porlanx::Stats& s) { return pydatetime(s.modified); })
      .def_readonly("lines", &porlanx::Stats::lines)
      .def_readonly("initial", &porlanx::Stats::initial)
      .def_readonly("changed", &porlanx::Stats::changed)
      .def_property_readonly("user", [](const porlanx::Stats& s) { return latin(s.user); });

  // Captured by value in the properties below, which outlive this init function. The return type
  // is spelled out because None and str are different C++ types.
  auto orempty = [](const std::string& s) -> py::object {
    if (s.empty()) return py::none();
    return latin(s);
  };
  py::class_<porlanx::Member>(m, "Member")
      .def_property_readonly("name", [](const porlanx::Member& x) { return latin(x.name); })
      .def_property_readonly("library", [](const porlanx::Member& x) { return latin(x.library); })
      .def_property_readonly("ttr", [](const porlanx::Member& x) {
        char t[8];
        // At least six hexadecimal digits, padded with zeros: 0x1A2 gives "0001A2".
        snprintf(t, sizeof t, "%.6X", static_cast<unsigned>(x.ttr));
        return std::string(t);
      })
      .def_readonly("alias", &porlanx::Member::alias)
      .def_property_readonly("stats", [](const porlanx::Member& x) -> py::object {
        // py::cast copies an lvalue, so the Stats object stays valid without the member.
        return x.stats ? py::cast(*x.stats) : py::none();
      })
      .def_property_readonly("file", [](const porlanx::Member& x) -> py::object {
        if (x.file.empty()) return py::none();
        return fsname(x.file);
      })
      .def_readonly("size", &porlanx::Member::size)
      .def_readonly("records", &porlanx::Member::records)
      .def_readonly("check", &porlanx::Member::check)
      .def_property_readonly("kind", [](const porlanx::Member& x) -> py::object {
        if (x.kind.empty()) return py::none();
        return py::str(x.kind);
      })
      .def("text", &text)
      .def("bytes", &bytes)
      .def("open", &memberopen, py::kw_only(), py::arg("translate") = true, py::arg("seq") = false,
           py::arg("trim") = true, py::arg("rdw") = false, py::arg("raw") = false, py::arg("lf") = false,
           py::arg("utf8") = false, py::arg("codepage") = 0, py::arg("ext") = "TXT",
           py::arg("map") = py::none(), py::arg("upper") = false, py::arg("touch") = false,
           py::arg("keep") = false, py::arg("skip_old") = false, py::arg("member") = py::none(),
           "A member of kind \"transmission\": the nested transmission it holds, opened from its "
           "bytes with the options of open().")
      .def("__repr__", [](const porlanx::Member& x) { return latin("<porlanx.Member " + x.name + ">"); });

  py::class_<porlanx::File>(m, "File")
      .def_readonly("kind", &porlanx::File::kind)
      .def_property_readonly("text", [](const porlanx::File& f) -> py::object {
        // An empty message file still gives "", so None here means another kind of file, unlike
        // Transmission.message, where None means no text.
        if (f.kind != "message") return py::none();
        return py::reinterpret_steal<py::object>(
            PyUnicode_DecodeLatin1(f.text.data(), static_cast<Py_ssize_t>(f.text.size()), nullptr));
      })
      .def_property_readonly("dataset", [orempty](const porlanx::File& f) { return orempty(f.dataset); })
      .def_property_readonly("format", [orempty](const porlanx::File& f) { return orempty(f.format); })
      .def_property_readonly("dsorg", [orempty](const porlanx::File& f) { return orempty(f.dsorg); })
      .def_property_readonly("recfm", [orempty](const porlanx::File& f) { return orempty(f.recfm); })
      .def_readonly("lrecl", &porlanx::File::lrecl)
      .def_readonly("blksize", &porlanx::File::blksize)
      .def_readonly("members", &porlanx::File::members)
      .def_property_readonly("data", [](const porlanx::File& f) -> py::object {
        // A copy of the member, but its text() and bytes() still work on their own: the copy
        // shares the owner it is read from.
        return f.data ? py::cast(*f.data) : py::none();
      });

  py::class_<porlanx::Transmission::Extraction>(m, "Extraction")
      .def_readonly("status", &porlanx::Transmission::Extraction::status)
      .def_property_readonly("warnings", [](const porlanx::Transmission::Extraction& x) { return latins(x.warnings); })
      .def_property_readonly("errors", [](const porlanx::Transmission::Extraction& x) { return latins(x.errors); })
      .def_property_readonly("report", [](const porlanx::Transmission::Extraction& x) { return latin(x.report); });

  py::class_<porlanx::Transmission>(m, "Transmission")
      .def_property_readonly("sender", [](const porlanx::Transmission& t) {
        return py::make_tuple(latin(t.fromuser), latin(t.fromnode));
      })
      .def_property_readonly("receiver", [](const porlanx::Transmission& t) {
        return py::make_tuple(latin(t.touser), latin(t.tonode));
      })
      .def_property_readonly("sent", [](const porlanx::Transmission& t) { return pydatetime(t.sent); })
      .def_property_readonly("message", [](const porlanx::Transmission& t) -> py::object {
        if (t.message.empty()) return py::none();
        return py::reinterpret_steal<py::object>(
            PyUnicode_DecodeLatin1(t.message.data(), static_cast<Py_ssize_t>(t.message.size()), nullptr));
      })
      .def_readonly("files", &porlanx::Transmission::files)
      .def_property_readonly("members", [](py::object self) {
        const auto& t = self.cast<const porlanx::Transmission&>();
        py::list l;
        for (size_t i = 0; i < t.files.size(); i++) {
          // Going through the Python attributes, not t.files directly, makes each member a
          // reference that keeps its File alive, and the File its Transmission. A member kept by
          // the caller therefore stays valid after the transmission's own variable is gone.
          py::list ms = py::getattr(self, "files")[py::int_(i)].attr("members");
          for (py::handle x : ms) l.append(x);
        }
        return l;
      })
      .def_property_readonly("warnings", [](const porlanx::Transmission& t) { return latins(t.warnings); })
      .def_property_readonly("errors", [](const porlanx::Transmission& t) { return latins(t.errors); })
      .def_readonly("status", &porlanx::Transmission::status)
      .def_property_readonly("report", [](const porlanx::Transmission& t) { return latin(t.report); })
      .def("member", [](py::object self, const py::str& name) -> py::object {
        const auto& t = self.cast<const porlanx::Transmission&>();
        auto r = t.member(unlatin(name));
        // A name not found is a KeyError, as for a dict, not porlanx.Error; the library's wording
        // is dropped.
        if (!r) throw py::key_error(name);
        // The pointer leads into the transmission's own files, so nothing is copied, and
        // reference_internal keeps self alive as long as the member is.
        return py::cast(*r.value, py::return_value_policy::reference_internal, self);
      })
      .def("extract", [](const porlanx::Transmission& t, py::object folder) {
        std::string f = fspath(folder);
        auto r = t.extract(f);
        // Only a failure to run at all raises; errors met while writing are in the returned
        // Extraction's status and errors.
        if (!r) raise(r.error);
        return *r.value;
      });

  // Only source may be positional. The defaults repeat those of porlanx::Options and of
  // Member.open, so a change to one must be made in all three.
  m.def("open", &pyopen, py::arg("source"), py::kw_only(), py::arg("translate") = true,
        py::arg("seq") = false, py::arg("trim") = true, py::arg("rdw") = false, py::arg("raw") = false,
        py::arg("lf") = false, py::arg("utf8") = false, py::arg("codepage") = 0, py::arg("ext") = "TXT",
        py::arg("map") = py::none(), py::arg("upper") = false, py::arg("touch") = false,
        py::arg("keep") = false, py::arg("skip_old") = false, py::arg("member") = py::none(),
        "Opens a transmission: a path, bytes, or a binary file object (read whole first when it "
        "cannot seek).");
}
