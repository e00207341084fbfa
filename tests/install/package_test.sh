#!/usr/bin/env bash
# The Debian package, from a fresh build that has no test stack to find:
# configure with BUILD_TESTING=OFF (GoogleTest and pkg-config disabled, so
# that a build that still looked for them fails), build, `cpack -G DEB`, check
# its version, dependencies and contents, unpack it into a scratch root with
# `dpkg -x` and run the querno there on archives as a normal user.
#
#   package_test.sh SOURCE_DIR VERSION
source "$(dirname "$0")/common.sh"
source_dir=$1
version=$2

make_scratch
build=$scratch/build
cmake -S "$source_dir" -B "$build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
  -DQUERNO_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >"$scratch/configure.log" 2>&1 ||
  fail "configure: $(cat "$scratch/configure.log")"
cmake --build "$build" -j 4 >"$scratch/build.log" 2>&1 || fail "build: $(tail -n 40 "$scratch/build.log")"
[ "$(ls "$build/bin" | tr '\n' ' ')" = "cmdshell pkzip querno " ] ||
  fail "$build/bin holds more than the three programs: $(ls "$build/bin")"

(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || fail "cpack: $(cat "$scratch/cpack.log")"
package=$(ls "$build"/querno_"$version"_*.deb)

[ "$(dpkg-deb -f "$package" Package)" = querno ] || fail "package name"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "package version"
# querno needs the shared C library alone, with its loader (cmdshell and
# pkzip are static): the package must depend on libc6 and on nothing else.
depends=$(dpkg-deb -f "$package" Depends)
[[ $depends == "libc6 (>= "*")" ]] || fail "Depends is not the C library alone: $depends"
needed=$(readelf -d "$build/bin/querno" | awk '/NEEDED/ && $NF !~ /^\[ld-linux/ {print $NF}')
[ "$needed" = "[libc.so.6]" ] || fail "querno needs more than the C library: $needed"

mkdir "$scratch/root"
dpkg -x "$package" "$scratch/root"
check_install_tree "$scratch/root" usr
listed=$(dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\./||; s|/$||' | grep . | LC_ALL=C sort)
unpacked=$(tree_modes "$scratch/root" | cut -d' ' -f2 | LC_ALL=C sort)
[ "$listed" = "$unpacked" ] || fail "the package lists other files than it holds: $listed"
check_versions "$scratch/root/usr" "$version"
check_querno_run "$scratch/root/usr/bin/querno"
echo "package test: passed"
