#!/usr/bin/env bash
# The version that a build says, on a copy of the source with a changelog of
# the test's own: the newest release of CHANGELOG.md, with a suffix while an
# "Unreleased" section stands above it (from git in a work tree, else
# "+unreleased"); a version given to the build wins; a heading of another form
# stops the configure. A new commit configures the build again.
#
#   version_test.sh SOURCE_DIR
source "$(dirname "$0")/common.sh"
source_dir=$1

make_scratch
source=$scratch/source
copy_source "$source_dir" "$source"

# git with none of the user's settings and a fixed date for each commit.
export HOME=$scratch GIT_CONFIG_NOSYSTEM=1
commit() {
  GIT_AUTHOR_DATE=$1 GIT_COMMITTER_DATE=$1 git -C "$source" -c user.name=Test \
    -c user.email=test@example.org -c commit.gpgsign=false commit -q --allow-empty -m "$2"
}

# changelog HEADING...: a CHANGELOG.md with one item under each heading.
changelog() {
  {
    printf '# Changelog\n\nIntroduction.\n'
    for heading in "$@"; do printf '\n%s\n\n- A change.\n' "$heading"; done
  } >"$source/CHANGELOG.md"
}

# said [CMAKE ARGUMENTS...]: "VERSION DATE" as the manual page of a fresh
# configure of the copy says them.
said() {
  rm -rf "$scratch/build"
  cmake -S "$source" -B "$scratch/build" -DBUILD_TESTING=OFF "$@" >"$scratch/configure.log" 2>&1 ||
    fail "configure: $(cat "$scratch/configure.log")"
  sed -n '1s/^\.TH QUERNO 1 "\([^"]*\)" "querno \([^"]*\)".*/\2 \1/p' "$scratch/build/doc/querno.1"
}

expect() {
  [ "$1" = "$2" ] || fail "$3: the build says \"$1\", not \"$2\""
}

changelog "## Unreleased" "## 2.3.4 - 2030-01-02" "## 2.3.3 - 2029-12-31"
expect "$(said)" "2.3.4+unreleased 2030-01-02" "unreleased changes outside git"
expect "$(said -DQUERNO_VERSION=2.3.5~rc1)" "2.3.5~rc1 2030-01-02" "a version given"

git -C "$source" init -q
git -C "$source" add -A
commit 2031-02-03T04:05:06Z first
hash=$(git -C "$source" rev-parse HEAD)
expect "$(said)" "2.3.4+git20310203.${hash:0:12} 2030-01-02" "unreleased changes in git"

# A commit that the build has not seen yet configures it again.
commit 2031-02-04T23:59:59-02:00 second
hash=$(git -C "$source" rev-parse HEAD)
cmake --build "$scratch/build" --target documents >"$scratch/build.log" 2>&1 ||
  fail "build: $(cat "$scratch/build.log")"
grep -q "\"querno 2.3.4+git20310205.${hash:0:12}\"" "$scratch/build/doc/querno.1" ||
  fail "the build did not follow a new commit: $(head -n 1 "$scratch/build/doc/querno.1")"

changelog "## 2.4.0 - 2031-02-06" "## 2.3.4 - 2030-01-02"
expect "$(said)" "2.4.0 2031-02-06" "a release"

changelog "## Next" "## 2.3.4 - 2030-01-02"
if cmake -S "$source" -B "$scratch/bad" -DBUILD_TESTING=OFF >"$scratch/bad.log" 2>&1; then
  fail "a changelog heading of another form was taken"
fi
grep -q "## Next" "$scratch/bad.log" || fail "the configure does not name the heading: $(cat "$scratch/bad.log")"
echo "version test: passed"
