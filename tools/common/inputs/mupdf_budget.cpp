#include "mupdf_budget.h"

#include <mupdf/pdf.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "documents.h"
#include "image_claims.h"
#include "mupdf_context.h"

namespace qelinputs {
namespace {

thread_local MuWorkBudget *current = nullptr;

}  // namespace

struct MuWorkCounter {
  // Counts `amount` more of one kind of work; false when the budget is spent (now or before).
  static bool Count(uint64_t MuWorkBudget::*counter, uint64_t amount,
                    uint64_t MuWorkBounds::*bound, const char *what) {
    MuWorkBudget *budget = current;
    if (budget == nullptr) return true;
    if (budget->spent_[0] != '\0') return false;
    budget->*counter = amount > UINT64_MAX - budget->*counter ? UINT64_MAX : budget->*counter + amount;
    if (budget->*counter <= budget->bounds_.*bound) return true;
    std::snprintf(budget->spent_, sizeof budget->spent_, "more than %llu %s",
                  static_cast<unsigned long long>(budget->bounds_.*bound), what);
    // Read by MuPDF; a cancel on another thread may set it too.
    std::atomic_ref<int>(budget->cookie_.abort).store(1);
    return false;
  }
  static bool Content(uint64_t bytes) {
    return Count(&MuWorkBudget::content_, bytes, &MuWorkBounds::contentBytes, "bytes of content");
  }
  static bool Inflated(uint64_t bytes) {
    return Count(&MuWorkBudget::inflated_, bytes, &MuWorkBounds::inflatedBytes, "bytes inflated");
  }
  static bool Allocation() {
    return Count(&MuWorkBudget::allocations_, 1, &MuWorkBounds::allocations, "allocations");
  }
  static bool Cells(uint64_t cells) {
    return Count(&MuWorkBudget::cells_, cells, &MuWorkBounds::patternCells, "cells of patterns");
  }
  static bool StyleRules(uint64_t rules) {
    return Count(&MuWorkBudget::rules_, rules, &MuWorkBounds::styleRules,
                 "matches of style rules");
  }
  static bool ShadedDots(uint64_t dots) {
    return Count(&MuWorkBudget::dots_, dots, &MuWorkBounds::shadedDots, "dots of shadings");
  }
  static bool Active() { return current != nullptr; }
};

MuWorkBudget::MuWorkBudget(const MuWorkBounds &bounds) : bounds_(bounds), saved_(current) {
  current = this;
}
MuWorkBudget::~MuWorkBudget() { current = saved_; }

bool MuWorkBudget::AllowAllocation() { return MuWorkCounter::Allocation(); }
bool MuWorkBudget::AllowPatternCells(uint64_t cells) { return MuWorkCounter::Cells(cells); }

namespace {

// The last of an image's filters, where the image's own coding is named.
pdf_obj *LastFilter(fz_context *ctx, pdf_obj *image) {
  pdf_obj *filter = pdf_dict_get(ctx, image, PDF_NAME(Filter));
  if (pdf_is_array(ctx, filter)) filter = pdf_array_get(ctx, filter, pdf_array_len(ctx, filter) - 1);
  return filter;
}

[[noreturn]] void RefuseSize(fz_context *ctx, uint64_t width, uint64_t height, const char *where) {
  // MuPDF's own formatting takes no 64-bit numbers.
  char message[200];
  std::snprintf(message, sizeof message,
                "an image %s %llu x %llu pixels, more than the %llu that the printer's largest "
                "page has dots",
                where, static_cast<unsigned long long>(width),
                static_cast<unsigned long long>(height),
                static_cast<unsigned long long>(MaxImagePixels));
  fz_throw(ctx, FZ_ERROR_GENERIC, "%s", message);
}

bool Beyond(uint64_t width, uint64_t height) {
  return width > MaxImagePixels || height > MaxImagePixels || width * height > MaxImagePixels;
}

// The first bytes of the image's data as its coding reads them; its header is near the start.
constexpr size_t HeaderBytes = 16384;

// What decoding a JPEG 2000 image takes while its page is interpreted: OpenJPEG's 32-bit
// samples, and the 8-bit pixels MuPDF keeps with the page's display list.
constexpr uint64_t JpxBytesPerSample = 4 + 1;

// Returns what the image adds to the page's interpretation (JPEG 2000 only; the others are
// decoded while the page is drawn).
uint64_t CheckImage(fz_context *ctx, pdf_obj *image) {
  const int64_t width = pdf_to_int64(ctx, pdf_dict_get(ctx, image, PDF_NAME(Width)));
  const int64_t height = pdf_to_int64(ctx, pdf_dict_get(ctx, image, PDF_NAME(Height)));
  if (width > 0 && height > 0 && Beyond(uint64_t(width), uint64_t(height))) {
    RefuseSize(ctx, uint64_t(width), uint64_t(height), "of");
  }
  pdf_obj *filter = LastFilter(ctx, image);
  const bool jpx = pdf_name_eq(ctx, filter, PDF_NAME(JPXDecode));
  const bool jbig2 = pdf_name_eq(ctx, filter, PDF_NAME(JBIG2Decode));
  if (!jpx && !jbig2) return 0;
  // JPEG 2000 is no stream filter: the stream opened gives its codestream. JBIG2 is, so its
  // header is read raw, when no other filter comes before it.
  if (jbig2 && pdf_is_array(ctx, pdf_dict_get(ctx, image, PDF_NAME(Filter))) &&
      pdf_array_len(ctx, pdf_dict_get(ctx, image, PDF_NAME(Filter))) > 1) {
    return 0;
  }
  uint64_t decodeBytes = 0;
  fz_stream *stream = nullptr;
  unsigned char *head = nullptr;
  fz_var(stream);
  fz_var(head);
  fz_try(ctx) {
    stream = jpx ? pdf_open_stream(ctx, image) : pdf_open_raw_stream(ctx, image);
    head = static_cast<unsigned char *>(fz_malloc(ctx, HeaderBytes));
    const size_t got = fz_read(ctx, stream, head, HeaderBytes);
    const std::optional<ImageClaim> claim = jpx ? JpxClaim(head, got) : Jbig2Claim(head, got);
    if (claim && Beyond(claim->width, claim->height)) {
      RefuseSize(ctx, claim->width, claim->height,
                 jpx ? "whose JPEG 2000 header claims" : "whose JBIG2 page claims");
    }
    if (jbig2) {
      if (const std::optional<Jbig2Symbols> symbols = Jbig2SymbolsBeyondTheirData(head, got)) {
        // MuPDF's own formatting takes no 64-bit numbers.
        char message[160];
        std::snprintf(message, sizeof message,
                      "a JBIG2 image whose symbol dictionary of %llu bytes claims %llu symbols, "
                      "more than its bytes can code",
                      static_cast<unsigned long long>(symbols->bytes),
                      static_cast<unsigned long long>(symbols->claimed));
        fz_throw(ctx, FZ_ERROR_GENERIC, "%s", message);
      }
    }
    if (claim && jpx) {
      decodeBytes = claim->width * claim->height * std::min<uint64_t>(claim->components, 4) *
                    JpxBytesPerSample;
    }
  }
  fz_always(ctx) {
    fz_free(ctx, head);
    fz_drop_stream(ctx, stream);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return decodeBytes;
}

// Forms, patterns and the like may nest; deeper than this a page is refused.
constexpr int MaxResourceDepth = 100;

struct Walk {
  fz_context *ctx;
  pdf_obj *marked;  // every object marked as seen, to unmark when done
  uint64_t jpxBytes;  // what the JPEG 2000 images found take to decode
};

void WalkResources(Walk &walk, pdf_obj *resources, int depth);

// Whether obj is new to the walk (and now marked).
bool FirstVisit(Walk &walk, pdf_obj *obj) {
  if (obj == nullptr || pdf_mark_obj(walk.ctx, obj)) return false;
  pdf_array_push(walk.ctx, walk.marked, obj);
  return true;
}

// A content stream's resources (a form, a tiling pattern, an appearance, a Type 3 font), or an
// image with its soft mask.
void WalkObject(Walk &walk, pdf_obj *obj, int depth) {
  fz_context *ctx = walk.ctx;
  if (!pdf_is_dict(ctx, obj) || !FirstVisit(walk, obj)) return;
  if (depth > MaxResourceDepth) {
    fz_throw(ctx, FZ_ERROR_GENERIC, "resources nested more than %d deep", MaxResourceDepth);
  }
  if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Image))) {
    walk.jpxBytes += CheckImage(ctx, obj);
    WalkObject(walk, pdf_dict_get(ctx, obj, PDF_NAME(SMask)), depth + 1);
    return;
  }
  WalkResources(walk, pdf_dict_get(ctx, obj, PDF_NAME(Resources)), depth + 1);
}

