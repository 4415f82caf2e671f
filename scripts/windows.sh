#!/usr/bin/env bash
# The Windows build: installs Debian's MinGW-w64 cross compiler, Wine and
# GoogleTest's source when missing, builds porlanx.exe and its tests in
# build-win (cmake/mingw-w64-x86_64.cmake), runs the whole suite under Wine,
# runs porlanx.exe under Wine on the real transmissions in ../shared/corpus
# when that folder is there (the expectations of the corpus README, and the
# same console text and member files, byte for byte, as the Linux build),
# and makes the download build-win/porlanx-VERSION-win64.zip.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PORLANX_WIN_BUILD:-$top/build-win}
jobs=$(nproc)
bash "$top/scripts/deps.sh" test

wine64=
for w in /usr/lib/wine/wine64 /usr/lib64/wine/wine64 "$(command -v wine64 || true)"; do
  [ -n "$w" ] && [ -x "$w" ] && { wine64=$w; break; }
done
need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
[ -n "$wine64" ] || need+=(wine wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v groff >/dev/null || need+=(groff-base)
DEBIAN_FRONTEND=noninteractive bash "$top/scripts/aptinstall.sh" "${need[@]}"
if [ -z "$wine64" ]; then
  for w in /usr/lib/wine/wine64 /usr/lib64/wine/wine64 "$(command -v wine64 || true)"; do
    [ -n "$w" ] && [ -x "$w" ] && { wine64=$w; break; }
  done
fi
wineserver=$(dirname "$wine64")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DPORLANX_WINEPREFIX="$build/wine" -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$jobs"

# Wine, quiet, in a prefix of the build folder's own. One wineserver serves
# the whole script: it starts Wine's own services once (the first start of a
# new prefix takes a while), and none is started again by a test, whose
# output they would hold open.
# Wine's .NET and HTML engines (Mono, Gecko) are neither needed nor looked for.
export WINEDEBUG=-all WINEPREFIX="$build/wine" WINEDLLOVERRIDES="mscoree,mshtml="
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# A server of this prefix left by an earlier run could end while a test
# starts: it is ended first.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
start=$SECONDS
"$wine64" wineboot --init </dev/null >/dev/null 2>&1
echo "Wine started in $((SECONDS - start)) s ($WINEPREFIX)"

# A Wine process that fails to start at all (no output, under a heavy load of
# parallel starts) is tried once more; a test that fails fails twice.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --repeat until-pass:2

rc=0
corpus=$top/../shared/corpus
if [ -f "$corpus/README.md" ]; then
  python3 "$top/tests/corpus/check.py" --emulator "$wine64" "$build/porlanx.exe" "$corpus" || rc=$?
  # The Linux program beside it: the one scripts/test.sh built, else one
  # built in a folder of its own.
  native=$top/build
  [ -f "$native/CMakeCache.txt" ] || native=$build/native
  cmake -S "$top" -B "$native" >/dev/null
  cmake --build "$native" -j"$jobs" --target porlanx >/dev/null
  python3 "$top/tests/corpus/same.py" "$native/porlanx" "$build/porlanx.exe" "$wine64" \
    "$corpus" || rc=$?
else
  echo "No real-file corpus at $corpus: real-file check skipped"
fi

(cd "$build" && cpack -G ZIP >/dev/null)
echo "Windows download: $(ls "$build"/porlanx-*-win64.zip)"
exit "$rc"
