// Documents of pages through MuPDF: PDF, and the other page formats it opens (EPUB, FB2, CBZ,
// SVG). Each page is interpreted once into a display list, which then renders band by band into
// the caller's rows; the lists of recent pages are kept, so the bands of a page, rendered on
// several threads at once, share one. Each page is laid on its sheet by PlacePage.
#include <mupdf/pdf.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "documents.h"
#include "host_error.h"
#include "mupdf_budget.h"
#include "mupdf_context.h"
#include "mupdf_markup.h"
#include "markup_scan.h"
#include "page_placement.h"

using qelbase::FailureKind;
using qelbase::HostError;
using qelbase::PagePlacement;
using qelbase::PageSizing;
using qelbase::PageSource;
using qelbase::PaperSize;
using qelbase::RasterLayout;

namespace qelinputs {
namespace {

constexpr double PointsPerInch = 72.0;
// The most pages a byte of a file can hold: a page object of PDF takes more than 16 bytes,
// which deflate packs at most 1032 to the byte (an object stream of pages alike).
constexpr uint64_t MaxPagesPerByte = 1032 / 16;
// Reflowable documents are laid out once on Letter in 11 point type.
constexpr float LayoutWidth = 612, LayoutHeight = 792, LayoutEm = 11;

// The functions that call MuPDF run between its setjmp and longjmp: plain calls, no object with
// a destructor, nothing that throws.

// The first of MuPDF's warnings while a document is opened and its pages measured: what it found
// wrong in a document it repaired, and the page it was on (-1: the file itself).
struct FirstWarning {
  std::string text;
  int page = -1;
  int current = -1;
};

void KeepFirstWarning(void *user, const char *message) {
  auto *first = static_cast<FirstWarning *>(user);
  if (first->text.empty() && message != nullptr) {
    first->text = message;
    first->page = first->current;
  }
}

void Quiet(void *, const char *) {}

void Quieten(fz_context *ctx) {
  fz_set_warning_callback(ctx, Quiet, nullptr);
  fz_set_error_callback(ctx, Quiet, nullptr);
}

// Opens the document, with the password when it needs one, and counts its pages (0 when it
// stays locked).
fz_document *OpenStream(fz_context *ctx, const std::vector<uint8_t> &bytes, const char *magic,
                        const std::string &password, int &pages, bool &locked, MuFault &fault) {
  fz_document *document = nullptr;
  fz_stream *stream = nullptr;
  fz_var(document);
  fz_var(stream);
  fz_try(ctx) {
    stream = fz_open_memory(ctx, bytes.data(), bytes.size());
    document = fz_open_document_with_stream(ctx, magic, stream);
    locked = fz_needs_password(ctx, document) != 0;
    if (locked && !password.empty()) {
      locked = fz_authenticate_password(ctx, document, password.c_str()) == 0;
    }
    if (!locked) {
      if (fz_is_document_reflowable(ctx, document)) {
        fz_layout_document(ctx, document, LayoutWidth, LayoutHeight, LayoutEm);
      }
      pages = fz_count_pages(ctx, document);
    }
  }
  fz_always(ctx) { fz_drop_stream(ctx, stream); }
  fz_catch(ctx) {
    fz_drop_document(ctx, document);
    document = nullptr;
    fault.Catch(ctx);
  }
  return document;
}

// Each page's bounds and place: its chapter and its page in the chapter. A page is loaded by
// its place, as a reflowed book's page number is found by counting the pages of every chapter
// before it, which for a book of many chapters makes measuring them all take the square of
// their count.
void MeasurePages(fz_context *ctx, fz_document *document, fz_rect *bounds, fz_location *places,
                  int pages, FirstWarning &warning, bool &repaired, MuFault &fault) {
  fz_page *page = nullptr;
  fz_var(page);
  fz_try(ctx) {
    int i = 0;
    for (int chapter = 0, chapters = fz_count_chapters(ctx, document); chapter < chapters;
         ++chapter) {
      for (int at = 0, n = fz_count_chapter_pages(ctx, document, chapter); at < n && i < pages;
           ++at, ++i) {
        fz_flush_warnings(ctx);
        warning.current = i;
        places[i] = fz_make_location(chapter, at);
        page = fz_load_chapter_page(ctx, document, chapter, at);
        bounds[i] = fz_bound_page(ctx, page);
        fz_drop_page(ctx, page);
        page = nullptr;
      }
    }
    if (i < pages) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot find page %d", i + 1);
    // Opening a PDF, or loading one of its pages, may have rebuilt its cross-reference table.
    if (pdf_document *pdf = pdf_specifics(ctx, document)) repaired = pdf_was_repaired(ctx, pdf) != 0;
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { fault.Catch(ctx); }
}

// The list device's own way of recording text, kept when the first list device is made (it is
// one function for every list device).
std::atomic<void (*)(fz_context *, fz_device *, const fz_text *, fz_matrix, fz_colorspace *,
                     const float *, float, fz_color_params)>
    recordText{nullptr};

// Records opaque text a line at a time. A PDF may show a whole page's text in one text object
// (groff does); recorded whole, it is one entry of the list whose bounds are the page's, which
// every band would then draw glyph by glyph and clip. A line of its own is skipped by the bands
// it does not touch. Glyphs are drawn the same either way.
void RecordTextByLines(fz_context *ctx, fz_device *device, const fz_text *text, fz_matrix ctm,
                       fz_colorspace *colourSpace, const float *colour, float alpha,
                       fz_color_params params) {
  const auto record = recordText.load();
  if (alpha < 1) {
    record(ctx, device, text, ctm, colourSpace, colour, alpha, params);
    return;
  }
  // A line ends where a glyph's baseline leaves the first glyph's by more than this, in text
  // space units (points for most documents), or after so many glyphs.
  constexpr float LineDrift = 2;
  constexpr int LineGlyphs = 256;
  fz_text *line = nullptr;
  fz_var(line);
  fz_try(ctx) {
    for (const fz_text_span *span = text->head; span != nullptr; span = span->next) {
      for (int first = 0; first < span->len;) {
        int end = first + 1;
        const float y = span->items[first].y, x = span->items[first].x;
        while (end < span->len && end - first < LineGlyphs &&
               std::fabs(span->items[end].y - y) <= LineDrift &&
               (span->wmode == 0 || std::fabs(span->items[end].x - x) <= LineDrift)) {
          ++end;
        }
        line = fz_new_text(ctx);
        for (int i = first; i < end; ++i) {
          fz_matrix trm = span->trm;
          trm.e = span->items[i].x;
          trm.f = span->items[i].y;
          fz_show_glyph(ctx, line, span->font, trm, span->items[i].gid, span->items[i].ucs,
                        span->wmode, span->bidi_level,
                        static_cast<fz_bidi_direction>(span->markup_dir),
                        static_cast<fz_text_language>(span->language));
        }
        record(ctx, device, line, ctm, colourSpace, colour, alpha, params);
        fz_drop_text(ctx, line);
        line = nullptr;
        first = end;
      }
    }
  }
  fz_catch(ctx) {
    fz_drop_text(ctx, line);
    fz_rethrow(ctx);
  }
}

// Finds whether a display list composes anything other than opaque or translucent paint onto
// what lies under it: a transparency group (a blend mode other than Normal, a knockout or an
// isolated group), a soft mask, an image with a mask of its own, or a tiled pattern, each of
// which MuPDF draws apart and composes, onto rows with an alpha byte not always to the bytes it
// gives onto rows without one.
struct BlendCheck {
  fz_device super;
  bool blends;
};

void Blends(fz_context *, fz_device *device) { reinterpret_cast<BlendCheck *>(device)->blends = true; }

bool ListBlends(fz_context *ctx, fz_display_list *list, fz_cookie *cookie) {
  auto *check = fz_new_derived_device(ctx, BlendCheck);
  check->blends = false;
  check->super.begin_group = [](fz_context *c, fz_device *d, fz_rect, fz_colorspace *, int, int,
                                int, float) { Blends(c, d); };
  check->super.begin_mask = [](fz_context *c, fz_device *d, fz_rect, int, fz_colorspace *,
                               const float *, fz_color_params) { Blends(c, d); };
  check->super.begin_tile = [](fz_context *c, fz_device *d, fz_rect, fz_rect, float, float,
                               fz_matrix, int) {
    Blends(c, d);
    return 0;
  };
  check->super.fill_image = [](fz_context *c, fz_device *d, fz_image *image, fz_matrix, float,
                               fz_color_params) {
    if (image->mask != nullptr || image->use_colorkey) Blends(c, d);
  };
  bool blends = true;
  fz_try(ctx) {
    fz_run_display_list(ctx, list, &check->super, fz_identity, fz_infinite_rect, cookie);
    fz_close_device(ctx, &check->super);
    blends = check->blends;
  }
  fz_always(ctx) { fz_drop_device(ctx, &check->super); }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return blends;
}

// The page's display list; `colour` tells whether anything on it has colour (MuPDF's test
// device, exact: 0 when every colour, image and shading is gray, else 1 or 2), `blends` whether
// it composes anything onto what lies under it (always, for a page of another format than PDF,
// whose drawing is not known before it is run).
fz_display_list *BuildList(fz_context *ctx, fz_document *document, fz_location place, fz_cookie *cookie,
                           int &colour, bool &blends, MuFault &fault) {
  fz_page *page = nullptr;
  fz_display_list *list = nullptr;
  fz_device *device = nullptr;
  fz_device *test = nullptr;
  fz_var(page);
  fz_var(list);
  fz_var(device);
  fz_var(test);
  fz_try(ctx) {
    page = fz_load_chapter_page(ctx, document, place.chapter, place.page);
    CheckPageImages(ctx, page);
    // A PDF page that uses transparency is run by MuPDF as a transparency group of its own,
    // drawn apart and composed onto the band afterwards: a band-sized copy and a pass over it on
    // every band. Paper is the page's backdrop, so the page's objects are composed onto the
    // white band directly; groups and soft masks inside the page keep their own.
    pdf_page *pdfPage = pdf_page_from_fz_page(ctx, page);
    const bool transparency = pdfPage == nullptr || pdfPage->transparency != 0;
    if (pdfPage != nullptr) pdfPage->transparency = 0;
    list = fz_new_display_list(ctx, fz_bound_page(ctx, page));
    device = fz_new_list_device(ctx, list);
    recordText.store(device->fill_text);
    device->fill_text = RecordTextByLines;
    colour = 2;
    test = fz_new_test_device(ctx, &colour, 0.0f, 0, device);
    fz_run_page(ctx, page, test, fz_identity, cookie);
    fz_close_device(ctx, test);
    fz_close_device(ctx, device);
    // Only a PDF page that MuPDF finds uses transparency (a group of its own, a blend mode
    // or a group among its resources) can; most such pages hold no more than a page group.
    blends = pdfPage == nullptr || (transparency && ListBlends(ctx, list, cookie));
  }
  fz_always(ctx) {
    fz_drop_device(ctx, test);
    fz_drop_device(ctx, device);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) {
    fz_drop_display_list(ctx, list);
    list = nullptr;
    fault.Catch(ctx);
  }
  return list;
}

// The draw device's own way of beginning a tiling pattern's fill, kept when the first draw
// device is made, and the band the calling thread draws.
std::atomic<int (*)(fz_context *, fz_device *, fz_rect, fz_rect, float, float, fz_matrix, int)>
    drawTile{nullptr};
thread_local fz_rect bandArea;

// Counts the cells a pattern's fill paints in the band against the band's work budget before
// the draw device paints them, one by one: a cell smaller than a dot costs as much as a larger
// one.
int BeginCountedTile(fz_context *ctx, fz_device *device, fz_rect area, fz_rect view, float xstep,
                     float ystep, fz_matrix ctm, int id) {
  // The band in the pattern's space, and the part of the fill's area in it.
  const fz_rect shown = fz_intersect_rect(area, fz_transform_rect(bandArea, fz_invert_matrix(ctm)));
  if (!fz_is_empty_rect(shown)) {
    const auto along = [](float extent, float step) {
      const double cells = std::fabs(double(extent) / double(step));
      return std::isfinite(cells) ? std::min(cells, 1e9) + 2 : 1e9;
    };
    const double cells = along(shown.x1 - shown.x0, xstep) * along(shown.y1 - shown.y0, ystep);
    if (!MuWorkBudget::AllowPatternCells(static_cast<uint64_t>(cells))) {
      fz_throw(ctx, FZ_ERROR_ABORT, "the band's work budget is spent");
    }
  }
  return drawTile.load()(ctx, device, area, view, xstep, ystep, ctm, id);
}

// Renders the list into `bbox` of device space, whose top left pixel is at `samples`: blue,
// green, red bytes (a gray byte when `gray`), and an alpha byte after them when `alpha`, rows
// `stride` bytes apart, already white. Drawn in place, the band needs no copy and no second pass.
void RunBand(fz_context *ctx, fz_display_list *list, fz_matrix ctm, fz_irect bbox,
             uint8_t *samples, size_t stride, bool gray, bool alpha, fz_cookie *cookie,
             MuFault &fault) {
  fz_pixmap *pixmap = nullptr;
  fz_device *device = nullptr;
  fz_var(pixmap);
  fz_var(device);
  fz_try(ctx) {
    pixmap = fz_new_pixmap_with_bbox_and_data(ctx, gray ? fz_device_gray(ctx) : fz_device_bgr(ctx),
                                              bbox, nullptr, alpha ? 1 : 0, samples);
    // The caller's rows may be longer than the page's part of them.
    pixmap->stride = static_cast<ptrdiff_t>(stride);
    // The scale lives in ctm alone: given to the draw device too, it would apply twice.
    device = fz_new_draw_device(ctx, fz_identity, pixmap);
    drawTile.store(device->begin_tile);
    device->begin_tile = BeginCountedTile;
    bandArea = fz_rect_from_irect(bbox);
    fz_run_display_list(ctx, list, device, ctm, fz_rect_from_irect(bbox), cookie);
    fz_close_device(ctx, device);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, device);
    fz_drop_pixmap(ctx, pixmap);
  }
  fz_catch(ctx) { fault.Catch(ctx); }
}

// Whether anything the list draws into `bbox` of device space has colour: MuPDF's test device,
// exact as for the whole page, run over the objects that reach the band alone (those the
// drawing of the band runs), and stopped at the first colour it finds. 0 when none has colour;
// a fault, too, counts as colour.
int BandColour(fz_context *ctx, fz_display_list *list, fz_matrix ctm, fz_irect bbox) {
  int colour = 0;
  fz_device *test = nullptr;
  fz_var(colour);
  fz_var(test);
  fz_try(ctx) {
    test = fz_new_test_device(ctx, &colour, 0.0f, 0, nullptr);
    fz_run_display_list(ctx, list, test, ctm, fz_rect_from_irect(bbox), nullptr);
    fz_close_device(ctx, test);
  }
  fz_always(ctx) { fz_drop_device(ctx, test); }
  fz_catch(ctx) { colour = 2; }
  return colour;
}

class MuDocument : public PageSource {
 public:
  MuDocument(std::vector<uint8_t> bytes, std::string name, const char *magic,
             const DocumentOptions &options)
      : bytes_(std::move(bytes)), name_(std::move(name)), contexts_(name_) {
    MuFault fault;
    bool locked = false, repaired = false;
    int pages = 0;
    FirstWarning warning;
    fz_context *base = contexts_.Base();
    fz_set_warning_callback(base, KeepFirstWarning, &warning);
    fz_set_error_callback(base, KeepFirstWarning, &warning);
    // However the constructor ends, MuPDF's later messages (its context's end flushes them too)
    // no longer reach `warning`.
    struct QuietAtEnd {
      fz_context *ctx;
      ~QuietAtEnd() { Quieten(ctx); }
    } quietAtEnd{base};
    MuWorkBudget budget(OpenWork(bytes_.size()));
    const auto unreadable = [&] {
      Fail(budget.Spent() != nullptr
               ? "opening it needs more work than a document of its size may: " +
                     std::string(budget.Spent())
               : "corrupt or unreadable document: " + std::string(fault.message));
    };
    {
      MuThreadLimit limit(MaxPageListBytes);
      // MuPDF reads and draws markup by recursion (nesting deep enough overflows the stack),
      // and draws a word in the square of its length.
      const DocumentMarkup markup = MeasureDocumentMarkup(contexts_.Base(), bytes_, magic, fault);
      if (fault.failed) unreadable();
      if (markup.depth > MaxMarkupNesting) {
        Fail((markup.entry[0] != '\0'
                  ? std::string("its part ") + markup.entry + " nests its elements"
                  : std::string("its elements nest")) +
             " more than " + std::to_string(MaxMarkupNesting) + " deep, deeper than a document may");
      }
      if (markup.wordSquares > MaxWordSquares) {
        Fail("its words are longer than a document's may be: the squares of their lengths in "
             "letters add up to more than " + std::to_string(MaxWordSquares));
      }
      document_ = OpenStream(base, bytes_, magic, options.password, pages, locked, fault);
    }
    if (document_ == nullptr) unreadable();
    try {
      if (locked) {
        Fail(options.password.empty()
                 ? "the document is encrypted and needs a password (--password)"
                 : "the password does not open the document");
      }
      if (pages <= 0) Fail("the document has no pages");
      // A page takes some bytes of the file; a page count beyond them is a damaged page tree.
      if (uint64_t(pages) > bytes_.size() * MaxPagesPerByte) {
        Fail("the document claims " + std::to_string(pages) + " pages, more than its " +
             std::to_string(bytes_.size()) + " bytes can hold");
      }
      if (pages > MaxDocumentPages) {
        Fail("the document has " + std::to_string(pages) + " pages, more than the " +
             std::to_string(MaxDocumentPages) + " a document may have");
      }
      bounds_.resize(size_t(pages));
      places_.resize(size_t(pages));
      drawing_ = std::vector<std::atomic<int8_t>>(size_t(pages));
      for (std::atomic<int8_t> &d : drawing_) d.store(-1);
      {
        MuThreadLimit limit(MaxPageListBytes);
        MeasurePages(base, document_, bounds_.data(), places_.data(), pages, warning, repaired, fault);
      }
      fz_flush_warnings(base);
      Quieten(base);
      if (fault.failed) unreadable();
      CheckPageSizes();
      if (repaired) Repaired(warning, options);
    } catch (...) {
      fz_drop_document(contexts_.Base(), document_);
      throw;
    }
  }

