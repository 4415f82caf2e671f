#!/usr/bin/env bash
# Checks of the manual page and of what gets installed.
#
#   package_test.sh render  SOURCE BUILD   the manual page renders without a warning
#   package_test.sh package SOURCE BUILD   `cmake --install` into a DESTDIR and `cpack -G DEB`
#                                          hold the program, the manual page, every map file, the
#                                          README and the license (the package also as copyright),
#                                          and the library: its header, libporlanx.a, its CMake
#                                          package and its pkg-config file
# Exit 77 (skipped) when the tool a check needs is not installed.
set -euo pipefail
mode=$1 src=$2 build=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/porlanx-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The files an installation must hold, relative to its prefix.
expected() {
  echo bin/porlanx
  echo share/man/man1/porlanx.1
  (cd "$src/maps" && find . -name '*.map' | sed 's|^\./|share/porlanx/maps/|')
  echo share/doc/porlanx/README.md
  echo share/doc/porlanx/LICENSE
  echo include/porlanx/porlanx.h
  echo lib/libporlanx.a
  echo lib/pkgconfig/porlanx.pc
  # The targets of the build type (named after it) as porlanxTargets-CONFIG.
  for f in porlanxConfig porlanxConfigVersion porlanxTargets porlanxTargets-CONFIG; do
    echo "lib/cmake/porlanx/$f.cmake"
  done
}

# The documentation files under root/usr are the source tree's own.
samedocs() {
  cmp "$src/README.md" "$1/usr/share/doc/porlanx/README.md"
  cmp "$src/LICENSE" "$1/usr/share/doc/porlanx/LICENSE"
}

case $mode in
render)
  command -v groff >/dev/null || { echo "groff not installed; skipped"; exit 77; }
  for page in "$src/doc/porlanx.1" "$build/generated/porlanx.1"; do
    groff -man -ww -z "$page" 2>"$work/warnings"
    if [ -s "$work/warnings" ]; then
      cat "$work/warnings"
      exit 1
    fi
  done
  echo "manual page renders cleanly"
  ;;
package)
  DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
  expected | sort >"$work/want"
  (cd "$work/root/usr" && find . -type f | sed 's|^\./||; s|porlanxTargets-[a-z]*\.cmake|porlanxTargets-CONFIG.cmake|' | sort) >"$work/got"
  diff -u "$work/want" "$work/got"
  grep -q "porlanx $(sed -n 's/^project(porlanx VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")" \
    "$work/root/usr/share/man/man1/porlanx.1"
  samedocs "$work/root"
  about=$("$work/root/usr/bin/porlanx" +about || true)
  grep -q "the porlanx developers - MIT License" <<<"$about"
  grep -q "documentation: man porlanx" <<<"$about"

  command -v dpkg-deb >/dev/null || { echo "dpkg-deb not installed; package not checked"; exit 77; }
  (cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
  deb=$(ls "$work"/deb/*.deb)
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||; s|porlanxTargets-[a-z]*\.cmake|porlanxTargets-CONFIG.cmake|' | sort >"$work/debfiles"
  (expected; echo share/doc/porlanx/copyright) | sort >"$work/debwant"
  diff -u "$work/debwant" "$work/debfiles"
  dpkg-deb -x "$deb" "$work/debroot"
  samedocs "$work/debroot"
  cmp "$src/LICENSE" "$work/debroot/usr/share/doc/porlanx/copyright"
  dpkg-deb -f "$deb" Section | grep -qx utils
  echo "installed and packaged: $(wc -l <"$work/want") files in $(basename "$deb")"
  ;;
esac
