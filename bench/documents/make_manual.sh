#!/bin/sh
# make_manual.sh OUTPUT.pdf PAGE.md...: the benchmark's text manual, our Markdown pages set by
# groff -ms in Times on Letter paper.
set -e
out=$1
shift
awk -f "$(dirname "$0")/markdown_to_ms.awk" "$@" | groff -k -ms -Tpdf -dpaper=letter -P-pletter >"$out.part"
mv "$out.part" "$out"
