#!/usr/bin/env bash
# The benchmark suite, run on demand (it is no test):
#   bash bench/run.sh [--quick] [--no-pin] [--cpu N] [--archives N] [--runs N] [--build DIR]
# 1. querno CMT.TXT /S over a tree of small archives, output redirected, next
#    to a shell loop of `zip -qz` and to the floor of the process structure
#    (a runner that starts a static stand-in interpreter per archive, which
#    execs a static stand-in archiver).
# 2. pkzip against zip -z on 1 MiB, 100 MiB and 1 GiB archives
#    (bench/pkzip_bench.sh; it needs about 3.5 GiB free under $TMPDIR).
# 3. querno on a pseudo-terminal through the test harness, next to the
#    redirected run, with and without answers to cursor-position reports.
# 4. Peak resident set of querno, cmdshell and pkzip.
# Every run gets a fresh copy of the same tree, made once with zip. The
# contenders take turns, and each time shown is the median of the runs (the
# machine may be busy with other work); ratios compare medians of one
# session. Before the runs, the page cache drops every program measured, so
# that each is read back as a program is after a restart: how the linker left
# a file in the cache changes what starting it costs.
# The timed runs of 1 and 3 are pinned to one CPU, the last one unless --cpu
# names another (one that nothing else is pinned to); --no-pin lets them move.
# --quick: 200 archives and no benchmark 2 (whose sizes go up to 1 GiB).
# The targets are informational: the script prints PASS or MISS beside each
# and exits 0 unless something could not run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
archives=2000
runs=5
quick=0
pin=1
cpu=$(($(nproc) - 1))
build="$root/build-bench"

usage() {
  echo "usage: bash bench/run.sh [--quick] [--no-pin] [--cpu N] [--archives N] [--runs N] [--build DIR]" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; archives=200 ;;
    --no-pin) pin=0 ;;
    --cpu) [ $# -ge 2 ] || usage; cpu="$2"; shift ;;
    --archives) [ $# -ge 2 ] || usage; archives="$2"; shift ;;
    --runs) [ $# -ge 2 ] || usage; runs="$2"; shift ;;
    --build) [ $# -ge 2 ] || usage; build="$(realpath -m "$2")"; shift ;;
    *) usage ;;
  esac
  shift
done

bin="$build/bin"
tools="$build/bench"

# --- building ---------------------------------------------------------------

# A Release build.
build_programs() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  if ! ninja -C "$build" querno cmdshell pkzip bench_tools >"$build/bench-build.log" 2>&1; then
    tail -30 "$build/bench-build.log" >&2
    echo "bench/run.sh: the build failed (log: $build/bench-build.log)" >&2
    exit 1
  fi
}

# --- figures ----------------------------------------------------------------

# median FILE: the median of the first column of FILE's lines (the lower
# middle one of an even count). Unlike the fastest run, it does not reward a
# contender for one lucky run on a shared machine.
median() { sort -g "$1" | awk '{ value[NR] = $1 } END { print value[int((NR + 1) / 2)] }'; }

# secs VALUE: VALUE seconds with three decimals.
secs() { printf '%.3f s' "$1"; }

# ratio A B: A / B with three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }'; }

# verdict CONDITION: PASS when the awk condition holds, MISS otherwise.
verdict() { awk "BEGIN { print ($1) ? \"PASS\" : \"MISS\" }"; }

# line LABEL VALUE: one aligned line of the report.
line() { printf '   %-46s %s\n' "$1" "$2"; }

# --- data -------------------------------------------------------------------

# make_tree DIR COUNT: COUNT small archives made with zip, 100 to a folder,
# and the comment file CMT.TXT at the top.
make_tree() {
  local dir="$1" count="$2" folder file
  mkdir -p "$dir"
  printf 'Collected and checked by the archive desk.\r\nPlease keep this comment with the files.\r\n' >"$dir/CMT.TXT"
  for ((folder = 0; folder * 100 < count; folder++)); do
    mkdir -p "$dir/d$folder"
    printf 'readme of folder %d\n' "$folder" >"$dir/d$folder/readme.txt"
    seq 1 200 >"$dir/d$folder/numbers.txt"
    (cd "$dir/d$folder" && zip -q model.zip readme.txt numbers.txt && rm readme.txt numbers.txt)
  done
  for ((file = 0; file < count; file++)); do
    folder=$((file / 100))
    cp "$dir/d$folder/model.zip" "$dir/d$folder/a$file.zip"
  done
  for ((folder = 0; folder * 100 < count; folder++)); do rm "$dir/d$folder/model.zip"; done
}

