#!/bin/sh
# Fails when a C++ source differs from the house format (.clang-format);
# `clang-format -i FILE` puts a file right.
set -e
root="${1:-$(dirname "$0")/..}"
cd "$root"
find app bench bridge converter door errors files fuzz game model platform screen serial sysop \
     terminal tests web -name node_modules -prune -o \( -name '*.cc' -o -name '*.h' \) -print \
  | sort | xargs clang-format --style=file --dry-run -Werror
