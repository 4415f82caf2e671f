#!/usr/bin/env bash
# The browser version: installs what is missing (Emscripten, node-acorn and
# Chromium from Debian's packages, Node.js and npm only when there are none;
# the page's npm packages in web/node_modules), builds porlanx's JavaScript
# package with Emscripten in build-web (the WebAssembly build that
# scripts/js.sh packs and tests), puts the page together around its classic
# script in build-web/porlanx-web
# and zips it as build-web/porlanx-VERSION-web.zip, then runs the browser
# test (web/test/page.test.mjs) in headless Chromium, which compares what the
# page shows and saves with what the Linux build prints and writes.
# PORLANX_WEB_BUILD names another build folder; JOBS the number of build
# jobs (default: the number of processors).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PORLANX_WEB_BUILD:-$top/build-web}
jobs=${JOBS:-$(nproc)}
start=$SECONDS
bash "$top/scripts/deps.sh"

need=()
command -v emcc >/dev/null || need+=(emscripten)
[ -f /usr/share/nodejs/acorn/package.json ] || need+=(node-acorn)
command -v chromium >/dev/null || need+=(chromium)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
DEBIAN_FRONTEND=noninteractive bash "$top/scripts/aptinstall.sh" "${need[@]}"
# Debian's emcc runs its JavaScript tools with the node on the PATH; one that
# is not Debian's own finds Debian's acorn only through NODE_PATH.
if ! node -e 'require("acorn")' 2>/dev/null; then
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
fi

version=$(sed -n 's/^project(porlanx VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || { echo "web: no project(porlanx VERSION ...) in CMakeLists.txt" >&2; exit 1; }

# The page's npm packages, as web/package-lock.json has them.
if [ ! -f "$top/web/node_modules/.package-lock.json" ] ||
   [ "$top/web/package-lock.json" -nt "$top/web/node_modules/.package-lock.json" ]; then
  (cd "$top/web" && npm ci --no-audit --no-fund)
fi

emcmake cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target porlanx_js
node "$top/js/assemble.mjs" "$build/porlanx_js.js" "$build/porlanx-js" "$version"
node "$top/web/assemble.mjs" "$build/porlanx-js/porlanx.js" "$build/porlanx-web" "$version" \
  "$build/porlanx-$version-web.zip"
echo "web: built in $((SECONDS - start)) s"

# The Linux program the test compares with: the one scripts/test.sh built,
# else one built in a folder of its own; and the benchmark's generator for
# the test's 100 MB transmission (its shape fb80: 98 MB, 20,000 members).
native=$top/build
nativeflags=()
if [ ! -f "$native/CMakeCache.txt" ]; then
  native=$build/native
  nativeflags=(-DBUILD_TESTING=OFF)
fi
cmake -S "$top" -B "$native" "${nativeflags[@]}" >/dev/null
cmake --build "$native" -j"$jobs" --target porlanx mkbench >/dev/null
big=$build/fb80.xmi
if [ ! -f "$big" ] || [ "$native/mkbench" -nt "$big" ]; then
  "$native/mkbench" fb80 "$big" >/dev/null
fi

PORLANX_WEB_DIR="$build/porlanx-web" PORLANX_WEB_ZIP="$build/porlanx-$version-web.zip" \
  PORLANX_BINARY="$native/porlanx" PORLANX_BIG="$big" PORLANX_SHOT="$build/screenshot.png" \
  node --test "$top/web/test/page.test.mjs"
echo "web: built and tested in $((SECONDS - start)) s; the page: $build/porlanx-web/index.html," \
  "its download: $build/porlanx-$version-web.zip, a screenshot: $build/screenshot.png"
