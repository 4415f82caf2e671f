#!/usr/bin/env bash
# Builds porlanx and unpacks the example transmission into a fresh folder,
# showing the console report.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target porlanx >/dev/null
out=$(mktemp -d "${TMPDIR:-/tmp}/porlanx-example-XXXXXX")
cp "$top/examples/EXAMPLE.XMI" "$out/"
cd "$out"
"$top/build/porlanx" EXAMPLE
echo
echo "Member files written in $out:"
ls -l "$out"