# fresh_copy: a new copy of the tree at $work/run (the old one removed).
fresh_copy() {
  rm -rf "$work/run"
  cp -a "$work/tree" "$work/run"
}

# commented_count DIR: how many archives below DIR carry a comment that
# begins with CMT.TXT's first line.
commented_count() {
  python3 - "$1" <<'EOF'
import pathlib, sys, zipfile
top = pathlib.Path(sys.argv[1])
first = (top / "CMT.TXT").read_bytes().split(b"\r\n")[0]
count = 0
for path in top.rglob("*.zip"):
    with zipfile.ZipFile(path) as archive:
        count += archive.comment.startswith(first)
print(count)
EOF
}

# check_comments WHO: warns when a run left archives without the comment.
check_comments() {
  local got
  got="$(commented_count "$work/run")"
  [ "$got" -eq "$archives" ] || echo "   warning: $1 commented $got of $archives archives" >&2
}

# --- runs -------------------------------------------------------------------

# What every timed run goes through: with pinning (the default), taskset to
# one CPU, so that a process started or woken never waits for another CPU
# to wake up; on a virtual machine such wake-ups cost more, and vary more,
# than anything measured here.
prefix=()
[ "$pin" -eq 1 ] && prefix=(taskset -c "$cpu")

# timed NAME INPUT COMMAND...: runs COMMAND in the fresh copy with standard
# input from INPUT and its output to a file, and appends "seconds peak_kib
# status" to $work/NAME.
timed() {
  local name="$1" input="$2"
  shift 2
  if ! (cd "$work/run" && "${prefix[@]}" "$tools/measure" "$work/last" "$@" <"$input" >"$work/$name.out" 2>&1); then
    echo "bench/run.sh: $name could not run:" >&2
    tail -5 "$work/$name.out" >&2
    exit 1
  fi
  # A run that did not end well (a signal from outside, a failure) says
  # nothing about the time of a whole run.
  if [ "$(awk '{ print $3 }' "$work/last")" != 0 ]; then
    echo "bench/run.sh: $name ended with status $(awk '{ print $3 }' "$work/last"):" >&2
    tail -5 "$work/$name.out" >&2
    exit 1
  fi
  cat "$work/last" >>"$work/$name"
}

run_querno() { timed querno /dev/null "$bin/querno" CMT.TXT /S; check_comments querno; }

run_zip_loop() {
  timed zip /dev/null bash -c 'shopt -s globstar nocaseglob; for f in **/*.zip; do zip -qz "$f" < CMT.TXT; done'
  check_comments "the zip loop"
}

run_floor() { timed floor /dev/null "$tools/floor_run" "$tools/floor_shell" "$tools/floor_archiver"; }

# run_pty NAME [OPTIONS]: querno CMT.TXT /S on the harness's pseudo-terminal.
run_pty() {
  local name="$1"
  shift
  if ! "${prefix[@]}" "$tools/pty_run" "$@" --screen "$work/$name.screen" "$work/last" \
    "$work/run" "$bin/querno" CMT.TXT /S; then
    echo "bench/run.sh: $name could not run" >&2
    exit 1
  fi
  cat "$work/last" >>"$work/$name"
  grep -q "All done!" "$work/$name.screen" || echo "   warning: $name did not end with the summary" >&2
}

# --- the benchmarks ---------------------------------------------------------

# uncache FILE...: writes each FILE out and drops it from the page cache.
uncache() {
  local file
  for file in "$@"; do
    sync "$file"
    dd if="$file" iflag=nocache count=0 status=none
  done
}

