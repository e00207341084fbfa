#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz and runs each one for a bounded
# time over its committed seed corpus (fuzz/corpus/<target>/), all at once.
#
#   scripts/fuzz.sh [SECONDS]   # seconds per target: the argument, else
#                               # $QUERNO_FUZZ_SECONDS, else 30
#
# New corpus entries go to a temporary directory, so the committed corpus is
# left as it is. Fails when any target crashes, times out, leaks or makes a
# sanitizer report; the input that did it is kept under build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${QUERNO_FUZZ_SECONDS:-30}}
dir=build-fuzz

# name, program, longest input (0: the fuzzer's own choice)
targets=(
  "complete_path services_complete_path_fuzz 512"
  "items services_items_fuzz 9000"
  "command_line cmdshell_command_line_fuzz 1024"
  "eocd pkzip_eocd_fuzz 0"
  "terminfo platform_terminfo_fuzz 4096"
)

export CC=clang CXX=clang++
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUERNO_FUZZ=ON -DQUERNO_SANITIZE=ON -DQUERNO_WERROR=ON \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null

# Only the targets that this checkout defines.
known=$(ninja -C "$dir" -t targets all | sed 's/:.*//')
present=()
for target in "${targets[@]}"; do
  read -r _ program _ <<<"$target"
  if grep -qx "$program" <<<"$known"; then present+=("$target"); fi
done
programs=()
for target in "${present[@]}"; do
  read -r _ program _ <<<"$target"
  programs+=("$program")
done
cmake --build "$dir" -j "$(nproc)" --target "${programs[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$dir/artifacts
mkdir -p "$artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Runs one target in the background; its output goes to $work/<name>.log.
start() {
  local name=$1 program=$2 max_len=$3
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-")
  [ "$max_len" != 0 ] && options+=(-max_len="$max_len")
  mkdir -p "$work/$name"
  "$dir/bin/$program" "${options[@]}" "$work/$name" "${seeds[@]}" >"$work/$name.log" 2>&1 &
  pids+=("$!")
  names+=("$name")
}

pids=()
names=()
for target in "${present[@]}"; do
  # shellcheck disable=SC2086
  start $target
done

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $name: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$name.log" || echo done)"
  else
    echo "fuzz $name: FAILED"
    tail -n 60 "$work/$name.log"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || echo "fuzz: the inputs that failed are in $artifacts/"
exit "$failed"
