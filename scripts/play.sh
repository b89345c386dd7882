#!/bin/sh
# Starts the game for the sysop at the local keyboard on a sample board
# under build/play/ (laid out on first use; --reset lays it out afresh).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIZZARO_BUILD:-$root/build}
board=$build/play

if [ "${1:-}" = "--reset" ]; then
  rm -rf "$board"
fi
if [ ! -f "$board/game/ZORB10.CNF" ] || [ ! -f "$board/game/QUESTION.DAT" ]; then
  /usr/bin/python3 "$root/scripts/make_board.py" \
    --zorbconv "$build/bin/zorbconv" --questions "$root/data/QUESTION.TXT" "$board"
  echo "Sample board laid out in $board"
fi

cd "$board/game"
exec "$build/bin/zorb10" ZORB10.CNF "$board/system" LOCAL
