#!/bin/sh
# make_manual.sh [--boxes] OUTPUT.pdf PAGE.md...: the benchmark's text manual, our Markdown pages
# set by groff -ms in Times on Letter paper; with --boxes each code block on a pale colour box.
set -e
boxes=0
if [ "$1" = --boxes ]; then
  boxes=1
  shift
fi
out=$1
shift
awk -v boxes="$boxes" -f "$(dirname "$0")/markdown_to_ms.awk" "$@" |
  groff -k -ms -Tpdf -dpaper=letter -P-pletter >"$out.part"
mv "$out.part" "$out"
