// Images as pages: each image scaled to fit the paper, its proportions kept in inches (a pixel
// is as tall as it is wide whatever the resolution), centred, sampled at the nearest pixel.
#include <algorithm>
#include <vector>

#include "documents.h"

namespace qelhost {
namespace {

class ImageDocument : public PageSource {
 public:
  ImageDocument(std::vector<RasterImage> images, std::string name)
      : images_(std::move(images)), name_(std::move(name)) {}

  std::string Name() const override { return name_; }
  int PageCount() const override { return static_cast<int>(images_.size()); }
  PaperSize PageSize(int) const override { return DefaultImagePaper; }

  // Keeps no state between calls: different pages and bands render on several threads at once.
  void RenderRows(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    const RasterImage &image = images_[page];
    const Fit fit = FitOn(image, layout);
    // The source column of each dot, worked out once for the band's rows.
    std::vector<uint32_t> columns(static_cast<size_t>(fit.width));
    for (int64_t x = 0; x < fit.width; ++x) {
      columns[static_cast<size_t>(x)] = static_cast<uint32_t>(x * image.width / fit.width);
    }
    for (int32_t r = 0; r < rows; ++r) {
      uint8_t *out = pixels + size_t(r) * stride;
      std::fill(out, out + size_t(layout.width) * 4, uint8_t{255});
      const int64_t y = firstRow + r - fit.top;
      if (y < 0 || y >= fit.height) continue;
      const auto sourceRow = static_cast<size_t>(y * image.height / fit.height);
      const uint8_t *in = image.samples.data() + sourceRow * image.width * image.channels;
      for (int64_t x = 0; x < fit.width; ++x) {
        const uint8_t *sample = in + size_t(columns[static_cast<size_t>(x)]) * image.channels;
        uint8_t *pixel = out + size_t(fit.left + x) * 4;
        if (image.channels == 1) {
          pixel[0] = pixel[1] = pixel[2] = sample[0];
        } else {
          pixel[0] = sample[2];  // blue
          pixel[1] = sample[1];
          pixel[2] = sample[0];  // red
        }
      }
    }
  }

 private:
  // The image's place on the raster, in dots.
  struct Fit {
    int64_t width, height, left, top;
  };

  static Fit FitOn(const RasterImage &image, const RasterLayout &layout) {
    const int64_t w = image.width, h = image.height;
    Fit fit{};
    // Paper width against height in inches: the image is bound by the paper's width when
    // w / h >= paper.width / paper.length.
    if (w * layout.paper.length >= h * layout.paper.width) {
      fit.width = layout.width;
      fit.height = (h * layout.paper.width * layout.dpiY + w * 500) / (w * 1000);
    } else {
      fit.height = layout.height;
      fit.width = (w * layout.paper.length * layout.dpiX + h * 500) / (h * 1000);
    }
    fit.width = std::clamp<int64_t>(fit.width, 1, layout.width);
    fit.height = std::clamp<int64_t>(fit.height, 1, std::max(1, layout.height));
    fit.left = (layout.width - fit.width) / 2;
    fit.top = (layout.height - fit.height) / 2;
    return fit;
  }

  std::vector<RasterImage> images_;
  std::string name_;
};

}  // namespace

std::unique_ptr<PageSource> MakeImageDocument(std::vector<RasterImage> images, std::string name) {
  return std::make_unique<ImageDocument>(std::move(images), std::move(name));
}

}  // namespace qelhost
