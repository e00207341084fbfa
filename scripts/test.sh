#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain build
# and once with AddressSanitizer and UndefinedBehaviorSanitizer; then runs the
# fuzz targets for a bounded time each (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

bash scripts/build.sh build-asan -DQUERNO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 900)

bash scripts/fuzz.sh
