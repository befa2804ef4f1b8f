// PDF through poppler's C++ interface. Each slice of rows is rendered on its own, so a page is
// never held whole at printer resolution. A page printed on other paper than its own is scaled
// to fit, proportions kept, and centred.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "documents.h"
#include "host_error.h"

namespace qelhost {
namespace {

constexpr double PointsPerInch = 72.0;

void QuietPoppler(const std::string &, void *) {}

class PdfDocument : public PageSource {
 public:
  PdfDocument(std::vector<uint8_t> bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {
    poppler::set_debug_error_function(QuietPoppler, nullptr);
    document_.reset(poppler::document::load_from_raw_data(
        reinterpret_cast<const char *>(bytes_.data()), static_cast<int>(bytes_.size())));
    if (!document_) throw HostError(FailureKind::Input, name_ + ": corrupt or unreadable PDF");
    if (document_->is_locked()) {
      throw HostError(FailureKind::Input, name_ + ": the PDF is encrypted and needs a password");
    }
    const int count = document_->pages();
    if (count <= 0) throw HostError(FailureKind::Input, name_ + ": the PDF has no pages");
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<poppler::page> page(document_->create_page(i));
      if (!page) {
        throw HostError(FailureKind::Input,
                        name_ + ": page " + std::to_string(i + 1) + " cannot be read");
      }
      const poppler::rectf box = page->page_rect(poppler::crop_box);
      double width = box.width(), height = box.height();
      const auto orientation = page->orientation();
      if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) {
        std::swap(width, height);
      }
      pages_.push_back(std::move(page));
      sizes_.push_back({std::fabs(width), std::fabs(height)});
    }
    renderer_.set_image_format(poppler::image::format_argb32);
    renderer_.set_paper_color(0xffffffff);
  }

  std::string Name() const override { return name_; }
  int PageCount() const override { return static_cast<int>(pages_.size()); }

  PaperSize PageSize(int page) const override {
    const auto [width, height] = sizes_[page];
    return {static_cast<int32_t>(std::lround(width * 1000 / PointsPerInch)),
            static_cast<int32_t>(std::lround(height * 1000 / PointsPerInch))};
  }

  void RenderRows(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    for (int32_t r = 0; r < rows; ++r) {
      std::memset(pixels + size_t(r) * stride, 0xff, size_t(layout.width) * 4);
    }
    const PaperSize own = PageSize(page);
    // Scale so that the page fits the paper; 1 when it is printed on its own paper.
    double scale = 1.0;
    if (!(own == layout.paper)) {
      scale = std::min(double(layout.paper.width) / own.width,
                       double(layout.paper.length) / own.length);
    }
    const double xres = layout.dpiX * scale, yres = layout.dpiY * scale;
    const int32_t pageWidth = std::min<int32_t>(
        layout.width, static_cast<int32_t>(std::lround(sizes_[page].first / PointsPerInch * xres)));
    const int32_t pageHeight = std::min<int32_t>(
        layout.height,
        static_cast<int32_t>(std::lround(sizes_[page].second / PointsPerInch * yres)));
    const int32_t left = (layout.width - pageWidth) / 2;
    const int32_t top = (layout.height - pageHeight) / 2;
    const int32_t from = std::max(firstRow - top, 0);
    const int32_t to = std::min(firstRow + rows - top, pageHeight);
    if (pageWidth <= 0 || from >= to) return;
    // poppler's documents and renderers are not safe to share between threads: one slice at a
    // time in the process.
    static std::mutex renderMutex;
    const std::lock_guard lock(renderMutex);
    const poppler::image slice =
        renderer_.render_page(pages_[page].get(), xres, yres, 0, from, pageWidth, to - from);
    if (!slice.is_valid() || slice.width() < pageWidth || slice.height() < to - from) {
      throw HostError(FailureKind::Input,
                      name_ + ": page " + std::to_string(page + 1) + " cannot be rendered");
    }
    for (int32_t y = from; y < to; ++y) {
      const char *in = slice.const_data() + size_t(y - from) * slice.bytes_per_row();
      uint8_t *out = pixels + size_t(y + top - firstRow) * stride + size_t(left) * 4;
      // argb32 holds each pixel as a native 32-bit word: blue, green, red, alpha in memory.
      std::memcpy(out, in, size_t(pageWidth) * 4);
    }
  }

 private:
  std::vector<uint8_t> bytes_;  // poppler reads from them for the document's life
  std::string name_;
  std::unique_ptr<poppler::document> document_;
  std::vector<std::unique_ptr<poppler::page>> pages_;
  std::vector<std::pair<double, double>> sizes_;  // points, in the page's orientation
  poppler::page_renderer renderer_;
};

}  // namespace

std::unique_ptr<PageSource> OpenPdf(std::vector<uint8_t> bytes, const std::string &name) {
  return std::make_unique<PdfDocument>(std::move(bytes), name);
}

}  // namespace qelhost