  ~MuDocument() override {
    for (const CachedList &cached : cache_) fz_drop_display_list(contexts_.Base(), cached.list);
    fz_drop_document(contexts_.Base(), document_);
  }

  std::string Name() const override { return name_; }
  int PageCount() const override { return static_cast<int>(bounds_.size()); }

  // A PDF MuPDF had to repair prints as repaired, which may not be as it was meant: one warning
  // names what was wrong and where, or with strict it is refused.
  void Repaired(const FirstWarning &warning, const DocumentOptions &options) const {
    const std::string where =
        warning.page >= 0 ? "page " + std::to_string(warning.page + 1) : "the file's structure";
    const std::string what = where + (warning.text.empty() ? " was damaged" : ": " + warning.text);
    if (options.strict) {
      Fail("the document is damaged (" + what + "); without --strict it prints as MuPDF "
           "repairs it");
    }
    if (options.warnings != nullptr) {
      options.warnings->push_back(name_ + ": the document is damaged and prints as MuPDF "
                                  "repaired it (" + what + ")");
    }
  }

  PageSizing Sizing(int) const override { return PageSizing::Own; }

  PaperSize PageSize(int page) const override {
    const fz_rect &box = bounds_[static_cast<size_t>(page)];
    return {static_cast<int32_t>(std::lround((box.x1 - box.x0) * 1000 / PointsPerInch)),
            static_cast<int32_t>(std::lround((box.y1 - box.y0) * 1000 / PointsPerInch))};
  }

