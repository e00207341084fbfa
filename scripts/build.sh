#!/usr/bin/env bash
# Configures and builds into DIR (default build) with any further cmake
# arguments. A new build directory uses Ninja; an existing one keeps the
# generator it was made with.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
generator=()
[ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" ${QUERNO_TARGETS:+--target $QUERNO_TARGETS}
