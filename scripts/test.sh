#!/usr/bin/env bash
# Installs what is missing, checks that the code keeps the layout of
# .clang-format, builds, and runs every test: once in a plain build
# and once with AddressSanitizer and UndefinedBehaviorSanitizer; then runs the
# fuzz targets for a bounded time each (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build test fuzz format

git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run -Werror

# Warnings are errors here, not in a user's build.
jobs=$(nproc)
bash scripts/build.sh build -DBUILD_TESTING=ON -DQUERNO_WERROR=ON
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

bash scripts/build.sh build-asan -DQUERNO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DQUERNO_WERROR=ON
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 900)

bash scripts/fuzz.sh