  void RenderRows(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    for (int32_t r = 0; r < rows; ++r) {
      std::memset(pixels + size_t(r) * stride, 0xff, size_t(layout.width) * 4);
    }
    Draw(page, layout, firstRow, rows, pixels, stride, 4);
  }

  // MuPDF draws the page's objects onto the rows as it finds them; paper is not drawn. Onto
  // rows without an alpha byte what a page composes (ListBlends) does not always come to the
  // same bytes as onto rows with one, so a page that blends is drawn with one.
  //
  // A page without colour is drawn in gray, a byte a pixel (and its alpha byte), which MuPDF
  // makes equal to each of the three bytes it would draw: a third of the bytes to draw, scan,
  // whiten and convert. Whether a page has colour is known once its display list is made.
  uint32_t MarkPixelBytes(int page) const override {
    const size_t at = static_cast<size_t>(page);
    if (drawing_[at].load() < 0) const_cast<MuDocument *>(this)->LearnDrawing(page);
    const int drawing = drawing_[at].load();
    return ((drawing & Blending) != 0 ? 4 : 3) - ((drawing & Colour) == 0 ? 2 : 0);
  }

  // A band of a page with colour whose objects have none (the text between a page's coloured
  // boxes, figures or photographs) is drawn in gray too; the test costs a run over the band's
  // objects without drawing them.
  uint32_t BandMarkPixelBytes(int page, const RasterLayout &layout, int32_t firstRow,
                              int32_t rows) override {
    const uint32_t bytes = MarkPixelBytes(page);
    if (bytes <= 2) return bytes;
    const BandPlace place = Place(page, layout, firstRow, rows);
    if (place.Empty()) return bytes - 2;  // nothing of the page: white in either form
    MuLease lease(contexts_);
    fz_display_list *list = List(lease.ctx(), page);
    const int colour = BandColour(lease.ctx(), list, place.ctm, place.bbox);
    fz_drop_display_list(lease.ctx(), list);
    return colour == 0 ? bytes - 2 : bytes;
  }

