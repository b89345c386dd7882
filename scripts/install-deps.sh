#!/bin/sh
# Installs the Debian packages that building, testing and playing need.
# Only what is missing is installed; nothing is downloaded from elsewhere.
set -e
# The web front: libwebsockets (with its libev plugin, and libev, for an
# epoll event loop) and nlohmann-json for zorbdoor --web; node
# and npm to install the page's terminal from its package-lock.json; Debian's
# chromium (and a font with the PC's box drawings) for the browser test.
# scdoc renders the man pages; man-db opens them (man -l) in the tests.
# zlib1g-dev: the archive of zlib, which the telnet library's archive needs.
# libcrypt-dev: crypt(3) for the boards' secrets; rsh-redone-client: Debian's rlogin,
# a real client for the RLogin test.
PKGS="cmake g++ make pkg-config libgtest-dev libgmock-dev googletest libtelnet-dev zlib1g-dev \
faketime libfaketime clang-format python3 python3-pyte python3-pexpect clang libclang-rt-14-dev \
libwebsockets-dev libwebsockets-evlib-ev libev-dev nlohmann-json3-dev chromium fonts-dejavu-core telnet tmux \
scdoc man-db libcrypt-dev rsh-redone-client"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# A machine may have node and npm from elsewhere; Debian's only when neither is there.
command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq $missing
