#!/usr/bin/env bash
# The Debian package, built as a packager builds it: from a copy of the
# source, with the flags of dpkg-buildflags, with no test stack to find
# (BUILD_TESTING=OFF, GoogleTest and pkg-config disabled, so that a build that
# still looked for them fails), then `cpack -G DEB`. Two such builds, from
# copies at two places, with their build trees at two places, under two
# umasks and time zones (cpack itself under umask 022), make the same .deb
# byte for byte. lintian finds no
# error or warning in it, and no missing hardening; the programs are
# position-independent, with read-only relocations bound at the start; its
# version, dependencies, documents and contents are checked, and the querno
# unpacked from it with `dpkg -x` runs on archives as a normal user.
#
#   package_test.sh SOURCE_DIR VERSION
source "$(dirname "$0")/common.sh"
source_dir=$1
version=$2

make_scratch
# Any fixed time: both builds are stamped with it.
export SOURCE_DATE_EPOCH=1798070400
# dpkg-buildflags' own mapping of the build's directory is left out, so that
# the build's mapping of its paths is what keeps them out of the programs.
export DEB_BUILD_MAINT_OPTIONS="reproducible=-fixfilepath,-fixdebugpath"

# build_package SOURCE BUILD UMASK TZ: copies the source to SOURCE, builds
# the package in BUILD and leaves its path in BUILD/package.path.
build_package() {
  local source=$1 build=$2
  umask "$3"
  export TZ=$4
  copy_source "$source_dir" "$source"
  # A packager's flags, CPPFLAGS apart from the others; -g brings the debug
  # information, which would carry any path that reached the compiler.
  local flags=()
  for name in CPPFLAGS CFLAGS CXXFLAGS LDFLAGS; do
    flags+=("$name=$(cd "$source" && dpkg-buildflags --get "$name")")
  done
  env "${flags[@]}" cmake -S "$source" -B "$build" -G Ninja -DBUILD_TESTING=OFF \
    -DQUERNO_WERROR=ON -DQUERNO_VERSION="$version" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >"$build.configure.log" 2>&1 ||
    fail "configure: $(cat "$build.configure.log")"
  cmake --build "$build" -j 4 >"$build.build.log" 2>&1 ||
    fail "build: $(tail -n 40 "$build.build.log")"
  # The umask of cpack reaches the modes of the three members of the .deb.
  (umask 022 && cd "$build" && cpack -G DEB >"$build.cpack.log" 2>&1) ||
    fail "cpack: $(cat "$build.cpack.log")"
  ls "$build"/querno_"$version"_*.deb >"$build/package.path" ||
    fail "no package querno_${version}_*.deb in $build"
}

build_package "$scratch/one/querno" "$scratch/one/querno/build" 022 UTC &
first=$!
build_package "$scratch/second/place/src" "$scratch/second/b" 002 JST-9 &
second=$!
wait "$first" || exit 1
wait "$second" || exit 1
build=$scratch/one/querno/build
package=$(cat "$build/package.path")
other=$(cat "$scratch/second/b/package.path")
cmp -s "$package" "$other" || fail "two builds of one source made different packages:
$(diff <(dpkg-deb -I "$package"; dpkg-deb -c "$package") <(dpkg-deb -I "$other"; dpkg-deb -c "$other"))"

# Every compile command took CPPFLAGS (-Wdate-time comes from there alone).
python3 - "$build/compile_commands.json" <<'PYTHON' || fail "a compile command lacks CPPFLAGS"
import json, sys
sys.exit(any("-Wdate-time" not in entry["command"] for entry in json.load(open(sys.argv[1]))))
PYTHON

# lintian: nothing but information, and no hardening missing.
lintian --fail-on none --display-info "$package" >"$scratch/lintian.log" 2>&1 ||
  fail "lintian could not check the package: $(cat "$scratch/lintian.log")"
if grep -Eq '^(E|W): |^I: [^ ]+ hardening-' "$scratch/lintian.log"; then
  fail "lintian: $(cat "$scratch/lintian.log")"
fi

[ "$(dpkg-deb -f "$package" Package)" = querno ] || fail "package name"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "package version"
[[ $(dpkg-deb -f "$package" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "Maintainer is no name and address: $(dpkg-deb -f "$package" Maintainer)"
# querno needs the shared C library alone, with its loader (cmdshell and
# pkzip are static): the package must depend on libc6 and on nothing else.
depends=$(dpkg-deb -f "$package" Depends)
[[ $depends == "libc6 (>= "*")" ]] || fail "Depends is not the C library alone: $depends"
needed=$(readelf -d "$build/bin/querno" | awk '/NEEDED/ && $NF !~ /^\[ld-linux/ {print $NF}')
[ "$needed" = "[libc.so.6]" ] || fail "querno needs more than the C library: $needed"

# Each program is position-independent, its relocations read-only and bound
# at its start; cmdshell and pkzip are static, without the dynamic loader.
for program in querno cmdshell pkzip; do
  file=$build/bin/$program
  readelf -h "$file" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
  readelf -l "$file" | grep -q GNU_RELRO || fail "$program has no read-only relocations"
  readelf -d "$file" | grep -Eq 'BIND_NOW|FLAGS_1.* NOW' || fail "$program binds late"
done
for program in cmdshell pkzip; do
  if readelf -l "$build/bin/$program" | grep -q INTERP; then
    fail "$program needs the dynamic loader"
  fi
done

mkdir "$scratch/root"
dpkg -x "$package" "$scratch/root"
check_install_tree "$scratch/root" usr
listed=$(dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\./||; s|/$||' | grep . | LC_ALL=C sort)
unpacked=$(tree_modes "$scratch/root" | cut -d' ' -f2 | LC_ALL=C sort)
[ "$listed" = "$unpacked" ] || fail "the package lists other files than it holds: $listed"
# The changelog is CHANGELOG.md as a Debian changelog, newest entry first.
doc=$scratch/root/usr/share/doc/querno
[ "$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$version" ] ||
  fail "the changelog does not begin with version $version"
entries=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - --all --format rfc822 | grep -c '^Version:')
[ "$entries" = "$(grep -c '^## ' "$source_dir/CHANGELOG.md")" ] ||
  fail "the changelog has $entries entries, CHANGELOG.md more or fewer"
# Its items hold the words of CHANGELOG.md's sections, all and in order.
zcat "$doc/changelog.gz" >"$scratch/changelog"
python3 - "$source_dir/CHANGELOG.md" "$scratch/changelog" <<'PYTHON' ||
import sys

def words(lines, bullet):
    for line in lines:
        line = line.strip()
        if line.startswith(bullet):
            line = line[len(bullet):]
        yield from line.split()

markdown = open(sys.argv[1]).read().splitlines()
first = next(i for i, line in enumerate(markdown) if line.startswith("## "))
sections = [line for line in markdown[first:] if not line.startswith("## ")]
items = [line for line in open(sys.argv[2]).read().splitlines()
         if not line.startswith(("querno (", " -- "))]
sys.exit(list(words(sections, "- ")) != list(words(items, "* ")))
PYTHON
  fail "the changelog's items differ from the text of CHANGELOG.md"
grep -q "^License: Expat$" "$doc/copyright" || fail "the copyright file names no license"
check_versions "$scratch/root/usr" "$version"
check_querno_run "$scratch/root/usr/bin/querno"
echo "package test: passed"
