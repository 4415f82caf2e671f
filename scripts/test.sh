#!/usr/bin/env bash
# Builds porlanx and its tests and runs the whole suite; then builds them again
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), runs the
# whole suite there, and runs the sanitized porlanx on the real transmissions
# in ../shared/corpus when that folder is there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh" test
jobs=$(nproc)
cmake -S "$top" -B "$top/build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$top/build" -j"$jobs"
ctest --test-dir "$top/build" --output-on-failure -j"$jobs"

# Any sanitizer report ends the process that made it, and so fails its test.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Unoptimised: it builds in a third of the time, and the sanitizers see the
# code as written.
cmake -S "$top" -B "$top/build-asan" -DBUILD_TESTING=ON -DPORLANX_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$top/build-asan" -j"$jobs"
ctest --test-dir "$top/build-asan" --output-on-failure -j"$jobs"
rc=0
python3 "$top/tests/corpus/check.py" "$top/build-asan/porlanx" "$top/../shared/corpus" || rc=$?
case $rc in
0) ;;
77) echo "No real-file corpus at $top/../shared/corpus: real-file check skipped" ;;
*) exit "$rc" ;;
esac
# -r on every real file with nested transmissions: each folder as a
# separate run on its nested file gives it, in both modes.
for mode in --native --classic; do
  rc=0
  python3 "$top/tests/corpus/recursive.py" "$top/build-asan/porlanx" "$top/../shared/corpus" "$mode" || rc=$?
  case $rc in
  0|77) ;;
  *) exit "$rc" ;;
  esac
done
