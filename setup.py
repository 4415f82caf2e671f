# The Python module porlanx: the library's C++ sources (those CMakeLists.txt
# lists for it) and the binding python/porlanx_module.cc, built with
# pybind11 and setuptools, without any download:
#   pip install --no-build-isolation .        (in a venv)
#   python3 -m build --no-isolation           (a wheel in dist/)
import os
import re
import sys

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

top = os.path.dirname(os.path.abspath(__file__))
cmake = open(os.path.join(top, "CMakeLists.txt"), encoding="utf-8").read()
version = re.search(r"project\(porlanx VERSION ([0-9.]+)", cmake).group(1)
listed = re.search(r"add_library\(porlanxlib STATIC(.*?)\)", cmake, re.S).group(1).split()
fsys = "src/common/fsys_win.cc" if sys.platform == "win32" else "src/common/fsys.cc"

# The header CMake would generate from src/common/version.h.in.
generated = os.path.join("build-python", "generated")
os.makedirs(os.path.join(top, generated), exist_ok=True)
docs = "README.md beside porlanx.exe" if sys.platform == "win32" else "man porlanx"
text = open(os.path.join(top, "src/common/version.h.in"), encoding="utf-8").read()
text = text.replace("@PROJECT_VERSION@", version).replace("@PORLANX_DOCS@", docs)
path = os.path.join(top, generated, "version.h")
if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
    open(path, "w", encoding="utf-8").write(text)

module = Pybind11Extension(
    "porlanx._porlanx",
    sorted(listed + [fsys]) + ["python/porlanx_module.cc"],
    include_dirs=["src", "include", generated],
    define_macros=[("PORLANX_BGWRITER", "1")] if sys.platform != "win32" else [],
    cxx_std=20,
)

setup(
    name="porlanx",
    version=version,
    description="IBM TSO/E TRANSMIT files (.XMI) read as the porlanx command reads them",
    license="MIT",
    packages=["porlanx"],
    package_dir={"": "python"},
    package_data={"porlanx": ["__init__.pyi", "py.typed"]},
    ext_modules=[module],
    cmdclass={"build_ext": build_ext},
    python_requires=">=3.9",
)
