# Our Markdown pages as groff -ms, for the benchmark's text manual: headings become numbered
# sections, paragraphs and list items flow in Times, code blocks and tables stay in constant width.
# Only the Markdown our own pages use is understood.
function text(line) {
  gsub(/\\/, "\\e", line)
  gsub(/\*\*/, "", line)
  gsub(/`/, "", line)
  if (line ~ /^[.']/) line = "\\&" line
  return line
}
BEGIN { print ".nr PS 11\n.nr VS 13\n.TL\nqelrender: the driver, its engine and its tools\n.AU\nThe qelrender developers\n.LP" }
FNR == 1 { print ".bp" }
/^```/ { if (code) { print ".ft\n.fi\n.in\n.LP"; code = 0 } else { print ".LP\n.in +2n\n.nf\n.ft CW"; code = 1 } next }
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
