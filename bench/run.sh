#!/usr/bin/env bash
# The unpacking benchmark: porlanx on large generated transmissions, side by
# side with the two floors of the same job on the same machine, run after run:
#   read    cat INPUT >/dev/null
#   tar     tar -xf of an uncompressed tar of exactly the member files porlanx
#           writes, into a fresh folder
# One round of the three that is not counted comes first. Per shape it prints
# the median wall time of each over the counted runs, the medians of each
# round's own ratios porlanx / tar and porlanx / (read + tar) (read + tar is
# the floor any single-pass extractor has), porlanx's throughput in MB (10^6 bytes) of input per second and its peak
# memory (maximum resident set, /usr/bin/time). The shapes big-raw and
# big-seq are the input of big unpacked with --raw and with +seq -trim. A
# listing run times porlanx -write on the many-member shapes against cat of
# the same input. A scaling run of one shape at 10 and 100 MB (and 1,000 MB
# with --big) shows how time and memory grow with the input.
#
# Usage: bench/run.sh [--runs N] [--big] [--shapes "fb80 big ..."] [--no-scale]
#                     [--porlanx PATH] [--dir DIR] [--keep]
#   --runs N        timed runs per command and shape (default 11)
#   --big           add the 1,000 MB point to the scaling run
#   --shapes LIST   the shapes to run (default: fb80 big vb pdse seq multi
#                   many40k big-raw big-seq)
#   --no-scale      leave out the scaling run
#   --porlanx PATH  the porlanx binary to measure (default: a Release build
#                   of this tree in build-bench/, made by this script)
#   --dir DIR       where inputs and outputs go (default /tmp/porlanx-bench;
#                   never inside the repository)
#   --keep          keep the output folders and tar files afterwards
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
runs=11
big=0
shapes="fb80 big vb pdse seq multi many40k big-raw big-seq"
scale=1
px=""
dir=${BENCH_DIR:-/tmp/porlanx-bench}
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --big) big=1; shift ;;
    --shapes) shapes=$2; shift 2 ;;
    --no-scale) scale=0; shift ;;
    --porlanx) px=$(realpath "$2"); shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
[ "$runs" -ge 1 ] 2>/dev/null || { echo "run.sh: --runs needs a number >= 1" >&2; exit 2; }

# ---------------------------------------------------------------- tools

if [ ! -x /usr/bin/time ]; then
  echo "Installing /usr/bin/time (Debian package time)"
  if [ "$(id -u)" -eq 0 ]; then apt-get update -qq && apt-get install -y -qq time >/dev/null
  else sudo apt-get update -qq && sudo apt-get install -y -qq time >/dev/null; fi
fi

build=$top/build-bench
echo "Building porlanx and mkbench (Release) in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target porlanx mkbench >/dev/null
mkbench=$build/mkbench
[ -n "$px" ] || px=$build/porlanx
[ -x "$px" ] || { echo "run.sh: no porlanx at $px" >&2; exit 1; }

