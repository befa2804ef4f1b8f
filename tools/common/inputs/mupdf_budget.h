// What one page may cost MuPDF beyond memory: the images it holds, by the size their headers
// claim, and the work of interpreting it, counted in units that grow with the work itself (bytes
// inflated, operators run, allocations made), so that the same file always meets the same bound
// and a few kilobytes cannot keep a core busy for more than a few seconds. The numbers are sized
// from real pages; docs/bounds.md lists them.
#pragma once

#include <mupdf/fitz.h>

#include <cstdint>

namespace qelhost {

// Interpreting one page into its display list may read this many bytes of content streams (its
// own, and its forms', patterns' and glyphs' each time they are run), inflate this many bytes
// (content, fonts, object streams, ...), and make this many allocations. Real pages need far
// less (docs/bounds.md gives what the benchmark's documents need); at these bounds a page is
// given up within about a second of work each.
inline constexpr uint64_t MaxPageContentBytes = uint64_t{64} << 20;
inline constexpr uint64_t MaxPageInflatedBytes = uint64_t{256} << 20;
inline constexpr uint64_t MaxPageAllocations = uint64_t{1} << 23;

// While alive, the calling thread's MuPDF work is counted against the bounds above. Once one is
// passed, the cookie (given to MuPDF's run) asks MuPDF to stop, and every further read of a
// content stream, inflation and allocation on the thread fails, so that MuPDF stops wherever it
// is.
class MuWorkBudget {
 public:
  MuWorkBudget();
  ~MuWorkBudget();
  MuWorkBudget(const MuWorkBudget &) = delete;
  MuWorkBudget &operator=(const MuWorkBudget &) = delete;

  fz_cookie *Cookie() { return &cookie_; }
  // The bound passed, as a phrase ("more than 67108864 bytes of content"), or nullptr.
  const char *Spent() const { return spent_; }
  // The work counted so far.
  uint64_t ContentBytes() const { return content_; }
  uint64_t InflatedBytes() const { return inflated_; }
  uint64_t Allocations() const { return allocations_; }

  // For the counting allocator: false once the budget of the calling thread is spent.
  static bool AllowAllocation();

 private:
  friend struct MuWorkCounter;
  fz_cookie cookie_{};
  uint64_t content_ = 0, inflated_ = 0, allocations_ = 0;
  const char *spent_ = nullptr;
  MuWorkBudget *saved_;
};

// Refuses (fz_throw, within a MuPDF try) a page that holds an image whose declared size, in its
// dictionary or, for JPEG 2000 and JBIG2, in the image's own header, has more pixels than
// MaxImagePixels. Every image the page's resources reach is looked at once: those of its forms,
// patterns, soft masks, Type 3 fonts and annotations' appearances too.
void CheckPageImages(fz_context *ctx, fz_page *page);

}  // namespace qelhost