void WalkValues(Walk &walk, pdf_obj *dict, int depth) {
  for (int i = 0, n = pdf_dict_len(walk.ctx, dict); i < n; ++i) {
    WalkObject(walk, pdf_dict_get_val(walk.ctx, dict, i), depth);
  }
}

void WalkResources(Walk &walk, pdf_obj *resources, int depth) {
  fz_context *ctx = walk.ctx;
  if (!pdf_is_dict(ctx, resources) || !FirstVisit(walk, resources)) return;
  WalkValues(walk, pdf_dict_get(ctx, resources, PDF_NAME(XObject)), depth);
  WalkValues(walk, pdf_dict_get(ctx, resources, PDF_NAME(Pattern)), depth);
  WalkValues(walk, pdf_dict_get(ctx, resources, PDF_NAME(Font)), depth);
  pdf_obj *states = pdf_dict_get(ctx, resources, PDF_NAME(ExtGState));
  for (int i = 0, n = pdf_dict_len(ctx, states); i < n; ++i) {
    pdf_obj *mask = pdf_dict_get(ctx, pdf_dict_get_val(ctx, states, i), PDF_NAME(SMask));
    WalkObject(walk, pdf_dict_get(ctx, mask, PDF_NAME(G)), depth);
  }
}

}  // namespace

