# Our Markdown pages as groff -ms, for the benchmark's text manual: headings become numbered
# sections, paragraphs and list items flow in Times, code blocks and tables stay in constant width.
# Only the Markdown our own pages use is understood. With -v boxes=1 each code block is set on a
# pale blue-gray box (RGB 0.949, 0.949, 0.976), as many manuals print their examples: pages whose
# text is neutral but for a trace of colour.
function text(line) {
  gsub(/\\/, "\\e", line)
  gsub(/\*\*/, "", line)
  gsub(/`/, "", line)
  if (line ~ /^[.']/) line = "\\&" line
  return line
}
BEGIN {
  print ".nr PS 11\n.nr VS 13"
  # CS and CE: a code block gathered in a diversion, then its box drawn under it, as wide as the
  # line and as deep as the block.
  if (boxes) print ".defcolor codebox rgb 0.949 0.949 0.976\n" \
    ".de CS\n.LP\n.in +2n\n.nf\n.ft CW\n.di CB\n..\n" \
    ".de CE\n.br\n.di\n.ne \\\\n(dnu+1v\n.sp .3v\n" \
    "\\v'-\\\\n(.vu+.3v'\\h'-1n'\\M[codebox]\\D'P 0 \\\\n(dnu \\\\n(.lu-\\\\n(.iu+2n 0 0 -\\\\n(dnu'\\M[]\n" \
    ".sp -1\n.CB\n.ft\n.fi\n.in\n.sp .3v\n.LP\n..\n"
  print ".TL\nqelrender: the driver, its engine and its tools\n.AU\nThe qelrender developers\n.LP"
}
FNR == 1 { print ".bp" }
/^```/ {
  if (code) print boxes ? ".CE" : ".ft\n.fi\n.in\n.LP"
  else print boxes ? ".CS" : ".LP\n.in +2n\n.nf\n.ft CW"
  code = !code
  next
}
code { print text($0); next }
/^#+ / {
  level = index($0, " ") - 1
  if (level > 3) level = 3
  sub(/^#+ /, "")
  print ".NH " level "\n" text($0) "\n.PP"
  next
}
/^\|/ { if (!table) print ".LP\n.nf\n.ft CW\n.ps -2"; table = 1; print text($0); next }
table { print ".ps\n.ft\n.fi\n.LP"; table = 0 }
/^ *[-*] / { sub(/^ *[-*] /, ""); print ".IP \\(bu 2\n" text($0); next }
/^$/ { print ".PP"; next }
{ print text($0) }
END { if (table) print ".ps\n.ft\n.fi" }
