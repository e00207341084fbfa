#!/usr/bin/env bash
# The benchmark suite, run on demand (it is no test):
#   bash bench/run.sh [--quick] [--no-pin] [--cpu N] [--archives N] [--runs N] [--build DIR]
# 1. querno CMT.TXT /S over a tree of small archives, output redirected, next
#    to a five-line loop of Python's zipfile (each archive opened in append
#    mode, its comment set, closed), to the least work of a tail edit in C
#    (bench/tail_edit.cc), to a shell loop of `zip -qz`, and to querno with
#    COMSPEC= naming the cmdshell program (a program started per command).
# 2. pkzip against zip -z on 1 MiB, 100 MiB and 1 GiB archives
#    (bench/pkzip_bench.sh; it needs about 3.5 GiB free under $TMPDIR).
# 3. querno on a pseudo-terminal through the test harness whose answers to
#    cursor-position requests come 20 ms late, as over a slow link, next to
#    the redirected run; on a terminal that never answers; and with COMSPEC=
#    on the slow terminal, over a tenth of the archives.
# 4. querno CMT.TXT /S over 20,000 archives in 200 directories.
# 5. Peak resident set of querno, with a small comment and a 64 KiB one, and
#    of cmdshell and pkzip.
# Every run gets a fresh copy of the same tree. The contenders take turns,
# and each time shown is the median of the runs (the machine may be busy with
# other work); ratios compare medians of one session. Before the runs, the
# page cache drops every program measured, so that each is read back as a
# program is after a restart.
# The timed runs are pinned to one CPU, the last one unless --cpu names
# another (one that nothing else is pinned to); --no-pin lets them move.
# --quick: 200 archives, 2,000 in benchmark 4, and no benchmark 2 (whose
# sizes go up to 1 GiB).
# The targets are informational: the script prints PASS or MISS beside each
# and exits 0 unless something could not run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
archives=2000
many=20000
runs=5
quick=0
pin=1
cpu=$(($(nproc) - 1))
build="$root/build-bench"
delay_ms=20

