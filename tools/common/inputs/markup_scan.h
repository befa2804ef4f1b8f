// What XML or HTML markup will cost MuPDF, found in one pass over its bytes before MuPDF parses
// it. MuPDF builds and draws the tree of SVG, FictionBook, XHTML and HTML (EPUB chapters, MOBI
// books) by recursion, one call or more a level, so a document nested deeply enough overflows
// the stack of the thread that reads it; and it draws each word of such text by looking, for
// every letter, at every glyph of the word, so that a word's drawing takes the square of its
// length. Plain byte parsing: nothing is allocated, nothing past the bytes is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qelinputs {

// The deepest nesting a document may have. Real documents stay far below it: books and web
// pages nest elements a few dozen deep, drawings from editors a few dozen groups. MuPDF takes
// at most a few KiB of stack a level (under AddressSanitizer too), so a document at the bound
// reads well within the 1 MiB that the documents tests give the thread that reads it; the
// threads that read documents (a host's own, the band workers, PAPPL's job threads) take the
// system's default, 8 MiB.
inline constexpr size_t MaxMarkupNesting = 256;
// The squares of the lengths of a document's words, in letters, summed: at most this many
// letter-and-glyph pairs, about a second of drawing. A book of a million words of ten letters
// takes a tenth of it; a single word may be 32768 letters long.
inline constexpr uint64_t MaxWordSquares = uint64_t{1} << 30;

struct MarkupMeasure {
  // The depth the markup's elements reach as MuPDF reads them: as XML while every end tag ends
  // the innermost element (its XML reader allows nothing else), so that each element nests
  // until its end tag; else as HTML's parser would close them: an element ends at its end tag
  // or at the end tag of one it lies in, or at once for the void elements of HTML (br, img,
  // ...), and a paragraph, list item, table row or cell where the next of its kind begins (or
  // a row, a cell). Either way an element ends at "/>", and comments, CDATA, declarations and
  // processing instructions are passed over, as is the text of scripts and style sheets in
  // HTML. MaxMarkupNesting + 1 once the depth passes MaxMarkupNesting, where the scan stops.
  size_t depth = 0;
  // The squares of the lengths of the text's words summed: a word is a run of letters between
  // white space, soft hyphens and tags, and every letter of CJK and later scripts (U+2E80 on),
  // where lines may break, is a word of its own.
  uint64_t wordSquares = 0;
};

MarkupMeasure MeasureMarkup(std::string_view markup) noexcept;

}  // namespace qelinputs