  void RenderMarks(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                   uint32_t pixelBytes, uint8_t *pixels, size_t stride) override {
    Draw(page, layout, firstRow, rows, pixels, stride, pixelBytes);
  }

  // Every run of MuPDF under way is asked to stop (its cookie), and every later one stops at
  // once: a band or a page's interpretation ends within a moment.
  void Cancel() override {
    std::lock_guard<std::mutex> guard(cookieMutex_);
    canceled_.store(true);
    for (fz_cookie *cookie : cookies_) StopCookie(cookie);
  }

 private:
  // MuPDF reads a cookie's abort while it runs; another thread may set it.
  static void StopCookie(fz_cookie *cookie) { std::atomic_ref<int>(cookie->abort).store(1); }

  // While alive, the cookie is stopped when the job is cancelled.
  class CookieWatch {
   public:
    CookieWatch(MuDocument &document, fz_cookie *cookie) : document_(document), cookie_(cookie) {
      std::lock_guard<std::mutex> guard(document_.cookieMutex_);
      if (document_.canceled_.load()) StopCookie(cookie_);
      try {
        document_.cookies_.push_back(cookie_);
      } catch (const std::bad_alloc &) {
        cookie_ = nullptr;  // not watched: the page loop still looks between bands
      }
    }
    ~CookieWatch() {
      if (cookie_ == nullptr) return;
      std::lock_guard<std::mutex> guard(document_.cookieMutex_);
      auto &cookies = document_.cookies_;
      cookies.erase(std::find(cookies.begin(), cookies.end(), cookie_));
    }
    CookieWatch(const CookieWatch &) = delete;
    CookieWatch &operator=(const CookieWatch &) = delete;

