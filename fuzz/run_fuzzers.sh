#!/bin/sh
# Runs every libFuzzer target for a while, all at once, and minimises any
# crash, time-out or memory blow-up into BIN_DIR/../fuzz-work/findings.
# The committed corpora (fuzz/corpus/) are only read: the inputs found go
# to BIN_DIR/../fuzz-work/<target>/new, and fuzz/merge_corpus.sh (make
# fuzz-merge) adds those that add coverage to the corpora when asked.
#
#   fuzz/run_fuzzers.sh BIN_DIR [SECONDS] [TARGET...]
#
# BIN_DIR holds the fuzz_<target> binaries (a -DQUIZZARO_FUZZ=ON clang
# build). Work files go to BIN_DIR/../fuzz-work. The exit status is 1 when
# any target found something; its minimised input is then listed with the
# command that replays it.
set -u
BIN=$(cd "${1:?usage: $0 BIN_DIR [SECONDS] [TARGET...]}" && pwd)
SECONDS_EACH=${2:-60}
[ $# -ge 2 ] && shift 2 || shift $#
SRC=$(cd "$(dirname "$0")" && pwd)
WORK=$(dirname "$BIN")/fuzz-work
FINDINGS=$WORK/findings

if [ $# -gt 0 ]; then
  TARGETS="$*"
else
  TARGETS=$(cd "$SRC/corpus" && ls)
fi

rm -rf "$WORK"
mkdir -p "$FINDINGS"

for t in $TARGETS; do
  exe=$BIN/fuzz_$t
  [ -x "$exe" ] || { echo "no fuzz binary $exe" >&2; exit 2; }
  mkdir -p "$WORK/$t/new" "$WORK/$t/artifacts"
  dict=""
  [ -f "$SRC/dict/$t.dict" ] && dict="-dict=$SRC/dict/$t.dict"
  # shellcheck disable=SC2086
  "$exe" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$WORK/$t/artifacts/" $dict \
    "$WORK/$t/new" "$SRC/corpus/$t" >"$WORK/$t/log" 2>&1 &
done
echo "fuzzing $(echo $TARGETS | wc -w) targets for ${SECONDS_EACH}s each, at once"
wait

status=0
printf '%-16s %10s %8s %8s  %s\n' target runs cov found findings
for t in $TARGETS; do
  exe=$BIN/fuzz_$t
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$WORK/$t/log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$WORK/$t/log" | tail -n 1 | cut -d' ' -f2)
  added=$(ls "$WORK/$t/new" | wc -l)
  found=""
  for a in "$WORK/$t/artifacts"/*; do
    [ -f "$a" ] || continue
    name=$(basename "$a")
    out=$FINDINGS/$t-$name
    case $name in
      crash-*)
        "$exe" -minimize_crash=1 -max_total_time=30 -timeout=10 \
          -exact_artifact_path="$out" "$a" >"$WORK/$t/minimize.log" 2>&1 || true
        [ -f "$out" ] || cp "$a" "$out" ;;
      *) cp "$a" "$out" ;;
    esac
    found="$found $out"
    status=1
  done
  printf '%-16s %10s %8s %8s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "$added" "${found:-none}"
done

if [ $status -ne 0 ]; then
  echo
  echo "Findings (logs in $WORK/<target>/log). Replay one with:"
  echo "  $BIN/fuzz_<target> <finding>"
  echo "Once fixed, copy the finding into fuzz/corpus/<target>/ as a regression case."
fi
echo "New inputs are in $WORK/<target>/new; make fuzz-merge adds those that add coverage to fuzz/corpus/."
exit $status
