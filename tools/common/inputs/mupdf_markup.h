// The nesting of a document's markup, looked at before MuPDF parses it (markup_nesting.h): the
// whole file of SVG and FictionBook, every entry of markup in an EPUB book's archive (its
// chapters, its table of contents, its package), the HTML of a MOBI book.
#pragma once

#include <mupdf/fitz.h>

#include <cstdint>
#include <vector>

#include "mupdf_context.h"

namespace qelhost {

// What was found: the deepest nesting and, when it lies in an entry of an archive, the entry's
// name (cut to fit).
struct MarkupDepth {
  size_t depth = 0;
  char entry[200] = {};
};

// The deepest nesting of the document's markup, for the formats above (0 for the others); a
// fault of MuPDF (a damaged archive, the work budget spent) in fault.
MarkupDepth DeepestMarkup(fz_context *ctx, const std::vector<uint8_t> &bytes, const char *magic,
                          MuFault &fault);

}  // namespace qelhost
