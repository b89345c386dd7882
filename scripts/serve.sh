#!/bin/sh
# Lets remote callers play: a telnet listener (zorbdoor --listen) on port
# 2323 and the web page (zorbdoor --web) on port 8023 of this machine's
# loopback, sharing one pool of nodes, with the sample board under
# build/play/ (laid out on first use, as for `make play`). Then: telnet
# localhost 2323, or open http://127.0.0.1:8023/ in a browser.
# PORT, WEB_PORT, NODES and BIND change the ports, the number of callers
# at once and the address (WEB_PORT=off: telnet only); further arguments
# go to zorbdoor (for example --utf8 off, --web-origin URL).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIZZARO_BUILD:-$root/build}
board=$build/play

if [ ! -f "$board/game/ZORB10.CNF" ] || [ ! -f "$board/game/QUESTION.DAT" ]; then
  /usr/bin/python3 "$root/scripts/make_board.py" \
    --zorbconv "$build/bin/zorbconv" --questions "$root/data/QUESTION.TXT" "$board"
  echo "Sample board laid out in $board"
fi

web_port=${WEB_PORT:-8023}
if [ "$web_port" != off ]; then
  bind=${BIND:-127.0.0.1}
  case $bind in *:*) shown="[$bind]" ;; *) shown=$bind ;; esac
  echo "Telnet: telnet $bind ${PORT:-2323}    Web page: http://$shown:$web_port/    Standings: http://$shown:$web_port/scores"
  set -- --web "$web_port" "$@"
fi

exec "$build/bin/zorbdoor" --listen "${PORT:-2323}" --nodes "${NODES:-4}" \
  --bind "${BIND:-127.0.0.1}" --game-dir "$board/game" --state-dir "$board/nodes" \
  --door "$build/bin/zorb10" "$@"
