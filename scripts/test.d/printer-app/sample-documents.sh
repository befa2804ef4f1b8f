#!/usr/bin/env bash
# The sample documents ipptool's own suites print, made from pages of our own PostScript by
# Ghostscript: document-a4 and document-letter as PDF and PostScript (two pages each: text, rules,
# a gray ramp and circles), color.jpg and gray.jpg (a 4 x 6 in picture), and the PWG raster
# samples of ipp-everywhere.test under pwg-raster-samples-RESdpi/TYPE/. ipptool wants every
# raster sample its file names, also those of tests it skips because the printer does not take
# that resolution or type: the ones the printer takes (8-bit gray at 600 dpi) are real, the
# others empty, and a test that sends an empty one fails.
#
#   sample-documents.sh DIR [IPPTOOL_TEST_FILE]   (default /usr/share/cups/ipptool/ipp-everywhere.test)
set -euo pipefail
dir=$1
everywhere=${2:-/usr/share/cups/ipptool/ipp-everywhere.test}
mkdir -p "$dir"

# One page program for every size: the page's own width and height place everything.
page_ps() {
  cat <<'PS'
/W currentpagedevice /PageSize get 0 get def
/H currentpagedevice /PageSize get 1 get def
/page {
  /n exch def
  /Helvetica-Bold findfont 28 scalefont setfont
  54 H 90 sub moveto (Sample document, page ) show n 3 string cvs show
  /Times-Roman findfont 11 scalefont setfont
  0 1 30 { /i exch def 54 H 130 sub i 14 mul sub moveto
    (The quick brown fox jumps over the lazy dog; 0123456789 and punctuation: ,.;:!?) show } for
  0.5 setlinewidth 0 1 20 { /i exch def 54 300 i 4 mul add moveto W 108 sub 0 rlineto stroke } for
  0 1 15 { /i exch def i 15 div setgray 54 i W 108 sub 16 div mul add 200 W 108 sub 16 div 60 rectfill } for
  0 setgray 2 setlinewidth
  1 1 6 { /i exch def W 2 div 120 i 12 mul 0 360 arc stroke } for
  showpage
} def
1 page 2 page
PS
}

for size in a4 letter; do
  page_ps >"$dir/body.ps"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE="$size" -dFIXEDMEDIA -sDEVICE=ps2write \
    -sOutputFile="$dir/document-$size.ps" "$dir/body.ps"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE="$size" -dFIXEDMEDIA -sDEVICE=pdfwrite \
    -sOutputFile="$dir/document-$size.pdf" "$dir/body.ps"
done
rm -f "$dir/body.ps"

# A 4 x 6 in picture at 100 dpi: colour bands under a shaded disc.
cat >"$dir/picture.ps" <<'PS'
<< /PageSize [288 432] >> setpagedevice
0 1 35 { /i exch def i 36 div 1 1 i 36 div sub sethsbcolor 0 i 12 mul 288 12 rectfill } for
20 -1 1 { /r exch def r 20 div 0.3 add setgray 144 216 r 6 mul 0 360 arc fill } for
showpage
PS
gs -q -dNOPAUSE -dBATCH -dSAFER -r100 -sDEVICE=jpeg -sOutputFile="$dir/color.jpg" "$dir/picture.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -r100 -sDEVICE=jpeggray -sOutputFile="$dir/gray.jpg" "$dir/picture.ps"

# The raster samples: every name the suite gives, empty, then the printer's own ones rendered.
grep -o 'pwg-raster-samples-[0-9]*dpi/[a-z0-9-]*/[^ ]*\.pwg' "$everywhere" | sort -u |
  while read -r name; do mkdir -p "$dir/$(dirname "$name")"; : >"$dir/$name"; done
raster=$dir/pwg-raster-samples-600dpi/sgray-8
mkdir -p "$raster"
pwg() {  # OUTPUT SOURCE [GHOSTSCRIPT OPTIONS]
  local out=$1 src=$2
  shift 2
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pwgraster -r600 -dcupsColorSpace=18 \
    -dcupsBitsPerColor=8 "$@" -sOutputFile="$raster/$out" "$src" >/dev/null 2>&1
}
for name in color gray; do pwg "$name.jpg-4x6-sgray-8-600dpi.pwg" "$dir/picture.ps"; done
for size in a4 letter; do
  pwg "document-$size-sgray-8-600dpi.pwg" "$dir/document-$size.pdf"
  pwg "onepage-$size-sgray-8-600dpi.pwg" "$dir/document-$size.pdf" -dLastPage=1
done
rm -f "$dir/picture.ps"
