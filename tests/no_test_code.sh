#!/bin/sh
# Fails when one of the programs named holds test code: a symbol whose name
# speaks of a fake or of testing. Test support lives in libraries that only
# test programs link, so the programs that are shipped hold none.
status=0
for program in "$@"; do
  if ! symbols=$(nm -C "$program"); then
    echo "cannot list the symbols of $program"
    status=1
    continue
  fi
  found=$(printf '%s\n' "$symbols" | grep -Ei 'fake|testing')
  if [ -n "$found" ]; then
    echo "$program holds test code:"
    printf '%s\n' "$found" | head -n 20
    status=1
  fi
done
exit $status