benchmark_1_and_3() {
  local run
  uncache "$bin"/* "$tools"/*
  for ((run = 1; run <= runs; run++)); do
    fresh_copy; run_querno
    fresh_copy; run_zip_loop
    fresh_copy; run_floor
    fresh_copy; run_pty pty
    fresh_copy; run_pty silent --no-cursor-reports
  done
  # One archive, on a terminal with and without answers: what one
  # unanswered cursor-position report costs.
  for ((run = 1; run <= runs; run++)); do
    rm -rf "$work/run"; mkdir -p "$work/run/d0"
    cp "$work/tree/CMT.TXT" "$work/run/"; cp "$work/tree/d0/a0.zip" "$work/run/d0/"
    run_pty pty_one
    rm -rf "$work/run"; mkdir -p "$work/run/d0"
    cp "$work/tree/CMT.TXT" "$work/run/"; cp "$work/tree/d0/a0.zip" "$work/run/d0/"
    run_pty silent_one --no-cursor-reports
  done
}

report_1() {
  local q z f
  q="$(median "$work/querno")"; z="$(median "$work/zip")"; f="$(median "$work/floor")"
  echo "1. $archives archives, querno CMT.TXT /S with output redirected"
  line "querno" "$(secs "$q")"
  line "zip -qz in a shell loop" "$(secs "$z")"
  line "floor (spawn + exec of static programs)" "$(secs "$f")"
  line "per archive: querno / zip loop / floor" \
    "$(awk -v q="$q" -v z="$z" -v f="$f" -v n="$archives" \
      'BEGIN { printf "%.3f / %.3f / %.3f ms", q * 1000 / n, z * 1000 / n, f * 1000 / n }')"
  line "querno / floor (target <= 1.05)" "$(ratio "$q" "$f")x  $(verdict "$q <= 1.05 * $f")"
  line "zip loop / querno (target >= 1.15)" "$(ratio "$z" "$q")x  $(verdict "$z >= 1.15 * $q")"
}

# bench/pkzip_bench.sh prints a table of medians ("1024MiB <pkzip s> <zip s>
# <ratio>x") and the line "pkzip at 1 GiB / at 1 MiB: <ratio>"; the verdicts
# are read from those.
benchmark_2() {
  local out="$work/pkzip_bench.out" speed flat
  echo "2. pkzip against zip -z on 1 MiB, 100 MiB and 1 GiB archives (bench/pkzip_bench.sh)"
  if [ "$quick" -eq 1 ]; then
    line "skipped with --quick (it always makes 1 GiB)" ""
    return
  fi
  if [ ! -f "$root/bench/pkzip_bench.sh" ]; then
    line "bench/pkzip_bench.sh is not there" "skipped"
    return
  fi
  PKZIP_BENCH_RUNS="$runs" bash "$root/bench/pkzip_bench.sh" "$bin/pkzip" >"$out"
  sed 's/^/   /' "$out"
  speed="$(awk '$1 == "1024MiB" && $2 > 0 { printf "%.0f", $3 / $2 }' "$out")"
  flat="$(awk -F': ' '/at 1 GiB \/ at 1 MiB/ { print $2 }' "$out")"
  if [ -z "$speed" ] || [ -z "$flat" ]; then
    line "could not read its figures" "see above"
    return
  fi
  line "zip -z / pkzip at 1 GiB (target >= 500)" "${speed}x  $(verdict "$speed >= 500")"
  line "pkzip at 1 GiB / at 1 MiB (flat: <= 1.5)" "$flat  $(verdict "$flat <= 1.5")"
}

report_3() {
  local q p s p1 s1 extra one commands
  q="$(median "$work/querno")"; p="$(median "$work/pty")"; s="$(median "$work/silent")"
  p1="$(median "$work/pty_one")"; s1="$(median "$work/silent_one")"
  commands=$((archives + 2))
  extra="$(awk -v a="$s" -v b="$p" 'BEGIN { printf "%.3f", a - b }')"
  one="$(awk -v a="$s1" -v b="$p1" 'BEGIN { printf "%.3f", a - b }')"
  echo "3. querno on a pseudo-terminal (the test harness), $commands commands"
  line "redirected (from 1)" "$(secs "$q")"
  line "on the terminal" "$(secs "$p")"
  line "terminal cost per command" \
    "$(awk -v p="$p" -v q="$q" -v n="$commands" 'BEGIN { printf "%.3f ms", (p - q) * 1000 / n }')"
  line "terminal / redirected (target <= 1.10)" "$(ratio "$p" "$q")x  $(verdict "$p <= 1.1 * $q")"
  line "on a terminal that never answers" "$(secs "$s")"
  line "  extra time over $commands commands" "$(secs "$extra")"
  line "  extra time over 3 commands (one archive)" "$(secs "$one")"
  line "  one bounded wait (extra < 2 waits)" "$(verdict "$extra < 2 * $one")"
}

# peak NAME INPUT COMMAND...: the peak resident set of COMMAND (in the fresh
# copy, standard input from INPUT) in KiB.
peak() {
  timed "$@"
  awk '{ print $2 }' "$work/last"
}

# linkage PROGRAM: "static" or "dynamic" (whether it names a program
# interpreter, the dynamic loader).
linkage() {
  if readelf -l "$1" | grep -q 'INTERP'; then echo dynamic; else echo static; fi
}

benchmark_4() {
  local whole querno_own dir_kib type_kib shell_kib small_kib big_kib long_kib zip_kib comment_kib
  fresh_copy
  whole="$(peak mem_whole /dev/null "$bin/querno" CMT.TXT /S)"
  # querno alone: its interpreter replaced by a program that does nothing, the
  # listing written beforehand, so that no child of querno outgrows it.
  fresh_copy
  (cd "$work/run" && "$bin/cmdshell" /C "dir *.zip /a-d /b /S>dir.dat")
  querno_own="$(COMSPEC="$tools/floor_archiver" peak mem_querno /dev/null "$bin/querno" CMT.TXT /S)"
  fresh_copy
  dir_kib="$(peak mem_dir /dev/null "$bin/cmdshell" /C "dir *.zip /a-d /b /S>dir.dat")"
  type_kib="$(peak mem_type /dev/null "$bin/cmdshell" /C "type CMT.TXT")"
  shell_kib=$((dir_kib > type_kib ? dir_kib : type_kib))
  small_kib="$(peak mem_small "$work/run/CMT.TXT" "$bin/pkzip" -k -z d0/a0.zip)"
  head -c $((100 << 20)) /dev/urandom >"$work/run/big.bin"
  (cd "$work/run" && zip -q -0 big.zip big.bin && rm big.bin)
  big_kib="$(peak mem_big "$work/run/CMT.TXT" "$bin/pkzip" -k -z big.zip)"
  head -c 65535 /dev/urandom | tr -d '\032' >"$work/long.txt"
  long_kib="$(peak mem_long "$work/long.txt" "$bin/pkzip" -k -z d0/a0.zip)"
  comment_kib="$(awk -v b="$(stat -c %s "$work/long.txt")" 'BEGIN { printf "%.0f", b / 1024 }')"
  zip_kib=$((small_kib > big_kib ? small_kib : big_kib))
  echo "4. Peak resident set (wait4's ru_maxrss)"
  line "querno, with its children ($archives archives)" "$whole KiB"
  line "querno alone (target < 8192 KiB)" "$querno_own KiB  $(verdict "$querno_own < 8192")"
  line "cmdshell: dir /S over the tree / type" "$dir_kib / $type_kib KiB"
  line "cmdshell (target < 4096 KiB)" "$shell_kib KiB  $(verdict "$shell_kib < 4096")"
  line "pkzip: small archive / 100 MiB archive" "$small_kib / $big_kib KiB"
  line "pkzip (target < 4096 KiB)" "$zip_kib KiB  $(verdict "$zip_kib < 4096")"
  line "pkzip, a $comment_kib KiB comment (< 4096 KiB + it)" \
    "$long_kib KiB  $(verdict "$long_kib < 4096 + $comment_kib")"
  line "linkage: querno / cmdshell / pkzip" \
    "$(linkage "$bin/querno") / $(linkage "$bin/cmdshell") / $(linkage "$bin/pkzip")"
}

# --- main -------------------------------------------------------------------

for tool in cmake ninja zip python3 taskset readelf; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing" >&2; exit 1; }
done
build_programs
work="$(mktemp -d "${TMPDIR:-/tmp}/qbXXXXXX")"
trap 'rm -rf "$work"' EXIT
make_tree "$work/tree" "$archives"

pinning="not pinned"
[ "$pin" -eq 1 ] && pinning="runs of 1 and 3 on CPU $cpu"
echo "QUERNO benchmarks, $(date +%Y-%m-%d), $(nproc) cores, median of $runs runs, $pinning"
benchmark_1_and_3
report_1
benchmark_2
report_3
benchmark_4
