// Images as pages: each image laid on its sheet by PlacePage (an image has proportions but no
// size of its own: scaled to the printable area, turned when it lies across the sheet), its
// proportions kept in inches (a pixel is as tall as it is wide whatever the resolution), sampled
// at the nearest pixel.
#include <algorithm>
#include <vector>

#include "documents.h"
#include "page_placement.h"

using qelbase::PagePlacement;
using qelbase::PageSizing;
using qelbase::PageSource;
using qelbase::PaperSize;
using qelbase::RasterLayout;

namespace qelinputs {
namespace {

class ImageDocument : public PageSource {
 public:
  ImageDocument(std::vector<RasterImage> images, std::string name)
      : images_(std::move(images)), name_(std::move(name)) {}

  std::string Name() const override { return name_; }
  int PageCount() const override { return static_cast<int>(images_.size()); }
  // Its proportions: the image's pixels.
  PaperSize PageSize(int page) const override {
    const RasterImage &image = images_[static_cast<size_t>(page)];
    return {static_cast<int32_t>(image.width), static_cast<int32_t>(image.height)};
  }
  PageSizing Sizing(int) const override { return PageSizing::Shape; }

  // Keeps no state between calls: different pages and bands render on several threads at once.
  void RenderRows(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    const RasterImage &image = images_[static_cast<size_t>(page)];
    const PagePlacement place = PlacePage(image.width, image.height, PageSizing::Shape, layout);
    const int64_t width = std::max(place.width, 1), height = std::max(place.height, 1);
    const size_t rowBytes = size_t{image.width} * image.channels;
    // The byte offset of a sample is that of its row plus that of its column. Across the raster
    // (u) the image's columns advance, or, turned, its rows; down the raster (v) the other.
    const auto column = [&](int64_t u, int64_t extent) {
      return size_t(u * image.width / extent) * image.channels;
    };
    const auto row = [&](int64_t u, int64_t extent) {
      return size_t(u * image.height / extent) * rowBytes;
    };
    const int32_t left = std::clamp(place.left, 0, layout.width);
    const int32_t right = std::clamp(place.left + place.width, left, layout.width);
    // The across part of each dot's sample, worked out once for the band's rows.
    std::vector<size_t> across(static_cast<size_t>(right - left));
    for (int32_t x = left; x < right; ++x) {
      const int64_t u = x - place.left;
      across[size_t(x - left)] = place.turned ? row(u, width) : column(u, width);
    }
    for (int32_t r = 0; r < rows; ++r) {
      uint8_t *out = pixels + size_t(r) * stride;
      std::fill(out, out + size_t(layout.width) * 4, uint8_t{255});
      const int64_t v = firstRow + r - place.top;
      if (v < 0 || v >= height) continue;
      const uint8_t *in =
          image.samples.data() + (place.turned ? column(height - 1 - v, height) : row(v, height));
      for (int32_t x = left; x < right; ++x) {
        const uint8_t *sample = in + across[size_t(x - left)];
        uint8_t *pixel = out + size_t(x) * 4;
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
  std::vector<RasterImage> images_;
  std::string name_;
};

}  // namespace

std::unique_ptr<PageSource> MakeImageDocument(std::vector<RasterImage> images, std::string name) {
  return std::make_unique<ImageDocument>(std::move(images), std::move(name));
}

}  // namespace qelinputs
