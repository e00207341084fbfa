#!/usr/bin/env bash
# Installs the Debian packages that the named groups need, when missing:
#
#   install-deps.sh build        a compiler, CMake and Ninja: enough to build
#                                and install the three programs
#   install-deps.sh build demo   and zip and unzip, for scripts/demo.sh
#   install-deps.sh build test   and everything the tests need
#   install-deps.sh fuzz         clang and its libFuzzer, for scripts/fuzz.sh
#   install-deps.sh format       clang-format, for the check of the layout
#
# Without a group it installs all that scripts/test.sh needs: build, test,
# fuzz and format.
set -euo pipefail

declare -A groups=(
  [build]="cmake g++ ninja-build"
  [demo]="zip unzip"
  # GoogleTest and libvterm for the test programs, other archivers and
  # readers as oracles, strace to kill pkzip at each of its writes, groff for
  # the manual pages, dpkg-dev, file and lintian for the Debian package, git
  # for the version of a build, the terminfo entries and their compiler.
  [test]="pkg-config libgtest-dev libgmock-dev libvterm-dev
          zip unzip p7zip-full libarchive-tools python3 strace groff-base dpkg-dev file lintian
          git ncurses-base ncurses-bin"
  # clang for the fuzz targets and clang-format for the layout of the code:
  # about 225 MiB between them, most of it the LLVM libraries that both need.
  [fuzz]="clang"
  [format]="clang-format"
)

# Installs those of the packages named that are not installed yet.
install_missing() {
  local missing=()
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

requested=("$@")
[ ${#requested[@]} -eq 0 ] && requested=(build test fuzz format)
packages=()
for group in "${requested[@]}"; do
  [ -n "${groups[$group]+set}" ] || { echo "install-deps.sh: no group $group" >&2; exit 2; }
  # shellcheck disable=SC2206
  packages+=(${groups[$group]})
done
install_missing "${packages[@]}"

# The fuzz targets link the libFuzzer run-time of the clang installed, whose
# package carries that clang's major version.
if [[ " ${requested[*]} " == *" fuzz "* ]]; then
  major=$(clang -dumpversion | cut -d. -f1)
  install_missing "libclang-rt-$major-dev"
fi
