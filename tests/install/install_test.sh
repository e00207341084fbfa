#!/usr/bin/env bash
# The install tree of a build: `cmake --install BUILD --prefix /opt/querno`
# with DESTDIR, its names and modes, the installed programs run from it as a
# normal user (also after the tree has moved), COMSPEC still winning, and the
# manual pages rendered without a warning.
#
#   install_test.sh BUILD_DIR VERSION
source "$(dirname "$0")/common.sh"
build=$1
version=$2

[ "$(ls "$build/bin" | tr '\n' ' ')" = "cmdshell pkzip querno " ] ||
  fail "$build/bin holds more than the three programs: $(ls "$build/bin")"

make_scratch
# A umask that lets the group write (002) does not reach the installed tree.
(umask 002 && DESTDIR=$scratch/stage cmake --install "$build" --prefix /opt/querno >/dev/null)
check_install_tree "$scratch/stage" opt/querno
prefix=$scratch/stage/opt/querno
check_versions "$prefix" "$version"
for program in bin/querno libexec/querno/cmdshell libexec/querno/pkzip; do
  as_user "$prefix/$program" --help | grep -q "^Usage: ${program##*/} " ||
    fail "$program --help shows no usage"
done

# The helpers are found from querno's own place, wherever the tree is.
check_querno_run "$prefix/bin/querno"
mv "$prefix" "$scratch/moved"
check_querno_run "$scratch/moved/bin/querno"

# COMSPEC names the interpreter all the same.
work=$(mktemp -d "$scratch/comspec.XXXXXX")
printf 'Note\r\n' >"$work/CMT.TXT"
cat >"$scratch/interpreter" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$2" >>commands.log
case $2 in dir*) : >dir.dat ;; esac
SCRIPT
chmod 0755 "$scratch/interpreter"
if [ "$(id -u)" -eq 0 ]; then chown -R nobody: "$work"; fi
(cd "$work" && as_user COMSPEC="$scratch/interpreter" "$scratch/moved/bin/querno" CMT.TXT \
  </dev/null >/dev/null) || fail "querno with COMSPEC ended with $?"
[ "$(cat "$work/commands.log")" = "$(printf '%s\n' 'dir *.zip /a-d /b >dir.dat' 'type CMT.TXT')" ] ||
  fail "COMSPEC did not receive the commands: $(cat "$work/commands.log")"

# The manual pages carry the version and render without a warning.
for page in querno cmdshell pkzip; do
  file=$scratch/moved/share/man/man1/$page.1.gz
  zcat "$file" | grep -q "^\.TH ${page^^} 1 \"[0-9-]*\" \"querno $version\"" ||
    fail "$page.1 does not carry version $version"
  warnings=$(zcat "$file" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
done
echo "install test: passed"
