#!/bin/sh
# Lets remote callers play: a telnet listener (zorbdoor --listen) on port
# 2323 of this machine's loopback, with the sample board under build/play/
# (laid out on first use, as for `make play`). Then: telnet localhost 2323.
# PORT, NODES and BIND change the port, the number of callers at once and
# the address; further arguments go to zorbdoor (for example --utf8 off).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIZZARO_BUILD:-$root/build}
board=$build/play

if [ ! -f "$board/game/ZORB10.CNF" ] || [ ! -f "$board/game/QUESTION.DAT" ]; then
  /usr/bin/python3 "$root/scripts/make_board.py" \
    --zorbconv "$build/bin/zorbconv" --questions "$root/data/QUESTION.TXT" "$board"
  echo "Sample board laid out in $board"
fi

exec "$build/bin/zorbdoor" --listen "${PORT:-2323}" --nodes "${NODES:-4}" \
  --bind "${BIND:-127.0.0.1}" --game-dir "$board/game" --state-dir "$board/nodes" \
  --door "$build/bin/zorb10" "$@"
