// What one page may cost MuPDF beyond memory: the images it holds, by the size their headers
// claim, and the work of interpreting it, counted in units that grow with the work itself (bytes
// inflated, operators run, allocations made), so that the same file always meets the same bound
// and a few kilobytes cannot keep a core busy for more than a few seconds. The numbers are sized
// from real pages; docs/bounds.md lists them.
#pragma once

#include <mupdf/fitz.h>

#include <cstdint>

namespace qelinputs {

// What one run of MuPDF may do: read bytes of content streams (a page's own, and its forms',
// patterns' and glyphs' each time they run), inflate bytes (content, fonts, object streams,
// images, shadings, ...), make allocations, paint cells of tiling patterns (each cell a fill
// pattern covers is painted by itself, however small: a page of cells of a thousandth of a
// point has half a trillion), paint the dots of shadings and match elements of markup with the
// rules of style sheets.
struct MuWorkBounds {
  uint64_t contentBytes, inflatedBytes, allocations;
  uint64_t patternCells = PatternCells;
  // The rules of style sheets that the elements of HTML, XHTML and FictionBook are matched
  // against, each element against every rule (10 ns a match): 300,000 rules over 20,000
  // paragraphs would take a minute; this bound about a second. A book of 1,000 rules (most
  // have a few hundred) and 100,000 elements takes 100 million.
  uint64_t styleRules = StyleRules;
  static constexpr uint64_t StyleRules = uint64_t{1} << 27;
  // The dots that shadings' triangles cover (each by its bounds in the band, and one for each
  // triangle), every triangle painted by itself: a shading of big triangles, each over the
  // page, is as slow as their count times the page. A band of the widest raster filled once
  // takes 4.3 million; at this bound about a second.
  uint64_t shadedDots = ShadedDots;
  static constexpr uint64_t ShadedDots = uint64_t{1} << 30;
  // A band of the widest raster at 1200 dpi (16801 dots by 256 rows) filled with cells of a
  // dot each has 4.3 million; painting 16 million takes about half a second.
  static constexpr uint64_t PatternCells = uint64_t{1} << 24;
};
// Interpreting one page into its display list. Real pages need far less (docs/bounds.md gives
// what the benchmark's documents need); at these bounds a page is given up within about a
// second of work each.
inline constexpr MuWorkBounds PageWork{uint64_t{64} << 20, uint64_t{256} << 20, uint64_t{1} << 23};
// Drawing one band of a page's display list, where images and shadings are decoded: as much as
// the largest gray or RGB image the bound on pixels lets through (85680000 pixels of three
// samples, 245 MiB) inflates to.
inline constexpr MuWorkBounds BandWork{uint64_t{64} << 20, uint64_t{256} << 20, uint64_t{1} << 23};

// Opening a document (its cross-reference, its page tree, each page's size): what a page may
// take, and beyond it what the file's size can justify: one layer of deflate gives at most 1032
// bytes a byte, and a page tree takes some allocations a page (11 a page for 100k pages).
constexpr MuWorkBounds OpenWork(uint64_t fileBytes) {
  return {PageWork.contentBytes, PageWork.inflatedBytes + 1032 * fileBytes,
          PageWork.allocations + fileBytes, PageWork.patternCells, PageWork.styleRules,
          PageWork.shadedDots};
}

// While alive, the calling thread's MuPDF work is counted against the bounds. Once one is
// passed, the cookie (given to MuPDF's run) asks MuPDF to stop, and every further read of a
// content stream, inflation and allocation on the thread fails, so that MuPDF stops wherever it
// is.
class MuWorkBudget {
 public:
  explicit MuWorkBudget(const MuWorkBounds &bounds);
  ~MuWorkBudget();
  MuWorkBudget(const MuWorkBudget &) = delete;
  MuWorkBudget &operator=(const MuWorkBudget &) = delete;

  fz_cookie *Cookie() { return &cookie_; }
  // The bound passed, as a phrase ("more than 67108864 bytes of content"), or nullptr.
  const char *Spent() const { return spent_[0] != '\0' ? spent_ : nullptr; }

  // For the counting allocator: false once the budget of the calling thread is spent.
  static bool AllowAllocation();
  // For a device that paints tiling patterns: false once the budget of the calling thread is
  // spent, by these cells or before.
  static bool AllowPatternCells(uint64_t cells);

 private:
  friend struct MuWorkCounter;
  MuWorkBounds bounds_;
  fz_cookie cookie_{};
  uint64_t content_ = 0, inflated_ = 0, allocations_ = 0, cells_ = 0, rules_ = 0, dots_ = 0;
  char spent_[64] = {};
  MuWorkBudget *saved_;
};

// Refuses (fz_throw, within a MuPDF try) a page that holds an image whose declared size, in its
// dictionary or, for JPEG 2000 and JBIG2, in the image's own header, has more pixels than
// MaxImagePixels. Every image the page's resources reach is looked at once: those of its forms,
// patterns, soft masks, Type 3 fonts and annotations' appearances too. MuPDF decodes JPEG 2000
// images while it interprets the page, so the thread's limit (MuThreadLimit) is widened by what
// those the page holds take to decode.
void CheckPageImages(fz_context *ctx, fz_page *page);

}  // namespace qelinputs
