#!/usr/bin/env bash
# The JavaScript package (js/), built and tested as its users get it: the
# library's entry points and the command's own run linked with Emscripten in
# the browser build's folder (build-web, where scripts/web.sh puts the page
# together around the package), the package put together in
# build-web/porlanx-js and packed by npm into build-web/porlanx-VERSION.tgz,
# then its tests (js/test/porlanx.test.mjs): the example and the real
# transmissions beside the repository against the Linux build's files, report
# and JSON report, damaged input, the package installed from the .tgz into a
# fresh folder under CommonJS and ES modules, its classic script and (with
# Chromium) its ES module form in a browser. PORLANX_WEB_BUILD names another
# build folder; JOBS the number of build jobs (default: the processors).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PORLANX_WEB_BUILD:-$top/build-web}
jobs=${JOBS:-$(nproc)}
start=$SECONDS
bash "$top/scripts/deps.sh"

need=()
command -v emcc >/dev/null || need+=(emscripten)
[ -f /usr/share/nodejs/acorn/package.json ] || need+=(node-acorn)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
DEBIAN_FRONTEND=noninteractive bash "$top/scripts/aptinstall.sh" "${need[@]+"${need[@]}"}"
# Debian's emcc runs its JavaScript tools with the node on the PATH; one that
# is not Debian's own finds Debian's acorn only through NODE_PATH.
if ! node -e 'require("acorn")' 2>/dev/null; then
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
fi

version=$(sed -n 's/^project(porlanx VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || { echo "js: no project(porlanx VERSION ...) in CMakeLists.txt" >&2; exit 1; }

emcmake cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target porlanx_js
node "$top/js/assemble.mjs" "$build/porlanx_js.js" "$build/porlanx-js" "$version"
rm -f "$build/porlanx-$version.tgz"
(cd "$build/porlanx-js" && npm pack --silent --pack-destination "$build" >/dev/null)
tgz=$build/porlanx-$version.tgz
[ -f "$tgz" ] || { echo "js: npm pack made no $tgz" >&2; exit 1; }
echo "js: built in $((SECONDS - start)) s"

# The Linux program the tests compare with: the one scripts/test.sh built,
# else one built in a folder of its own.
native=$top/build
nativeflags=()
if [ ! -f "$native/CMakeCache.txt" ]; then
  native=$build/native
  nativeflags=(-DBUILD_TESTING=OFF)
fi
cmake -S "$top" -B "$native" "${nativeflags[@]+"${nativeflags[@]}"}" >/dev/null
cmake --build "$native" -j"$jobs" --target porlanx >/dev/null

PORLANX="$native/porlanx" PORLANX_JS="$build/porlanx-js" PORLANX_TGZ="$tgz" \
  CORPUS="$top/../shared/corpus" node --test "$top/js/test/porlanx.test.mjs"
echo "js: built and tested in $((SECONDS - start)) s; the package: $tgz"
