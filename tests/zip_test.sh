#!/usr/bin/env bash
# The Windows download: `cpack -G ZIP` in the Windows build folder makes
# porlanx-VERSION-win64.zip, one folder of that name holding porlanx.exe, the
# README (the Windows part first) and the license, the manual page as plain
# text (these three with CR LF line ends, the page naming the files beside
# porlanx.exe) and every map file; the porlanx.exe in it needs no DLL beyond Windows' own, and runs.
#
#   zip_test.sh SOURCE BUILD OBJDUMP [EMULATOR...]
set -euo pipefail
src=$1 build=$2 objdump=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/porlanx-zip-XXXXXX")
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(porlanx VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
name=porlanx-$version-win64

(cd "$build" && cpack -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
zip=$work/out/$name.zip
[ -f "$zip" ] || { echo "no $name.zip:"; ls "$work/out"; exit 1; }

{
  echo "$name/porlanx.exe"
  echo "$name/README.md"
  echo "$name/porlanx.txt"
  [ -f "$src/LICENSE" ] && echo "$name/LICENSE"
  (cd "$src/maps" && find . -name '*.map' | sed "s|^\./|$name/maps/|")
} | sort >"$work/want"
cmake -E tar tf "$zip" | grep -v '/$' | sort >"$work/got"
diff -u "$work/want" "$work/got"

mkdir "$work/x"
(cd "$work/x" && cmake -E tar xf "$zip")
top=$work/x/$name
(cd "$src/maps" && find . -name '*.map') | while read -r m; do cmp "$src/maps/$m" "$top/maps/$m"; done

# Every line of the text file $1 ends in CR LF.
crlf() {
  if [ "$(grep -c $'\r$' "$1")" -ne "$(wc -l <"$1")" ] || [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" != '\n' ]; then
    echo "$(basename "$1"): a line without CR LF"
    exit 1
  fi
}
# The license: the source's, with CR LF line ends.
if [ -f "$src/LICENSE" ]; then
  crlf "$top/LICENSE"
  tr -d '\r' <"$top/LICENSE" | cmp - "$src/LICENSE"
fi
# The README, with CR LF line ends: the source's introduction, then its
# Windows section first, and no section on building from source; every
# section it holds is the source's.
crlf "$top/README.md"
tr -d '\r' <"$top/README.md" >"$work/readme"
headings() { grep '^## ' "$1"; }
[ "$(headings "$work/readme" | head -1)" = "## Windows" ] || { echo "README.md: not the Windows section first"; exit 1; }
for gone in "## Setting up" "## Benchmark and fuzzer" "## Source folders"; do
  if grep -qx "$gone" "$work/readme"; then echo "README.md: holds \"$gone\""; exit 1; fi
done
grep -q "(it is not\$" "$work/readme" || { echo "README.md: its example not said to be missing"; exit 1; }
if grep -q '^<!--' "$work/readme"; then echo "README.md: holds the source tree's marks"; exit 1; fi
# The section headed $2 of the file $1, without its heading.
section() { awk -v h="$2" '/^## / {on = ($0 == h); next} on' "$1"; }
# The manual page is named as the download holds it.
manpage='s|`man porlanx` (or `man -l doc/porlanx.1`)|`porlanx.txt` beside `porlanx.exe`|'
while IFS= read -r h; do
  diff -u <(section "$src/README.md" "$h" | sed "$manpage") <(section "$work/readme" "$h") ||
    { echo "README.md: $h is not the source's"; exit 1; }
done < <(headings "$work/readme")
grep -qF 'manual page, `porlanx.txt` beside `porlanx.exe`.' "$work/readme" ||
  { echo "README.md: the manual page not named as the download holds it"; exit 1; }
# The manual page as text: its title line with the version, CR LF line ends,
# no backspace overstrikes and no escape sequences; the map files beside
# porlanx.exe, no folder of a Linux installation.
grep -q "porlanx $version" "$top/porlanx.txt"
grep -q '^PORLANX(1) .*PORLANX(1)'$'\r''$' "$top/porlanx.txt"
if grep -q $'[\b\033]' "$top/porlanx.txt"; then echo "porlanx.txt holds overstrikes"; exit 1; fi
crlf "$top/porlanx.txt"
tr -d '\r' <"$top/porlanx.txt" | tr -s ' \n' '  ' >"$work/words"
for want in 'in the folder maps\ beside porlanx.exe' 'copy C:\porlanx\maps\cp273.map PORLANX.MAP'; do
  grep -qF "$want" "$work/words" || { echo "porlanx.txt: no \"$want\""; exit 1; }
done
if grep -n '/usr/' "$top/porlanx.txt"; then echo "porlanx.txt names folders of a Linux installation"; exit 1; fi

# Windows' own DLLs only: no runtime of the compiler (libstdc++, libgcc,
# libwinpthread) to ship beside it.
"$objdump" -p "$top/porlanx.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u \
  >"$work/dlls"
own='^(kernel32|msvcrt|advapi32|user32|shell32|ws2_32|bcrypt|ntdll|ucrtbase|api-ms-win-.*)\.dll$'
if grep -v -E "$own" "$work/dlls"; then echo "porlanx.exe needs the DLLs above"; exit 1; fi

if [ $# -gt 0 ]; then
  about=$(cd "$work" && "$@" "$top/porlanx.exe" +about </dev/null || true)
  grep -q "porlanx" <<<"$about" || { echo "porlanx.exe +about printed: $about"; exit 1; }
fi
echo "$name.zip: $(wc -l <"$work/got") files; porlanx.exe imports $(tr '\n' ' ' <"$work/dlls")"