   private:
    MuDocument &document_;
    fz_cookie *cookie_;
  };

  void ThrowIfCanceled() const {
    if (canceled_.load()) throw HostError(FailureKind::Canceled, "the job was cancelled");
  }


  struct CachedList {
    int page;
    fz_display_list *list;
    size_t bytes;
    uint64_t lastUse;
  };

  // How the page is drawn, from its display list.
  void LearnDrawing(int page) {
    MuLease lease(contexts_);
    fz_drop_display_list(lease.ctx(), List(lease.ctx(), page));
  }

  // Where rows [firstRow, firstRow + rows) of the raster take the page: its transform from the
  // page's points to raster dots, and the band's part that the page covers.
  struct BandPlace {
    fz_matrix ctm;
    fz_irect bbox;
    bool Empty() const { return bbox.x0 >= bbox.x1 || bbox.y0 >= bbox.y1; }
  };
  BandPlace Place(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows) const {
    const fz_rect &box = bounds_[static_cast<size_t>(page)];
    const double pageWidth = box.x1 - box.x0, pageHeight = box.y1 - box.y0;
    const PagePlacement place = PlacePage(pageWidth * 1000 / PointsPerInch,
                                          pageHeight * 1000 / PointsPerInch, PageSizing::Own, layout);
    // Rows and columns of the band that the page covers, in raster dots.
    const int32_t from = std::max({firstRow, place.top, 0});
    const int32_t to = std::min({firstRow + rows, place.top + place.height, layout.height});
    const int32_t left = std::max(place.left, 0);
    const int32_t right = std::min(place.left + place.width, layout.width);
    // Dots a point along the raster's rows and columns.
    const double xScale = layout.dpiX * place.scale / PointsPerInch;
    const double yScale = layout.dpiY * place.scale / PointsPerInch;
    fz_matrix ctm = fz_translate(-box.x0, -box.y0);
    if (place.turned) {
      // The page's top edge along the sheet's left: (x, y) goes to (y, width - x).
      ctm = fz_concat(ctm, fz_matrix{0, static_cast<float>(-yScale), static_cast<float>(xScale), 0,
                                     0, static_cast<float>(pageWidth * yScale)});
    } else {
      ctm = fz_concat(ctm, fz_scale(static_cast<float>(xScale), static_cast<float>(yScale)));
    }
    ctm = fz_concat(ctm, fz_translate(static_cast<float>(place.left), static_cast<float>(place.top)));
    return {ctm, {left, from, right, to}};
  }

