#!/usr/bin/env bash
# Checks README.md's example: runs its example command (bash scripts/example.sh), then replays the
# console session at the top of the README in a fresh folder holding examples/EXAMPLE.XMI, with the
# porlanx just built first on the PATH, and compares each command's output with the README's text
# (trailing blanks and CRs aside, which the README cannot show).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

out=$(bash "$top/scripts/example.sh")
grep -qx "Done" <<<"$out" || { echo "$out"; echo "readme-example: example.sh printed no Done" >&2; exit 1; }
grep -q "^Member files written in " <<<"$out" || { echo "$out"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/porlanx-readme-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The session: the lines of the code block after the "<!-- session" marker.
awk '/^<!-- session/ {on = 1; next} on && /^```/ {if (inblock) exit; inblock = 1; next} inblock' \
  "$top/README.md" >"$work/session"
grep -q '^\$ ' "$work/session" || { echo "readme-example: no session in README.md" >&2; exit 1; }

mkdir "$work/run"
cp "$top/examples/EXAMPLE.XMI" "$work/run/"
: >"$work/replay"
while IFS= read -r line; do
  case $line in
  '$ '*)
    echo "$line" >>"$work/replay"
    (cd "$work/run" && PATH="$top/build:$PATH" bash -c "${line#\$ }" </dev/null) >>"$work/replay" 2>&1
    ;;
  esac
done <"$work/session"

strip() { sed 's/[[:space:]]*$//' "$1"; }
if ! diff -u <(strip "$work/session") <(strip "$work/replay"); then
  echo "readme-example: README.md's session differs from porlanx's output (above)" >&2
  exit 1
fi
echo "readme-example: example command and README session OK"
