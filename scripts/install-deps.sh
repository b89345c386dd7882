#!/bin/sh
# Installs the Debian packages that building, testing and playing need.
# Only what is missing is installed; nothing is downloaded from elsewhere.
set -e
PKGS="cmake g++ make pkg-config libgtest-dev libgmock-dev googletest libtelnet-dev \
faketime libfaketime python3 python3-pyte python3-pexpect clang libclang-rt-14-dev \
telnet tmux"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq $missing