  // Draws the page's objects onto white rows of pixels of `pixelBytes` bytes: blue, green, red
  // (gray, with 1 or 2) and, with 4 (or 2), an alpha byte (opaque white on entry).
  void Draw(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
            uint8_t *pixels, size_t stride, size_t pixelBytes) {
    const BandPlace band = Place(page, layout, firstRow, rows);
    if (band.Empty()) return;
    const fz_matrix ctm = band.ctm;
    const fz_irect bbox = band.bbox;
    const int32_t from = bbox.y0, left = bbox.x0;
    MuLease lease(contexts_);
    fz_context *ctx = lease.ctx();
    fz_display_list *list = List(ctx, page);
    MuFault fault;
    std::string spent;
    {
      MuWorkBudget budget(BandWork);
      const CookieWatch watch(*this, budget.Cookie());
      RunBand(ctx, list, ctm, bbox,
              pixels + size_t(from - firstRow) * stride + size_t(left) * pixelBytes, stride,
              pixelBytes <= 2, pixelBytes == 2 || pixelBytes == 4, budget.Cookie(), fault);
      if (budget.Spent() != nullptr) spent = budget.Spent();
    }
    fz_drop_display_list(ctx, list);
    ThrowIfCanceled();
    if (!spent.empty()) {
      Fail("page " + std::to_string(page + 1) + " needs more work than a band may: " + spent);
    }
    if (fault.failed) PageFault(page, fault);
  }

