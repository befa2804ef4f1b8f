// How deep the elements of XML or HTML markup nest, found in one pass over its bytes before
// MuPDF parses it: MuPDF builds and draws the tree of SVG, FictionBook, XHTML and HTML (EPUB
// chapters, MOBI books) by recursion, one call or more a level, so a document nested deeply
// enough overflows the stack of the thread that reads it. Plain byte parsing: nothing is
// allocated, nothing past the bytes is read.
#pragma once

#include <cstddef>
#include <string_view>

namespace qelhost {

// The deepest nesting a document may have. Real documents stay far below it: books and web
// pages nest elements a few dozen deep, drawings from editors a few dozen groups. MuPDF takes
// at most a few KiB of stack a level (under AddressSanitizer too), so a document at the bound
// reads well within the 1 MiB that the documents tests give the thread that reads it, and the
// threads that read documents have 8 MiB.
inline constexpr size_t MaxMarkupNesting = 256;

// The depth the markup's elements reach, counted as HTML's parser would close them: an element
// ends at its end tag or at the end tag of one it lies in, at "/>", or at once for the void
// elements of HTML (br, img, ...); a paragraph, list item, table row or cell ends where the next
// of its kind begins. Comments, CDATA, declarations, processing instructions and the text of
// scripts and style sheets are passed over. Stops once the depth passes MaxMarkupNesting, and
// returns MaxMarkupNesting + 1 then.
size_t MarkupNesting(std::string_view markup) noexcept;

}  // namespace qelhost
