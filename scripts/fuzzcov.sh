#!/usr/bin/env bash
# Line coverage of src/ by what the fuzzers grew: builds build-cov (the fuzz
# targets with clang's source-based coverage), replays through fuzz_run the
# whole-run corpus, the seeds and the real files' seeds, and through fuzz_lib
# the library's corpus and seeds, as scripts/fuzz.sh left them, and reports
# the lines and branches of src/ run by either target, per file and in all
# (build-cov/coverage.txt). PORLANX_FUZZ_BUILD, PORLANX_FUZZ_CORPUS and
# PORLANX_COV_BUILD name other folders. See fuzz/README.md.
#
# usage: fuzzcov.sh        (after scripts/fuzz.sh SECONDS JOBS)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PORLANX_FUZZ_BUILD:-$top/build-fuzz}
corpus=${PORLANX_FUZZ_CORPUS:-$top/fuzz/corpus-run}
cov=${PORLANX_COV_BUILD:-$top/build-cov}
bash "$top/scripts/deps.sh" fuzz
if ! command -v llvm-profdata >/dev/null || ! command -v llvm-cov >/dev/null; then
  # llvm-profdata and llvm-cov: Debian's llvm package.
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && apt-get install -y -qq llvm
  elif command -v sudo >/dev/null; then
    sudo apt-get update -qq && sudo apt-get install -y -qq llvm
  else
    echo "Please install: llvm" >&2
    exit 1
  fi
fi
cmake -S "$top" -B "$cov" -DCMAKE_CXX_COMPILER=clang++ -DPORLANX_FUZZ=ON -DBUILD_TESTING=OFF \
  "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
cmake --build "$cov" -j8 --target fuzz_run fuzz_lib
rm -rf "$cov/prof" "$cov/merge" "$cov/tmp"
mkdir -p "$cov/prof" "$cov/merge/run" "$cov/merge/lib" "$cov/tmp"
export TMPDIR="$cov/tmp"
dirs=()
for d in "$corpus" "$build/seeds" "$build/realseeds"; do [ -d "$d" ] && dirs+=("$d"); done
libdirs=()
for d in "$build/libcorpus" "$build/libseeds"; do [ -d "$d" ] && libdirs+=("$d"); done
# -merge=1 runs every input once in a child process, started again past an
# input that ends it (a finding); each child writes its own profile, and the
# targets write theirs before a finding aborts them.
flags=(-merge=1 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -max_len=70000)
LLVM_PROFILE_FILE="$cov/prof/run-%p.profraw" "$cov/fuzz_run" "${flags[@]}" "$cov/merge/run" \
  "${dirs[@]}" >"$cov/replay-run.log" 2>&1 || true
if [ ${#libdirs[@]} -gt 0 ]; then
  LLVM_PROFILE_FILE="$cov/prof/lib-%p.profraw" "$cov/fuzz_lib" "${flags[@]}" "$cov/merge/lib" \
    "${libdirs[@]}" >"$cov/replay-lib.log" 2>&1 || true
fi
rm -rf "$cov/merge"
llvm-profdata merge -sparse "$cov"/prof/*.profraw -o "$cov/cov.profdata"
{
  echo "replayed: $(find "${dirs[@]}" -maxdepth 1 -type f | wc -l) whole-run inputs and" \
    "$(find "${libdirs[@]}" -maxdepth 1 -type f 2>/dev/null | wc -l) library inputs"
  llvm-cov report "$cov/fuzz_run" -object "$cov/fuzz_lib" -instr-profile="$cov/cov.profdata" \
    -show-region-summary=false -show-functions=false "$top/src"
} | tee "$cov/coverage.txt"
echo "fuzzcov: the lines never run: llvm-cov show $cov/fuzz_run -object $cov/fuzz_lib" \
  "-instr-profile=$cov/cov.profdata -show-line-counts-or-regions $top/src/FILE"