  void CheckPageSizes() const {
    for (size_t i = 0; i < bounds_.size(); ++i) {
      const double width = bounds_[i].x1 - bounds_[i].x0, height = bounds_[i].y1 - bounds_[i].y0;
      if (!(width >= MinPagePoints && width <= MaxPagePoints && height >= MinPagePoints &&
            height <= MaxPagePoints)) {
        Fail("page " + std::to_string(i + 1) + " measures " + std::to_string(std::lround(width)) +
             " x " + std::to_string(std::lround(height)) + " points, outside " +
             std::to_string(MinPagePoints) + " to " + std::to_string(MaxPagePoints));
      }
    }
  }

  [[noreturn]] void Fail(const std::string &reason) const {
    throw HostError(FailureKind::Input, name_ + ": " + reason);
  }

  [[noreturn]] void PageFault(int page, const MuFault &fault) const {
    Fail("page " + std::to_string(page + 1) + " cannot be rendered: " + fault.message);
  }

  // The page's display list, kept for the caller (who drops it), made if no cached one exists.
  fz_display_list *List(fz_context *ctx, int page) {
    if (fz_display_list *list = Cached(ctx, page)) return list;
    // MuPDF's documents serve one thread at a time; display lists serve many.
    std::lock_guard<std::mutex> documentGuard(documentMutex_);
    if (fz_display_list *list = Cached(ctx, page)) return list;
    // A page that failed fails again at once for its other bands.
    if (page == failedPage_) Fail(failure_);
    MuFault fault;
    fz_display_list *list = nullptr;
    size_t bytes = 0;
    std::string spent;
    int colour = 2;
    bool blends = true;
    {
      MuThreadLimit limit(MaxPageListBytes);
      MuWorkBudget budget(PageWork);
      const CookieWatch watch(*this, budget.Cookie());
      list = BuildList(ctx, document_, places_[size_t(page)], budget.Cookie(), colour, blends,
                       fault);
      bytes = limit.Used();
      if (budget.Spent() != nullptr) spent = budget.Spent();
    }
    if (canceled_.load()) {
      fz_drop_display_list(ctx, list);  // unfinished
      ThrowIfCanceled();
    }
    if (!spent.empty() || list == nullptr) {
      fz_drop_display_list(ctx, list);
      const std::string which = "page " + std::to_string(page + 1);
      failure_ = !spent.empty() ? which + " needs more work than a page may: " + spent
                 : fault.OutOfMemory() ? which + " needs more than " +
                                             std::to_string(MaxPageListBytes >> 20) +
                                             " MiB to interpret"
                                       : which + " cannot be rendered: " + fault.message;
      failedPage_ = page;
      Fail(failure_);
    }
    drawing_[size_t(page)].store(static_cast<int8_t>((colour != 0 ? Colour : 0) |
                                                      (blends ? Blending : 0)));
    std::lock_guard<std::mutex> cacheGuard(cacheMutex_);
    try {
      cache_.push_back({page, fz_keep_display_list(ctx, list), bytes, ++clock_});
    } catch (const std::bad_alloc &) {
      fz_drop_display_list(ctx, list);  // the cache's reference
      return list;
    }
    Evict(ctx);
    return list;
  }

