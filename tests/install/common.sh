# Shared by the install and package tests: a scratch directory, an installed
# querno run on real archives, and the checks of what a tree holds.

set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A scratch directory that every user can reach, removed at exit.
make_scratch() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  chmod 0755 "$scratch"
}

# The comment of the ZIP archive $1, as Python's zipfile reads it, in hex.
zip_comment_hex() {
  python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).comment.hex())' "$1"
}

# Copies the source tree $1 to $2 (a new directory): every file but those of
# version control and of build trees (directories that hold a CMakeCache.txt).
copy_source() {
  mkdir -p "$2"
  tar -C "$1" --exclude-vcs --exclude-tag-all=CMakeCache.txt -cf - . | tar -C "$2" -xf -
}

# Every entry below $1 with its permission bits: "MODE PATH", sorted.
tree_modes() {
  (cd "$1" && find . -mindepth 1 -printf '%m %P\n' | LC_ALL=C sort)
}

# Checks that tree $1 holds exactly the install tree under prefix $2 ("usr",
# "opt/querno"): names and modes.
check_install_tree() {
  local root=$1 prefix=$2
  local expected
  expected=$(
    {
      local path=""
      for part in ${prefix//\// }; do
        path=${path:+$path/}$part
        echo "755 $path"
      done
      printf '%s\n' \
        "755 $prefix/bin" "755 $prefix/bin/querno" \
        "755 $prefix/libexec" "755 $prefix/libexec/querno" \
        "755 $prefix/libexec/querno/cmdshell" "755 $prefix/libexec/querno/pkzip" \
        "755 $prefix/share" "755 $prefix/share/man" "755 $prefix/share/man/man1" \
        "644 $prefix/share/man/man1/querno.1.gz" "644 $prefix/share/man/man1/cmdshell.1.gz" \
        "644 $prefix/share/man/man1/pkzip.1.gz" \
        "755 $prefix/share/doc" "755 $prefix/share/doc/querno" \
        "644 $prefix/share/doc/querno/README.md" "644 $prefix/share/doc/querno/copyright" \
        "644 $prefix/share/doc/querno/changelog.gz" \
        "755 $prefix/share/lintian" "755 $prefix/share/lintian/overrides" \
        "644 $prefix/share/lintian/overrides/querno"
    } | LC_ALL=C sort
  )
  local actual
  actual=$(tree_modes "$root")
  [ "$actual" = "$expected" ] || fail "install tree differs:
$(diff <(echo "$expected") <(echo "$actual") || true)"
}

# Runs `$1 ARGS...` as a normal user: as nobody when this is root, else as
# this user. The environment is a plain one without COMSPEC.
as_user() {
  local plain=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=dumb)
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "${plain[@]}" "$@"
  else
    "${plain[@]}" "$@"
  fi
}

# Runs the installed querno $1 with `CMT.TXT /S` in a new directory of
# archives below $scratch, as a normal user, and checks that every archive
# took the comment and that the listing file is gone.
check_querno_run() {
  local querno=$1
  local work
  work=$(mktemp -d "$scratch/work.XXXXXX")
  mkdir "$work/sub"
  printf 'Installed comment\r\n' >"$work/CMT.TXT"
  echo data >"$work/entry.txt"
  (cd "$work" && zip -q ONE.ZIP entry.txt && zip -q sub/two.zip entry.txt && rm entry.txt)
  if [ "$(id -u)" -eq 0 ]; then chown -R nobody: "$work"; fi
  local status=0
  (cd "$work" && as_user "$querno" CMT.TXT /S </dev/null >"$scratch/run.out" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$querno ended with $status: $(cat "$scratch/run.out")"
  grep -q "Querno Processed  2 ZIP files" "$scratch/run.out" || fail "no summary for 2 archives"
  local expected
  expected=$(printf 'Installed comment\r\n' | od -An -tx1 | tr -d ' \n')
  for archive in ONE.ZIP sub/two.zip; do
    [ "$(zip_comment_hex "$work/$archive")" = "$expected" ] || fail "$archive lacks the comment"
  done
  [ ! -e "$work/dir.dat" ] || fail "dir.dat was left behind"
}

# Checks that the three programs under prefix $1 answer --version with
# version $2 on the first line.
check_versions() {
  local prefix=$1 version=$2
  for program in bin/querno libexec/querno/cmdshell libexec/querno/pkzip; do
    local first
    first=$(as_user "$prefix/$program" --version | head -n 1)
    [ "$first" = "${program##*/} $version" ] || fail "$program --version says: $first"
  done
}
