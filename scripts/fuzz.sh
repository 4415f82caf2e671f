#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz), writes the seed corpus
# and fuzzes whole runs for SECONDS (default 60) with JOBS processes
# (default 1), then the library (fuzz_lib: open and every member's data) for
# half as long. New inputs collect in fuzz/corpus-run; a finding is written
# to build-fuzz/findings and fails the script. PORLANX_FUZZ_BUILD and
# PORLANX_FUZZ_CORPUS name other folders for them. See fuzz/README.md.
#
# usage: fuzz.sh [SECONDS [JOBS]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${2:-1}
bash "$top/scripts/deps.sh" fuzz
build=${PORLANX_FUZZ_BUILD:-$top/build-fuzz}
corpus=${PORLANX_FUZZ_CORPUS:-$top/fuzz/corpus-run}
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DPORLANX_FUZZ=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_run fuzz_lib mkseeds
rm -rf "$build/seeds"
mkdir -p "$build/seeds" "$build/findings" "$corpus"
"$build/mkseeds" "$build/seeds"
# The real transmissions beside the project, when they are there, seed it
# too: their first 60000 bytes behind the head of the default options.
real="$top/../shared/corpus"
seeddirs=("$build/seeds")
if [ -d "$real" ]; then
  rm -rf "$build/realseeds"
  mkdir -p "$build/realseeds"
  for f in "$real"/*; do
    case $f in *.md | *.tsv) continue ;; esac
    { printf '\000\000\000\010\000\000\000\000\000'; head -c 60000 "$f"; } >"$build/realseeds/$(basename "$f")"
  done
  seeddirs+=("$build/realseeds")
fi

# Per input at most 10 seconds and 2 GB; no single allocation over 256 MB.
flags=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -max_len=70000
       -dict="$top/fuzz/porlanx.dict" -artifact_prefix="$build/findings/"
       -print_final_stats=1)
log="$build/fuzz.log"
rm -f "$log" "$build"/fuzz-*.log
# Each fuzzing process makes its scratch directory here; an interrupted one
# leaves it behind.
export TMPDIR="$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
before=$(ls "$build/findings" | wc -l)
status=0
if [ "$jobs" -gt 1 ]; then
  # Each job writes its own fuzz-N.log in the current directory.
  (cd "$build" && "$build/fuzz_run" "${flags[@]}" -max_total_time="$seconds" -jobs="$jobs" \
     -workers="$jobs" "$corpus" "${seeddirs[@]}" >"$log" 2>&1) || status=$?
else
  "$build/fuzz_run" "${flags[@]}" -max_total_time="$seconds" \
    "$corpus" "${seeddirs[@]}" >"$log" 2>&1 || status=$?
fi
shopt -s nullglob
logs=("$log" "$build"/fuzz-*.log)
grep -h -E '^#[0-9]+[[:space:]]+DONE|^stat::' "${logs[@]}" || true
after=$(ls "$build/findings" | wc -l)
if [ "$status" -ne 0 ] || [ "$after" -ne "$before" ] ||
   grep -q -E '^==[0-9]+==|^SUMMARY: |^fuzz_run: ' "${logs[@]}"; then
  grep -h -B2 -A30 -E '^==[0-9]+==|^fuzz_run: ' "${logs[@]}" | head -n 80 || true
  echo "fuzz: a finding (status $status); inputs in $build/findings, log in $log" >&2
  exit 1
fi
echo "fuzz: ${seconds} s without a finding"

# The library: the seeds' transmissions (those without a map file) behind
# an options byte of their own, and the real files'.
libseconds=$(( (seconds + 1) / 2 ))
rm -rf "$build/libseeds"
mkdir -p "$build/libseeds" "$build/libcorpus"
i=0
for f in "$build"/seeds/* "$build"/realseeds/*; do
  [ -f "$f" ] || continue
  i=$((i + 1))
  setup=$(od -An -tu1 -j3 -N1 "$f" | tr -d ' ')
  [ $((setup & 128)) -eq 0 ] || continue
  { printf "\\$(printf %03o $((i % 256)))"; tail -c +10 "$f"; } >"$build/libseeds/$i"
done
liblog="$build/fuzz-lib.log"
status=0
before=$(ls "$build/findings" | wc -l)
"$build/fuzz_lib" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -max_len=70000 \
  -artifact_prefix="$build/findings/lib-" -print_final_stats=1 -max_total_time="$libseconds" \
  "$build/libcorpus" "$build/libseeds" >"$liblog" 2>&1 || status=$?
grep -h -E '^#[0-9]+[[:space:]]+DONE|^stat::' "$liblog" || true
after=$(ls "$build/findings" | wc -l)
if [ "$status" -ne 0 ] || [ "$after" -ne "$before" ] || grep -q -E '^==[0-9]+==|^SUMMARY: |^fuzz_lib: ' "$liblog"; then
  grep -h -B2 -A30 -E '^==[0-9]+==|^fuzz_lib: ' "$liblog" | head -n 80 || true
  echo "fuzz: a finding in the library (status $status); inputs in $build/findings, log in $liblog" >&2
  exit 1
fi
echo "fuzz: the library ${libseconds} s without a finding"