  fz_display_list *Cached(fz_context *ctx, int page) {
    std::lock_guard<std::mutex> guard(cacheMutex_);
    for (CachedList &cached : cache_) {
      if (cached.page == page) {
        cached.lastUse = ++clock_;
        return fz_keep_display_list(ctx, cached.list);
      }
    }
    return nullptr;
  }

  // Drops the least recently used lists beyond the cache's bounds; the newest always stays.
  // A list dropped here lives on while a band still renders from it.
  void Evict(fz_context *ctx) {
    for (;;) {
      size_t total = 0;
      for (const CachedList &cached : cache_) total += cached.bytes;
      if (cache_.size() <= 1 || (cache_.size() <= CachedPageLists && total <= CachedListBytes)) {
        return;
      }
      auto oldest = std::min_element(cache_.begin(), cache_.end() - 1,
                                     [](const CachedList &a, const CachedList &b) {
                                       return a.lastUse < b.lastUse;
                                     });
      fz_drop_display_list(ctx, oldest->list);
      cache_.erase(oldest);
    }
  }

  std::vector<uint8_t> bytes_;  // MuPDF reads from them for the document's life
  std::string name_;
  MuContexts contexts_;
  fz_document *document_ = nullptr;
  std::vector<fz_rect> bounds_;  // points, each page in its own orientation
  std::vector<fz_location> places_;  // each page's chapter and page in it
  // Per page, how it is drawn: Colour when it has colour, Blending when it composes (see
  // ListBlends); -1 until its display list is made.
  static constexpr int8_t Colour = 1, Blending = 2;
  std::vector<std::atomic<int8_t>> drawing_;
  std::mutex documentMutex_;
  int failedPage_ = -1;  // the last page that could not be interpreted, and why
  std::string failure_;
  std::mutex cacheMutex_;
  std::vector<CachedList> cache_;
  uint64_t clock_ = 0;
  std::mutex cookieMutex_;
  std::atomic<bool> canceled_{false};
  std::vector<fz_cookie *> cookies_;  // of the runs under way
};

}  // namespace

std::unique_ptr<PageSource> OpenPagedDocument(std::vector<uint8_t> bytes, const std::string &name,
                                              const char *magic, const DocumentOptions &options) {
  return std::make_unique<MuDocument>(std::move(bytes), name, magic, options);
}

}  // namespace qelinputs