void CheckPageImages(fz_context *ctx, fz_page *page) {
  pdf_page *pdfPage = pdf_page_from_fz_page(ctx, page);
  if (pdfPage == nullptr) return;
  Walk walk{ctx, nullptr, 0};
  fz_var(walk.marked);
  fz_try(ctx) {
    walk.marked = pdf_new_array(ctx, pdfPage->doc, 16);
    WalkResources(walk, pdf_dict_get_inheritable(ctx, pdfPage->obj, PDF_NAME(Resources)), 0);
    pdf_obj *annots = pdf_dict_get(ctx, pdfPage->obj, PDF_NAME(Annots));
    for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
      pdf_obj *normal = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, i),
                                                       PDF_NAME(AP)), PDF_NAME(N));
      if (pdf_is_stream(ctx, normal)) {
        WalkObject(walk, normal, 1);
      } else {
        WalkValues(walk, normal, 1);  // one appearance per state
      }
    }
  }
  fz_always(ctx) {
    for (int i = 0, n = pdf_array_len(ctx, walk.marked); i < n; ++i) {
      pdf_unmark_obj(ctx, pdf_array_get(ctx, walk.marked, i));
    }
    pdf_drop_obj(ctx, walk.marked);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
  MuThreadLimit::Widen(walk.jpxBytes);
}

