#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz), writes the seed corpus
# and fuzzes whole runs for SECONDS (default 60) with JOBS processes
# (default 1), then the library (fuzz_lib: open, every member's data,
# extract) for half as long, from the whole-run inputs converted to its
# form. New inputs collect in fuzz/corpus-run; a finding is written
# to build-fuzz/findings and fails the script. PORLANX_FUZZ_BUILD and
# PORLANX_FUZZ_CORPUS name other folders for them. With PORLANX_FUZZ_FORK=1
# the processes run under libFuzzer's -fork and go on after a finding, and
# the library is fuzzed whatever the whole runs found (the script still
# fails at its end when there are findings). See fuzz/README.md.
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
    { printf '\000\000\000\010\000\000\000\000\000\000\000\000'; head -c 60000 "$f"; } >"$build/realseeds/$(basename "$f")"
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
fork=${PORLANX_FUZZ_FORK:-}
found=0
before=$(ls "$build/findings" | wc -l)
status=0
if [ -n "$fork" ]; then
  "$build/fuzz_run" "${flags[@]}" -max_total_time="$seconds" -fork="$jobs" -ignore_crashes=1 \
    "$corpus" "${seeddirs[@]}" >"$log" 2>&1 || status=$?
elif [ "$jobs" -gt 1 ]; then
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
  [ -n "$fork" ] || exit 1
  found=1
else
  echo "fuzz: ${seconds} s without a finding"
fi

# The library: the seeds, the real files and the whole-run corpus, each
# behind the library's two bytes of the options its head gave the run
# (those with a map file left out).
libseconds=$(( (seconds + 1) / 2 ))
rm -rf "$build/libseeds"
mkdir -p "$build/libseeds" "$build/libcorpus"
for d in "${seeddirs[@]}" "$corpus"; do find "$d" -maxdepth 1 -type f; done |
  "$build/mkseeds" --lib "$build/libseeds"
liblog="$build/fuzz-lib.log"
rm -f "$liblog" "$build"/libjobs/fuzz-*.log
status=0
before=$(ls "$build/findings" | wc -l)
libflags=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -max_len=70000
          -dict="$top/fuzz/porlanx.dict" -artifact_prefix="$build/findings/lib-"
          -print_final_stats=1 -max_total_time="$libseconds")
if [ -n "$fork" ]; then
  "$build/fuzz_lib" "${libflags[@]}" -fork="$jobs" -ignore_crashes=1 \
    "$build/libcorpus" "$build/libseeds" >"$liblog" 2>&1 || status=$?
elif [ "$jobs" -gt 1 ]; then
  mkdir -p "$build/libjobs"
  (cd "$build/libjobs" && "$build/fuzz_lib" "${libflags[@]}" -jobs="$jobs" -workers="$jobs" \
     "$build/libcorpus" "$build/libseeds" >"$liblog" 2>&1) || status=$?
else
  "$build/fuzz_lib" "${libflags[@]}" "$build/libcorpus" "$build/libseeds" >"$liblog" 2>&1 || status=$?
fi
liblogs=("$liblog" "$build"/libjobs/fuzz-*.log)
grep -h -E '^#[0-9]+[[:space:]]+DONE|^stat::' "${liblogs[@]}" || true
after=$(ls "$build/findings" | wc -l)
if [ "$status" -ne 0 ] || [ "$after" -ne "$before" ] ||
   grep -q -E '^==[0-9]+==|^SUMMARY: |^fuzz_lib: ' "${liblogs[@]}"; then
  grep -h -B2 -A30 -E '^==[0-9]+==|^fuzz_lib: ' "${liblogs[@]}" | head -n 80 || true
  echo "fuzz: a finding in the library (status $status); inputs in $build/findings, log in $liblog" >&2
  exit 1
fi
echo "fuzz: the library ${libseconds} s without a finding"
[ "$found" -eq 0 ] || exit 1
