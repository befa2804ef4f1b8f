// Images as pages: each image scaled to fit the paper, its proportions kept in inches (a pixel
// is as tall as it is wide whatever the resolution), centred, sampled at the nearest pixel.
#include <algorithm>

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

  void RenderRows(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    const RasterImage &image = images_[page];
    Fit(image, layout);
    for (int32_t r = 0; r < rows; ++r) {
      uint8_t *out = pixels + size_t(r) * stride;
      std::fill(out, out + size_t(layout.width) * 4, uint8_t{255});
      const int64_t y = firstRow + r - fitTop_;
      if (y < 0 || y >= fitHeight_) continue;
      const auto sourceRow = static_cast<size_t>(y * image.height / fitHeight_);
      const uint8_t *in = image.samples.data() + sourceRow * image.width * image.channels;
      for (int32_t x = 0; x < fitWidth_; ++x) {
        const uint8_t *sample = in + size_t(columns_[x]) * image.channels;
        uint8_t *pixel = out + size_t(fitLeft_ + x) * 4;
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
  // The image's place on the raster, worked out once per page and layout.
  void Fit(const RasterImage &image, const RasterLayout &layout) {
    if (&image == fitImage_ && layout == fitLayout_) return;
    fitImage_ = &image;
    fitLayout_ = layout;
    const int64_t w = image.width, h = image.height;
    // Paper width against height in inches: the image is bound by the paper's width when
    // w / h >= paper.width / paper.length.
    if (w * layout.paper.length >= h * layout.paper.width) {
      fitWidth_ = layout.width;
      fitHeight_ = (h * layout.paper.width * layout.dpiY + w * 500) / (w * 1000);
    } else {
      fitHeight_ = layout.height;
      fitWidth_ = (w * layout.paper.length * layout.dpiX + h * 500) / (h * 1000);
    }
    fitWidth_ = std::clamp<int64_t>(fitWidth_, 1, layout.width);
    fitHeight_ = std::clamp<int64_t>(fitHeight_, 1, std::max(1, layout.height));
    fitLeft_ = (layout.width - fitWidth_) / 2;
    fitTop_ = (layout.height - fitHeight_) / 2;
    columns_.resize(static_cast<size_t>(fitWidth_));
    for (int64_t x = 0; x < fitWidth_; ++x) {
      columns_[static_cast<size_t>(x)] = static_cast<uint32_t>(x * w / fitWidth_);
    }
  }

  std::vector<RasterImage> images_;
  std::string name_;
  const RasterImage *fitImage_ = nullptr;
  RasterLayout fitLayout_;
  int64_t fitWidth_ = 0, fitHeight_ = 0, fitLeft_ = 0, fitTop_ = 0;
  std::vector<uint32_t> columns_;
};

}  // namespace

std::unique_ptr<PageSource> MakeImageDocument(std::vector<RasterImage> images, std::string name) {
  return std::make_unique<ImageDocument>(std::move(images), std::move(name));
}

}  // namespace qelhost
