#!/usr/bin/env bash
# The archive comment of 1 MiB, 100 MiB and 1 GiB archives: pkzip -k -z against
# Info-ZIP's zip -z on fresh copies of the same files, side by side. Prints the
# median time of each and their ratio. Not a test: run it on demand.
#
#   bench/pkzip_bench.sh [PKZIP]     (default: build/bin/pkzip)
#
# Needs zip and about 3.5 GiB free under $TMPDIR (or /tmp).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
pkzip=$(realpath "${1:-$root/build/bin/pkzip}")
runs=${PKZIP_BENCH_RUNS:-5}
[ -x "$pkzip" ] || { echo "no pkzip at $pkzip (build it, or name it)" >&2; exit 1; }
command -v zip >/dev/null || { echo "zip is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pkzip_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'Benchmark comment\r\nsecond line\r\n' > "$work/comment.txt"

# Seconds (with microseconds) that the command takes.
elapsed() {
  local start=$EPOCHREALTIME
  "$@" < "$work/comment.txt" > /dev/null
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median time of `runs` runs of the command on fresh copies of $1.
timed() {
  local original=$1; shift
  for _ in $(seq "$runs"); do
    cp "$original" "$work/copy.zip"
    sync "$work/copy.zip"
    elapsed "$@" "$work/copy.zip"
  done | median
}

printf '%-8s %14s %14s %10s\n' size "pkzip (s)" "zip -z (s)" ratio
declare -A pkzip_time
for size in 1 100 1024; do
  head -c "$((size * 1024 * 1024))" /dev/urandom > "$work/data.bin"
  (cd "$work" && zip -q -0 archive.zip data.bin)
  rm "$work/data.bin"
  ours=$(timed "$work/archive.zip" "$pkzip" -k -z)
  theirs=$(timed "$work/archive.zip" zip -q -z)
  pkzip_time[$size]=$ours
  printf '%-8s %14.6f %14.6f %9.0fx\n' "${size}MiB" "$ours" "$theirs" \
    "$(awk -v a="$theirs" -v b="$ours" 'BEGIN { print a / b }')"
  rm "$work/archive.zip"
done
printf 'pkzip at 1 GiB / at 1 MiB: %.2f\n' \
  "$(awk -v a="${pkzip_time[1024]}" -v b="${pkzip_time[1]}" 'BEGIN { print a / b }')"
