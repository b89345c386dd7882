#!/bin/sh
# Adds to the committed corpora (fuzz/corpus/) the inputs of the last
# `make fuzz` that add coverage, and nothing else: no input of the corpus
# is removed or renamed, so `git status` shows only the new ones.
#
#   fuzz/merge_corpus.sh BIN_DIR [TARGET...]
set -u
BIN=$(cd "${1:?usage: $0 BIN_DIR [TARGET...]}" && pwd)
shift
SRC=$(cd "$(dirname "$0")" && pwd)
WORK=$(dirname "$BIN")/fuzz-work
[ -d "$WORK" ] || { echo "nothing to merge: run make fuzz first ($WORK is missing)" >&2; exit 2; }

if [ $# -gt 0 ]; then
  TARGETS="$*"
else
  TARGETS=$(cd "$SRC/corpus" && ls)
fi

status=0
printf '%-16s %8s %8s\n' target found added
for t in $TARGETS; do
  exe=$BIN/fuzz_$t
  new=$WORK/$t/new
  [ -x "$exe" ] || { echo "no fuzz binary $exe" >&2; exit 2; }
  [ -d "$new" ] || { printf '%-16s %8s %8s\n' "$t" 0 0; continue; }
  before=$(ls "$SRC/corpus/$t" | wc -l)
  # With -merge=1 the first directory only gains the inputs of the others
  # that reach something it does not.
  if ! "$exe" -merge=1 -timeout=10 -rss_limit_mb=2048 "$SRC/corpus/$t" "$new" \
      >"$WORK/$t/merge.log" 2>&1; then
    echo "$t: merge failed (see $WORK/$t/merge.log)" >&2
    status=1
  fi
  printf '%-16s %8s %8s\n' "$t" "$(ls "$new" | wc -l)" "$(( $(ls "$SRC/corpus/$t" | wc -l) - before ))"
done
exit $status
