#!/usr/bin/env bash
# Installs what is missing, builds, makes a demo directory of ZIP archives with
# a comment file and a subfolder, runs querno on it with /S, and shows the
# comment that every archive carries afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh build demo
QUERNO_TARGETS="querno cmdshell pkzip" bash scripts/build.sh build-demo -DBUILD_TESTING=OFF

demo="$root/demo"
rm -rf "$demo"
mkdir -p "$demo/reports"
cd "$demo"
printf 'Quarterly figures, %s\r\nChecked and approved.\r\n' "$(date +%Y)" > CMT.TXT
echo "alpha" > alpha.txt
echo "beta" > beta.txt
echo "gamma" > reports/gamma.txt
zip -q letters.zip alpha.txt beta.txt
zip -q Photos.ZIP alpha.txt
(cd reports && zip -q archive2026.zip gamma.txt)
rm -f alpha.txt beta.txt reports/gamma.txt

echo "Running: querno CMT.TXT /S   (in $demo)"
"$root/build-demo/bin/querno" CMT.TXT /S || echo "querno ended with status $?"

echo
echo "The comment of each archive now:"
for archive in letters.zip Photos.ZIP reports/archive2026.zip; do
  echo "--- $archive"
  unzip -z "$archive" | tail -n +2
done
