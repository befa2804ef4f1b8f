// The nesting and the words of a document's markup, measured before MuPDF parses it
// (markup_scan.h): the whole file of SVG and FictionBook, every entry of markup in an EPUB
// book's archive (its chapters, its table of contents, its package), the HTML of a MOBI book.
#pragma once

#include <mupdf/fitz.h>

#include <cstdint>
#include <vector>

#include "mupdf_context.h"

namespace qelinputs {

// What was found: the deepest nesting and, when it lies in an entry of an archive, the entry's
// name (cut to fit); the squares of the words' lengths of all the markup.
struct DocumentMarkup {
  size_t depth = 0;
  char entry[200] = {};
  uint64_t wordSquares = 0;
};

// The markup of the document, for the formats above (nothing for the others); a fault of MuPDF
// (a damaged archive, the work budget spent) in fault. Stops at the first entry nested beyond
// the bound.
DocumentMarkup MeasureDocumentMarkup(fz_context *ctx, const std::vector<uint8_t> &bytes,
                                     const char *magic, MuFault &fault);

}  // namespace qelinputs