mkdir -p "$dir"
dir=$(realpath "$dir")
case $dir/ in
  "$top"/*) echo "run.sh: --dir must lie outside the repository" >&2; exit 2 ;;
esac

# ---------------------------------------------------------------- helpers

# elapsed T0 T1: seconds between two readings of EPOCHREALTIME.
elapsed() { awk -v a="${1/,/.}" -v b="${2/,/.}" 'BEGIN {printf "%.6f\n", b - a}'; }

# Median of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# A fresh, empty folder (the old one removed), with earlier writes on disk.
fresh() {
  rm -rf "$1"
  mkdir -p "$1"
  sync
}

# Free space in MB where the data goes.
freemb() { df -Pm "$dir" | awk 'NR == 2 {print $4}'; }

# gen NAME SHAPE [MB]: the input NAME.xmi, made again when mkbench is newer.
gen() {
  local f=$dir/$1.xmi
  if [ ! -s "$f" ] || [ "$mkbench" -nt "$f" ]; then
    "$mkbench" "$2" "$f.tmp" ${3:+"$3"} >/dev/null
    mv "$f.tmp" "$f"
  fi
}

# Checks a porlanx run: status $1 is 0 and its report $2 ends in "Done".
checkpx() {
  [ "$1" -eq 0 ] || { echo "run.sh: porlanx failed (status $1); see $2" >&2; exit 1; }
  tail -n 1 "$2" | grep -qx Done || { echo "run.sh: porlanx did not finish; see $2" >&2; exit 1; }
}

# bench NAME: times the read floor, the tar floor and porlanx on NAME.xmi and
# prints one line of the table.
bench() {
  local name=$1 in=$dir/$2.xmi w=$dir/work-$1
  shift 2
  local args=("$@")
  local ref=$w/ref tarf=$w/members.tar out=$w/out log=$w/report.txt
  mkdir -p "$w"
  # Once: the member files porlanx writes, and a tar of exactly those.
  fresh "$ref"
  local rc=0
  env -C "$ref" "$px" "${args[@]}" "$in" >"$log" </dev/null || rc=$?
  checkpx "$rc" "$log"
  (cd "$ref" && find . -type f -printf '%P\n' | LC_ALL=C sort > "$w/files")
  tar -cf "$tarf" -C "$ref" -T "$w/files"
  local nfiles outmb inmb
  nfiles=$(wc -l < "$w/files")
  inmb=$(stat -c %s "$in" | awk '{printf "%.1f", $1 / 1e6}')
  outmb=$(du -s --apparent-size -B1 "$ref" | awk '{printf "%.1f", $1 / 1e6}')
  # The tar floor writes the same files.
  fresh "$out"
  env -C "$out" tar -xf "$tarf"
  diff -r -q "$ref" "$out" >/dev/null || { echo "run.sh: the tar of $name does not give porlanx's files" >&2; exit 1; }
  rm -rf "$ref"
  # Peak memory of porlanx, in a run of its own.
  fresh "$out"
  local peak
  peak=$(env -C "$out" /usr/bin/time -f '%M' "$px" "${args[@]}" "$in" 2>&1 >/dev/null </dev/null | tail -n 1)
  # The runs: the three commands in turn, tar and porlanx started the same way;
  # round 0 is not counted.
  local tc=() tt=() tp=() rt=() rf=() t0 t1 i
  for ((i = 0; i <= runs; i++)); do
    sync
    t0=$EPOCHREALTIME; cat "$in" >/dev/null; t1=$EPOCHREALTIME
    tc+=("$(elapsed "$t0" "$t1")")
    fresh "$out"
    t0=$EPOCHREALTIME; env -C "$out" tar -xf "$tarf"; t1=$EPOCHREALTIME
    tt+=("$(elapsed "$t0" "$t1")")
    fresh "$out"
    rc=0
    t0=$EPOCHREALTIME; env -C "$out" "$px" "${args[@]}" "$in" >"$log" </dev/null || rc=$?; t1=$EPOCHREALTIME
    checkpx "$rc" "$log"
    tp+=("$(elapsed "$t0" "$t1")")
    # The round's own ratios: its three commands ran side by side, so a
    # machine that is slower for a while slows all three.
    rt+=("$(awk -v t="${tt[-1]}" -v p="${tp[-1]}" 'BEGIN {print p / t}')")
    rf+=("$(awk -v c="${tc[-1]}" -v t="${tt[-1]}" -v p="${tp[-1]}" 'BEGIN {print p / (c + t)}')")
    if [ "$i" -eq 0 ]; then tc=(); tt=(); tp=(); rt=(); rf=(); fi
  done
  local mc mt mp
  mc=$(median "${tc[@]}"); mt=$(median "${tt[@]}"); mp=$(median "${tp[@]}")
  local mrt mrf
  mrt=$(median "${rt[@]}"); mrf=$(median "${rf[@]}")
  awk -v n="$name" -v inmb="$inmb" -v nf="$nfiles" -v outmb="$outmb" -v c="$mc" -v t="$mt" -v p="$mp" \
      -v rt="$mrt" -v rf="$mrf" \
      -v peak="$peak" 'BEGIN {
    printf "%-10s %8.1f %7d %8.1f %8.3f %8.3f %8.3f %7.2f %7.2f %8.0f %8.1f\n",
           n, inmb, nf, outmb, c, t, p, rt, rf, inmb / p, peak / 1024 }'
  if [ "$keep" -eq 0 ]; then rm -rf "$w"; fi
}

header() {
  printf '%-10s %8s %7s %8s %8s %8s %8s %7s %7s %8s %8s\n' shape "input" files "output" "read" "tar" porlanx \
    "px/tar" "px/r+t" "px" "px peak"
  printf '%-10s %8s %7s %8s %8s %8s %8s %7s %7s %8s %8s\n' "" MB "" MB s s s "" "" "MB/s" MB
}

# ---------------------------------------------------------------- run

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
     "$(awk '/MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo) memory"
echo "Data in $dir ($(df -P "$dir" | awk 'NR == 2 {print $1}'), $(freemb) MB free)"
echo "porlanx: $px"
echo "Median wall time of $runs runs each, after one that is not counted;" \
     "read = cat INPUT >/dev/null, tar = tar -xf of porlanx's files, r+t = read + tar;" \
     "the ratios are the medians of each round's own"
echo

header
for s in $shapes; do
  [ "$(freemb)" -gt 1500 ] || { echo "run.sh: less than 1.5 GB free in $dir" >&2; exit 1; }
  case $s in
    big-raw) gen big big; bench "$s" big --raw ;;
    big-seq) gen big big; bench "$s" big +seq -trim ;;
    *) gen "$s" "$s"; bench "$s" "$s" ;;
  esac
done

# listing NAME: porlanx -write (the directory listed, nothing written)
# against cat of the same input, round by round.
listing() {
  local name=$1 in=$dir/$1.xmi w=$dir/work-$1-list
  mkdir -p "$w"
  local tc=() tw=() rw=() t0 t1 i rc
  for ((i = 0; i <= runs; i++)); do
    sync
    t0=$EPOCHREALTIME; cat "$in" >/dev/null; t1=$EPOCHREALTIME
    tc+=("$(elapsed "$t0" "$t1")")
    fresh "$w/out"
    rc=0
    t0=$EPOCHREALTIME; env -C "$w/out" "$px" -write "$in" >"$w/report.txt" </dev/null || rc=$?; t1=$EPOCHREALTIME
    [ "$rc" -eq 0 ] || { echo "run.sh: porlanx -write failed (status $rc); see $w/report.txt" >&2; exit 1; }
    tw+=("$(elapsed "$t0" "$t1")")
    rw+=("$(awk -v c="${tc[-1]}" -v p="${tw[-1]}" 'BEGIN {print p / c}')")
    if [ "$i" -eq 0 ]; then tc=(); tw=(); rw=(); fi
  done
  printf '%-10s %8.3f %8.3f %7.2f\n' "$name" "$(median "${tc[@]}")" "$(median "${tw[@]}")" "$(median "${rw[@]}")"
  if [ "$keep" -eq 0 ]; then rm -rf "$w"; fi
}

lists=""
for s in $shapes; do case $s in fb80|many40k) lists="$lists $s" ;; esac; done
if [ -n "$lists" ]; then
  echo
  echo "Listing: porlanx -write against cat of the same input"
  printf '%-10s %8s %8s %7s\n' shape "read s" "-write s" "px/read"
  for s in $lists; do listing "$s"; done
fi

if [ "$scale" -eq 1 ]; then
  points="10 100"
  if [ "$big" -eq 1 ]; then
    if [ "$(freemb)" -gt 6000 ]; then points="$points 1000"
    else echo "(1,000 MB point left out: less than 6 GB free in $dir)"; fi
  fi
  echo
  echo "Scaling: FB 80 blksize 27920, members of about 1 MB"
  header
  for mb in $points; do
    gen "scale$mb" scale "$mb"
    bench "scale$mb" "scale$mb"
  done
fi
