#!/usr/bin/env bash
# The library in its two forms, built and tested as their users get them:
# the C++ library installed with `cmake --install` (build-lib/prefix) and a
# program built against it in a fresh folder with find_package(porlanx), and
# one with pkg-config; the Python module installed with pip into a venv of
# Debian's python3 (build-lib/venv), its tests run against the command on the
# example, the real transmissions beside the repository and a generated
# transmission of 100 MB; and its wheel built (build-lib/dist).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
want=()
for p in cmake g++ pkg-config pybind11-dev python3-pybind11 python3-venv python3-build python3-setuptools \
         python3-wheel python3-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || want+=("$p")
done
bash scripts/aptinstall.sh "${want[@]+"${want[@]}"}"

build=$top/build-lib
cmake -S . -B "$build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j8 --target porlanx porlanxlib mkbench >/dev/null
rm -rf "$build/prefix"
cmake --install "$build" --prefix "$build/prefix" >/dev/null

# A program of its own, in a fresh folder, built against the installed package.
work=$(mktemp -d "${TMPDIR:-/tmp}/porlanx-lib-XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(uselib CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(porlanx REQUIRED)
add_executable(uselib uselib.cc)
target_link_libraries(uselib PRIVATE porlanx::porlanx)
CM
cat >"$work/uselib.cc" <<'CC'
#include <porlanx/porlanx.h>
#include <cstdio>
int main(int argc, char** argv) {
  auto t = porlanx::open(argv[1]);
  if (!t) {
    std::printf("error: %s\n", t.error.c_str());
    return 1;
  }
  for (const porlanx::Member* m : t->members())
    std::printf("%s %s %s\n", m->name.c_str(), m->stats ? m->stats->modified.c_str() : "-", m->check.c_str());
  auto m = t->member("ASMJOB");
  if (!m) return 1;
  auto text = (*m)->text();
  if (!text) return 1;
  std::fwrite(text->data(), 1, text->size(), stdout);
  return 0;
}
CC
cmake -S "$work" -B "$work/b" -DCMAKE_PREFIX_PATH="$build/prefix" >/dev/null
cmake --build "$work/b" >/dev/null
"$work/b/uselib" examples/EXAMPLE.XMI >"$work/got"
(mkdir "$work/cmd" && cd "$work/cmd" && "$build/porlanx" --classic -halt "$top/examples/EXAMPLE.XMI" >/dev/null)
tail -c "$(stat -c %s "$work/cmd/asmjob.txt")" "$work/got" | cmp - "$work/cmd/asmjob.txt"
head -1 "$work/got" | grep -qx "ASMJOB 2024-03-14T10:15:00 ok"
if "$work/b/uselib" LICENSE >"$work/bad"; then exit 1; fi
grep -qx "error: Input file not a TSO TRANSMIT dataset" "$work/bad"
libdir=$(ls -d "$build"/prefix/lib*/pkgconfig)
g++ -std=c++20 "$work/uselib.cc" -o "$work/pc" $(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs porlanx)
"$work/pc" examples/EXAMPLE.XMI | cmp - "$work/got"
echo "C++ library: installed, built against with find_package and pkg-config"

# The Python module, as a user installs it, and its tests.
rm -rf "$build/venv"
/usr/bin/python3 -m venv --system-site-packages "$build/venv"
"$build/venv/bin/pip" install --no-build-isolation --no-index . >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
"$build/mkbench" scale "$build/big.xmi" 100 >/dev/null
(cd "$work" && PORLANX="$build/porlanx" BIG="$build/big.xmi" CORPUS="$top/../shared/corpus" \
   "$build/venv/bin/python" "$top/tests/python/test_porlanx.py")
rm -f "$build/big.xmi"
/usr/bin/python3 -m build --no-isolation --wheel --outdir "$build/dist" >"$work/wheel.log" 2>&1 || { cat "$work/wheel.log"; exit 1; }
echo "Python module: installed with pip, tested; wheel $(basename "$build"/dist/porlanx-*.whl)"