namespace {

// A content stream as the interpreter reads it, counted as it is read.
struct CountedContent {
  fz_stream *inner;
  unsigned char buffer[4096];
};

int NextContent(fz_context *ctx, fz_stream *stream, size_t wanted) {
  auto *state = static_cast<CountedContent *>(stream->state);
  const size_t got = fz_read(ctx, state->inner, state->buffer, std::min(wanted, sizeof state->buffer));
  if (got == 0) return EOF;
  if (!MuWorkCounter::Content(got)) fz_throw(ctx, FZ_ERROR_ABORT, "the page's work budget is spent");
  stream->rp = state->buffer;
  stream->wp = state->buffer + got;
  stream->pos += static_cast<int64_t>(got);
  return *stream->rp++;
}

void DropContent(fz_context *ctx, void *opaque) {
  auto *state = static_cast<CountedContent *>(opaque);
  fz_drop_stream(ctx, state->inner);
  fz_free(ctx, state);
}

constexpr const char *SpentMessage = "the page's work budget is spent";

}  // namespace
}  // namespace qelinputs

// The link wraps two of MuPDF's calls (tools/common/inputs/CMakeLists.txt): zlib's inflate, and the
// opening of every content stream it interprets, so that both count against the budget of the
// calling thread. Once the budget is spent, inflation fails as a corrupt stream would and a
// content stream as an aborted one.
extern "C" int __real_inflate(z_streamp stream, int flush);
extern "C" int __wrap_inflate(z_streamp stream, int flush) {
  if (!qelinputs::MuWorkCounter::Active()) return __real_inflate(stream, flush);
  if (!qelinputs::MuWorkCounter::Inflated(0)) {
    stream->msg = const_cast<char *>(qelinputs::SpentMessage);
    return Z_STREAM_ERROR;
  }
  const uLong before = stream->total_out;
  const int result = __real_inflate(stream, flush);
  if (!qelinputs::MuWorkCounter::Inflated(stream->total_out - before)) {
    stream->msg = const_cast<char *>(qelinputs::SpentMessage);
    return Z_STREAM_ERROR;
  }
  return result;
}

extern "C" fz_stream *__real_pdf_open_contents_stream(fz_context *ctx, pdf_document *doc,
                                                      pdf_obj *obj);
extern "C" fz_stream *__wrap_pdf_open_contents_stream(fz_context *ctx, pdf_document *doc,
                                                      pdf_obj *obj) {
  fz_stream *inner = __real_pdf_open_contents_stream(ctx, doc, obj);
  if (!qelinputs::MuWorkCounter::Active()) return inner;
  qelinputs::CountedContent *state = nullptr;
  fz_try(ctx) { state = fz_malloc_struct(ctx, qelinputs::CountedContent); }
  fz_catch(ctx) {
    fz_drop_stream(ctx, inner);
    fz_rethrow(ctx);
  }
  state->inner = inner;
  // On failure fz_new_stream drops the state, and with it the inner stream.
  return fz_new_stream(ctx, state, qelinputs::NextContent, qelinputs::DropContent);
}

// MuPDF's style sheet as its HTML reader keeps it (html-imp.h of MuPDF 1.21), as far as its
// list of rules, which matching an element walks whole.
static_assert(FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR == 21,
              "the style sheet's layout below is MuPDF 1.21's");
namespace qelinputs {
namespace {
struct MuCssRule {
  void *selector;
  void *declaration;
  MuCssRule *next;
  int loaded;
};
struct MuCss {
  void *pool;
  MuCssRule *rule;
};
}  // namespace
}  // namespace qelinputs

namespace qelinputs {
namespace {

// MuPDF places these in its pools, aligned to 4 bytes only: read field by field.
template <typename Field>
Field Read(const void *object, size_t offset) {
  Field field;
  std::memcpy(&field, static_cast<const char *>(object) + offset, sizeof field);
  return field;
}

uint64_t CountRules(const void *css) {
  uint64_t rules = 0;
  for (auto *rule = Read<MuCssRule *>(css, offsetof(MuCss, rule)); rule != nullptr;
       rule = Read<MuCssRule *>(rule, offsetof(MuCssRule, next))) {
    ++rules;
  }
  return rules;
}

// The rules of the style sheet last made, read or matched on this thread: rules are added to a
// sheet only by reading style (fz_parse_css), so the count holds until the next read.
thread_local const void *countedCss = nullptr;
thread_local uint64_t countedRules = 0;

}  // namespace
}  // namespace qelinputs