usage() {
  echo "usage: bash bench/run.sh [--quick] [--no-pin] [--cpu N] [--archives N] [--runs N] [--build DIR]" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; archives=200; many=2000 ;;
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

# per_archive SECONDS COUNT: the time of one archive in milliseconds.
per_archive() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.4f ms", s * 1000 / n }'; }

# verdict CONDITION: PASS when the awk condition holds, MISS otherwise.
verdict() { awk "BEGIN { print ($1) ? \"PASS\" : \"MISS\" }"; }

# line LABEL VALUE: one aligned line of the report.
line() { printf '   %-50s %s\n' "$1" "$2"; }

# --- data -------------------------------------------------------------------

# make_tree DIR COUNT: COUNT small archives made with zip, 100 to a folder,
# and the comment file CMT.TXT at the top.
make_tree() {
  local dir="$1" count="$2"
  mkdir -p "$dir/d0"
  printf 'Collected and checked by the archive desk.\r\nPlease keep this comment with the files.\r\n' >"$dir/CMT.TXT"
  printf 'readme of the folder\n' >"$dir/d0/readme.txt"
  seq 1 200 >"$dir/d0/numbers.txt"
  (cd "$dir/d0" && zip -q model.zip readme.txt numbers.txt && rm readme.txt numbers.txt)
  python3 - "$dir" "$count" <<'EOF'
import pathlib, shutil, sys
top, count = pathlib.Path(sys.argv[1]), int(sys.argv[2])
model = top / "d0" / "model.zip"
for number in range(count):
    folder = top / f"d{number // 100}"
    folder.mkdir(exist_ok=True)
    shutil.copyfile(model, folder / f"a{number}.zip")
model.unlink()
EOF
}

# fresh_copy TREE: a new copy of TREE at $work/run (the old one removed).
fresh_copy() {
  rm -rf "$work/run"
  cp -a "$1" "$work/run"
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

# check_comments WHO COUNT: warns when a run left archives without the comment.
check_comments() {
  local got
  got="$(commented_count "$work/run")"
  [ "$got" -eq "$2" ] || echo "   warning: $1 commented $got of $2 archives" >&2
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

# The five-line Python loop of the issue that asked for these figures.
python_loop='import pathlib, zipfile
comment = pathlib.Path("CMT.TXT").read_bytes()
for path in sorted(pathlib.Path(".").rglob("*.zip")):
    with zipfile.ZipFile(path, "a") as archive:
        archive.comment = comment'

run_querno() { timed querno /dev/null "$bin/querno" CMT.TXT /S; check_comments querno "$archives"; }

run_programs() {
  timed programs /dev/null env COMSPEC="$bin/cmdshell" "$bin/querno" CMT.TXT /S
  check_comments "querno with COMSPEC=" "$archives"
}

run_python() { timed python /dev/null python3 -c "$python_loop"; check_comments python "$archives"; }

run_tail_edit() { timed tail /dev/null "$tools/tail_edit" CMT.TXT .; check_comments tail_edit "$archives"; }

run_zip_loop() {
  timed zip /dev/null bash -c 'shopt -s globstar nocaseglob; for f in **/*.zip; do zip -qz "$f" < CMT.TXT; done'
  check_comments "the zip loop" "$archives"
}

# run_pty NAME [OPTIONS]: querno CMT.TXT /S on the harness's pseudo-terminal,
# timed there by measure, which waits for querno itself: the harness notices
# the end of its program only at its next look, up to 10 ms later.
run_pty() {
  local name="$1"
  shift
  if ! "${prefix[@]}" "$tools/pty_run" "$@" --screen "$work/$name.screen" "$work/pty_last" \
    "$work/run" "$tools/measure" "$work/last" "$bin/querno" CMT.TXT /S; then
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
    fresh_copy "$work/trees/small"; run_querno
    fresh_copy "$work/trees/small"; run_python
    fresh_copy "$work/trees/small"; run_tail_edit
    fresh_copy "$work/trees/small"; run_zip_loop
    fresh_copy "$work/trees/small"; run_programs
    fresh_copy "$work/trees/small"; run_pty slow --reply-delay "$delay_ms"
    fresh_copy "$work/trees/small"; run_pty silent --no-cursor-reports
  done
  # An outside interpreter asks after each command: over a tenth of the
  # archives, once, for what that costs on the slow terminal.
  fresh_copy "$work/trees/tenth"
  COMSPEC="$bin/cmdshell" run_pty slow_programs --reply-delay "$delay_ms"
}

report_1() {
  local q p t z o
  q="$(median "$work/querno")"; p="$(median "$work/python")"; t="$(median "$work/tail")"
  z="$(median "$work/zip")"; o="$(median "$work/programs")"
  echo "1. $archives archives, querno CMT.TXT /S with output redirected"
  line "querno" "$(secs "$q") ($(per_archive "$q" "$archives") an archive)"
  line "Python's zipfile, a five-line loop" "$(secs "$p")"
  line "the least tail edit in C (bench/tail_edit.cc)" "$(secs "$t")"
  line "zip -qz in a shell loop" "$(secs "$z")"
  line "querno with COMSPEC=cmdshell (a program a command)" "$(secs "$o")"
  line "querno / Python loop (target <= 0.5)" "$(ratio "$q" "$p")x  $(verdict "$q <= 0.5 * $p")"
  line "querno / tail edit (target <= 3)" "$(ratio "$q" "$t")x  $(verdict "$q <= 3 * $t")"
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
  local q s n o trip
  q="$(median "$work/querno")"; s="$(median "$work/slow")"; n="$(median "$work/silent")"
  o="$(awk '{ print $1 }' "$work/slow_programs")"
  trip="$(awk -v d="$delay_ms" 'BEGIN { print d / 1000 }')"
  echo "3. querno on a pseudo-terminal (the test harness), $archives archives"
  line "redirected (from 1)" "$(secs "$q")"
  line "answers ${delay_ms} ms late" "$(secs "$s")"
  line "(late terminal - one round trip) / redirected" \
    "$(ratio "$(awk -v s="$s" -v t="$trip" 'BEGIN { print s - t }')" "$q")x  (target <= 1.10)  $(verdict "$s <= 1.1 * $q + $trip")"
  line "a terminal that never answers" "$(secs "$n") (one bounded wait: 5 s)"
  line "COMSPEC=cmdshell, answers ${delay_ms} ms late" \
    "$(secs "$o") for $((archives / 10)) archives ($(per_archive "$o" $((archives / 10))) an archive)"
}

benchmark_4() {
  local m run
  for ((run = 1; run <= runs; run++)); do
    fresh_copy "$work/trees/many"; timed many /dev/null "$bin/querno" CMT.TXT /S
  done
  check_comments "querno over $many archives" "$many"
  m="$(median "$work/many")"
  echo "4. querno CMT.TXT /S over $many archives in $((many / 100)) directories, output redirected"
  line "querno (target <= 2 s)" "$(secs "$m") ($(per_archive "$m" "$many") an archive)  $(verdict "$m <= 2")"
}

# peak NAME INPUT COMMAND...: the peak resident set of COMMAND (in the fresh
# copy, standard input from INPUT) in KiB.
peak() {
  timed "$@"
  awk '{ print $2 }' "$work/last"
}

benchmark_5() {
  local small long dir_kib type_kib pkzip_kib comment_kib
  fresh_copy "$work/trees/small"
  small="$(peak mem_small /dev/null "$bin/querno" CMT.TXT /S)"
  fresh_copy "$work/trees/small"
  head -c 65535 /dev/urandom | tr -d '\032' >"$work/run/CMT.TXT"
  comment_kib="$(awk -v b="$(stat -c %s "$work/run/CMT.TXT")" 'BEGIN { printf "%.0f", b / 1024 }')"
  long="$(peak mem_long /dev/null "$bin/querno" CMT.TXT /S)"
  fresh_copy "$work/trees/small"
  dir_kib="$(peak mem_dir /dev/null "$bin/cmdshell" /C "dir *.zip /a-d /b /S>dir.dat")"
  type_kib="$(peak mem_type /dev/null "$bin/cmdshell" /C "type CMT.TXT")"
  pkzip_kib="$(peak mem_pkzip "$work/run/CMT.TXT" "$bin/pkzip" -k -z d0/a0.zip)"
  echo "5. Peak resident set (wait4's ru_maxrss)"
  line "querno, $archives archives" "$small KiB"
  line "querno, a $comment_kib KiB comment (target < 8192 KiB)" "$long KiB  $(verdict "$long < 8192")"
  line "cmdshell: dir /S over the tree / type" "$dir_kib / $type_kib KiB"
  line "pkzip, a small archive" "$pkzip_kib KiB"
}

# --- main -------------------------------------------------------------------

for tool in cmake ninja zip python3 taskset; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing" >&2; exit 1; }
done
build_programs
work="$(mktemp -d "${TMPDIR:-/tmp}/qbXXXXXX")"
trap 'rm -rf "$work"' EXIT
make_tree "$work/trees/small" "$archives"
make_tree "$work/trees/tenth" $((archives / 10))
make_tree "$work/trees/many" "$many"

pinning="not pinned"
[ "$pin" -eq 1 ] && pinning="timed runs on CPU $cpu"
echo "QUERNO benchmarks, $(date +%Y-%m-%d), $(nproc) cores, median of $runs runs, $pinning"
benchmark_1_and_3
report_1
benchmark_2
report_3
benchmark_4
benchmark_5