extern "C" void *__real_fz_new_css(fz_context *ctx);
extern "C" void *__wrap_fz_new_css(fz_context *ctx) {
  void *css = __real_fz_new_css(ctx);
  qelinputs::countedCss = css;
  qelinputs::countedRules = 0;
  return css;
}

extern "C" void __real_fz_parse_css(fz_context *ctx, void *css, const char *source,
                                    const char *file);
extern "C" void __wrap_fz_parse_css(fz_context *ctx, void *css, const char *source,
                                    const char *file) {
  qelinputs::countedCss = nullptr;
  __real_fz_parse_css(ctx, css, source, file);
  qelinputs::countedCss = css;
  qelinputs::countedRules = qelinputs::CountRules(css);
}

// The matching of one element with every rule of the style sheet, counted against the budget
// of the calling thread before it is done; past the budget it fails as an allocation would.
extern "C" void __real_fz_match_css(fz_context *ctx, void *match, void *up, void *css, void *node);
extern "C" void __wrap_fz_match_css(fz_context *ctx, void *match, void *up, void *css, void *node) {
  if (qelinputs::MuWorkCounter::Active()) {
    if (css != qelinputs::countedCss) {
      qelinputs::countedCss = css;
      qelinputs::countedRules = qelinputs::CountRules(css);
    }
    if (!qelinputs::MuWorkCounter::StyleRules(qelinputs::countedRules)) {
      fz_throw(ctx, FZ_ERROR_ABORT, "%s", qelinputs::SpentMessage);
    }
  }
  __real_fz_match_css(ctx, match, up, css, node);
}

namespace qelinputs {
namespace {

// A shading's triangles on their way to the painter, counted.
struct CountedShade {
  fz_shade_process_fn *process;
  void *arg;
  fz_rect scissor;
};

void CountTriangle(fz_context *ctx, void *arg, fz_vertex *a, fz_vertex *b, fz_vertex *c) {
  auto *counted = static_cast<CountedShade *>(arg);
  const auto span = [](float p, float q, float r, float low, float high) {
    const double from = std::max<double>(std::min({p, q, r}), low);
    const double to = std::min<double>(std::max({p, q, r}), high);
    return to > from ? to - from : 0.0;
  };
  const double dots = span(a->p.x, b->p.x, c->p.x, counted->scissor.x0, counted->scissor.x1) *
                      span(a->p.y, b->p.y, c->p.y, counted->scissor.y0, counted->scissor.y1);
  if (!MuWorkCounter::ShadedDots(static_cast<uint64_t>(std::min(dots, 1e15)) + 1)) {
    fz_throw(ctx, FZ_ERROR_ABORT, "%s", SpentMessage);
  }
  counted->process(ctx, counted->arg, a, b, c);
}

}  // namespace
}  // namespace qelinputs

// A shading's triangles, as the draw device paints them, counted against the budget of the
// calling thread before each is painted.
extern "C" void __real_fz_process_shade(fz_context *ctx, fz_shade *shade, fz_matrix ctm,
                                        fz_rect scissor, fz_shade_prepare_fn *prepare,
                                        fz_shade_process_fn *process, void *arg);
extern "C" void __wrap_fz_process_shade(fz_context *ctx, fz_shade *shade, fz_matrix ctm,
                                        fz_rect scissor, fz_shade_prepare_fn *prepare,
                                        fz_shade_process_fn *process, void *arg) {
  if (!qelinputs::MuWorkCounter::Active() || process == nullptr) {
    __real_fz_process_shade(ctx, shade, ctm, scissor, prepare, process, arg);
    return;
  }
  qelinputs::CountedShade counted{process, arg, scissor};
  __real_fz_process_shade(ctx, shade, ctm, scissor, prepare, qelinputs::CountTriangle, &counted);
}
