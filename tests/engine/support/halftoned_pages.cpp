/*
 * Builds deterministic 1-bit test pages by drawing gray rows and running them through the engine's
 * halftoning. Layout places text blocks and photographs, text is reduced to lists of black spans
 * per row, and each photograph computes its levels when a row is asked for. Halftone drives the
 * work: it calls a row painter for each row of a band, passes the band to the loaded screen and
 * copies the packed result into the page. The ramp uses the same path with a simpler painter.
 */
#include "support/halftoned_pages.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>

#include "qelrender/host_bitmap.h"
#include "qelrender/host_services.h"
#include "qelrender/screen_records.h"

namespace varneltest {
namespace {

// Rows passed to HostScreenApply at a time, and the size of both band buffers. A page of 6600 rows
// takes 51 full bands and a last one of 72.
constexpr int32_t BandRows = 128;

// unique_ptr skips its deleter on null, so a failed HostScreenCreate never reaches
// HostScreenDestroy.
struct ScreenDeleter {
  void operator()(void *screen) const { HostScreenDestroy(screen); }
};
using ScreenPtr = std::unique_ptr<void, ScreenDeleter>;

ScreenPtr LoadScreen(const std::string &path) {
  ScreenPtr screen(HostScreenCreate());
  ScreenSource source{};
  source.kind = 2;
  source.first = path.c_str();
  ScreenFormatBlock format{};
  format.words[0] = 0x6000;
  static const uint32_t EntryList[10] = {0, 1, 1, 1, 2, 1, 3, 1, 4, 1};
  // The null test must come first, as the load uses the screen. On either failure the throw
  // releases whatever was created through the ScreenPtr.
  if (screen == nullptr || HostScreenLoad(screen.get(), &source, &format, 1, EntryList) != 0) {
    throw std::runtime_error("screen file does not load: " + path);
  }
  return screen;
}

// Halftones level(x, y) (0 white .. 255 black) over a width x height page, in bands.
PageImage Halftone(uint32_t width, uint32_t height, const std::string &screenPath,
                   const std::function<void(int32_t y, uint8_t *levels)> &row) {
  ScreenPtr screen = LoadScreen(screenPath);
  PageImage page{width, height, {}};
  page.bits.assign(page.RowBytes() * height, 0);
  const auto w = static_cast<int32_t>(width);
  // Band rows are padded to 32-bit words, unlike the rows of PageImage. A width of 5100 gives a
  // gray stride of 5100 and a bit stride of 640, while a page row takes 638 bytes.
  const uint32_t grayStride = (width + 3) / 4 * 4;
  const uint32_t bitStride = (width + 31) / 32 * 4;
  std::vector<uint8_t> gray(static_cast<size_t>(grayStride) * BandRows);
  std::vector<uint8_t> bits(static_cast<size_t>(bitStride) * BandRows);
  for (uint32_t top = 0; top < height; top += BandRows) {
    const auto rows = static_cast<int32_t>(std::min<uint32_t>(BandRows, height - top));
    // The gray buffer is reused for each band without being cleared, so the painter has to write
    // all width levels of its row.
    for (int32_t r = 0; r < rows; ++r)
      row(static_cast<int32_t>(top) + r, gray.data() + r * grayStride);
    HostBitmap source{};
    source.format = 0x1000;
    source.bitsPerPixel = 8;
    source.hasData = 1;
    source.width = source.dataWidth = w;
    source.height = source.dataRows = rows;
    // The band's row on the page, not 0; the output band takes over the same value below.
    source.top = static_cast<int32_t>(top);
    source.stride = grayStride;
    source.data = gray.data();
    // Copying the source keeps size and position equal in both bands; only format, depth, stride
    // and data differ.
    HostBitmap out = source;
    out.format = 0x6000;
    out.bitsPerPixel = 1;
    out.stride = bitStride;
    out.data = bits.data();
    if (HostScreenApply(screen.get(), nullptr, &source, &out) != 0) {
      throw std::runtime_error("halftoning failed");
    }
    // Copies the row without its word padding, which closes up the wider band stride to the page's
    // byte-packed rows.
    for (int32_t r = 0; r < rows; ++r) {
      std::copy_n(bits.data() + r * bitStride, page.RowBytes(),
                  page.bits.data() + (top + r) * page.RowBytes());
    }
  }
  return page;
}

// A rectangle on the page in 600 dpi units of both axes.
struct Box {
  int32_t left, top, right, bottom;
};

// The text of a page: per line, glyphs of stems and bars as in a 11 pt face (x-height about 45
// rows at 600 dpi, stems 7 dots), words of 2 to 9 glyphs.
struct TextBlock {
  Box box;
  int32_t leading = 100;
};

struct Content {
  std::vector<TextBlock> text;
  std::vector<Box> photos;
};

// Coordinates are 600 dpi units, so 5100 x 6600 is the whole Letter sheet and 150 is a quarter
// inch margin. Photo rows later index a page row directly, so a box must stay inside the sheet.
Content Layout(PageClass pageClass) {
  const Box printable{150, 150, 5100 - 150, 6600 - 150};
  Content content;
  switch (pageClass) {
    case PageClass::Text:
      content.text.push_back({printable});
      break;
    case PageClass::Mixed:
      content.text.push_back({{150, 150, 4950, 2000}});
      content.photos.push_back({150, 2100, 2500, 4200});
      content.text.push_back({{2600, 2100, 4950, 4200}});
      content.photos.push_back({2600, 4300, 4950, 6000});
      content.text.push_back({{150, 4300, 2500, 6450}});
      break;
    case PageClass::Photo:
      content.photos.push_back({150, 150, 4950, 6100});
      content.text.push_back({{150, 6200, 4950, 6450}});
      break;
    case PageClass::NearBlank:
      // A height of 110 admits one line: the first baseline is at 150 + 70 = 220, and the next at
      // 320 would no longer fit above 260.
      content.text.push_back({{150, 150, 2600, 260}});
      content.text.push_back({{2450, 6330, 2650, 6440}});
      break;
  }
  return content;
}

// Black spans [x0, x1) per 600 dpi row.
using Spans = std::vector<std::vector<std::pair<int32_t, int32_t>>>;

// Rows off the page and empty spans are dropped, but x is not clipped, so callers must keep it
// within the page width. Spans of a row may overlap and need no order, since all are painted
// black.
void Fill(Spans &spans, int32_t y, int32_t x0, int32_t x1) {
  if (y >= 0 && y < static_cast<int32_t>(spans.size()) && x1 > x0) spans[y].push_back({x0, x1});
}

void Bar(Spans &spans, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  for (int32_t y = y0; y < y1; ++y) Fill(spans, y, x0, x1);
}

// An elliptic ring of the given thickness around (cx, cy); only its upper half when archOnly.
void Ring(Spans &spans, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t thick,
          bool archOnly) {
  for (int32_t dy = -ry; dy <= (archOnly ? 0 : ry); ++dy) {
    const double v = static_cast<double>(dy) / ry;
    const auto outer = static_cast<int32_t>(rx * std::sqrt(std::max(0.0, 1 - v * v)));
    const double vi = static_cast<double>(dy) / std::max(1, ry - thick);
    // -1 marks the rows within thick of the top or bottom, where the ring has no hole and one span
    // covers it. With ry 23 and thick 7 that is |dy| of 16 and more; at dy 0 and rx 20 the hole
    // reaches 13, leaving two strokes of 7 dots.
    const int32_t inner =
        std::abs(dy) >= ry - thick
            ? -1
            : static_cast<int32_t>((rx - thick) * std::sqrt(std::max(0.0, 1 - vi * vi)));
    if (inner < 0) {
      Fill(spans, cy + dy, cx - outer, cx + outer);
    } else {
      Fill(spans, cy + dy, cx - outer, cx - inner);
      Fill(spans, cy + dy, cx + inner, cx + outer);
    }
  }
}

// A slanted stroke from (x0, y0) down to (x1, y1), thick dots across.
void Slant(Spans &spans, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thick) {
  for (int32_t y = y0; y < y1; ++y) {
    // Interpolates the left edge in integers: a stroke running 11 dots right over 45 rows is at x0
    // + 5 in row 22. Row y1 is left out, as in Bar.
    const int32_t x = x0 + (x1 - x0) * (y - y0) / std::max(1, y1 - y0);
    Fill(spans, y, x, x + thick);
  }
}

// The text of a block: per line, glyphs as in an 11 pt face at 600 dpi (x-height 45 rows,
// stems 7 dots, ascenders and descenders), round, straight and slanted, words of 2 to 9 glyphs.
void SetText(Spans &spans, const TextBlock &block, std::mt19937 &random) {
  // The first baseline leaves room for ascenders of 66 rows, and the 25 rows kept below hold
  // descenders of 20. A box from 150 to 6450 gets 63 lines at the default leading.
  for (int32_t base = block.box.top + 70; base + 25 < block.box.bottom; base += block.leading) {
    int32_t x = block.box.left;
    while (x < block.box.right - 60) {
      // Drawing with a plain modulo keeps pages identical across standard libraries, since
      // mt19937's sequence is fixed by the standard while its distributions are not. Adding,
      // removing or reordering a draw changes all the text after it.
      const int32_t glyphs = 2 + static_cast<int32_t>(random() % 8);
      for (int32_t g = 0; g < glyphs && x < block.box.right - 40; ++g) {
        const int32_t wide = 28 + static_cast<int32_t>(random() % 16);
        // Centre of the round parts: a ring of radius 23 around it spans base - 45 to base + 1.
        const int32_t mid = base - 22;
        switch (random() % 8) {
          case 0:  // o
            Ring(spans, x + wide / 2, mid, wide / 2, 23, 7, false);
            break;
          case 1:  // b, d
            Ring(spans, x + wide / 2, mid, wide / 2, 23, 7, false);
            Bar(spans, x + wide - 7, x + wide, base - 66, base);
            break;
          case 2:  // v
            Slant(spans, x, base - 45, x + wide / 2 - 4, base, 8);
            Slant(spans, x + wide - 8, base - 45, x + wide / 2 - 4, base, 8);
            break;
          case 3:  // n, h
            Bar(spans, x, x + 7, base - 45, base);
            // Only the upper half is drawn; the right stem takes over from mid down to the
            // baseline.
            Ring(spans, x + wide / 2, mid, wide / 2, 23, 7, true);
            Bar(spans, x + wide - 7, x + wide, mid, base);
            break;
          case 4:  // l, i
            Bar(spans, x, x + 7, base - 66, base);
            break;
          case 5:  // e
            Ring(spans, x + wide / 2, mid, wide / 2, 23, 7, false);
            Bar(spans, x, x + wide, mid - 3, mid + 3);
            break;
          case 6:  // x
            Slant(spans, x, base - 45, x + wide - 8, base, 8);
            Slant(spans, x + wide - 8, base - 45, x, base, 8);
            break;
          // Takes the draws 6 and 7, so this shape comes up twice as often as each of the others.
          default:  // p, t, f
            Bar(spans, x, x + 7, base - 45, base + 20);
            Bar(spans, x, x + wide, base - 45, base - 39);
            break;
        }
        x += wide + 8;
      }
      x += 30;
    }
  }
}

// A photograph: smooth waves and a gradient, a dark disc, a little grain; levels 10 to 245.
// The waves are a product of one table across and one down, so a page costs no trigonometry
// per dot.
class Photo {
 public:
  Photo(const Box &box, int32_t scale) : box_(box), scale_(scale) {
    // Entry 0 belongs to the box's left edge, so Row has to subtract box.left * scale when it
    // looks up a column.
    for (int32_t x = box.left * scale; x < box.right * scale; ++x) {
      across_.push_back(std::sin(6.0 * U(x)));
    }
  }
  // y must lie within the box. levels is the start of the page row, not of the box, and dots
  // outside the box are left untouched.
  void Row(int32_t y, uint8_t *levels) const {
    const double v = static_cast<double>(y - box_.top) / (box_.bottom - box_.top);
    const double down = 70 * std::cos(4.0 * v);
    const double ramp = 128 + 40 * (v - 0.5);
    for (int32_t x = box_.left * scale_; x < box_.right * scale_; ++x) {
      double level = ramp + down * across_[x - box_.left * scale_];
      const double dx = U(x) - 0.6;
      const double dy = v - 0.4;
      // The disc has radius 0.2 in fractions of the box, so it is an ellipse unless the box is
      // square. Its level rises from 60 in the centre to 72 at the rim.
      if (dx * dx + dy * dy < 0.04) level = 60 + 300 * (dx * dx + dy * dy);
      // The top five bits of a hash of the position give 0 to 31, so the grain adds -16 to 15. It
      // depends on x and y alone, which keeps rows independent of the order they are made in.
      const uint32_t grain =
          (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 27;
      level += static_cast<double>(grain) - 16;
      levels[x] = static_cast<uint8_t>(std::clamp(level, 10.0, 245.0));
    }
  }

 private:
  // Maps a dot column to 0..1 across the box. Dividing by the scale first keeps the picture the
  // same at 600 and 1200 dpi.
  double U(int32_t x) const {
    return (static_cast<double>(x) / scale_ - box_.left) / (box_.right - box_.left);
  }
  Box box_;
  int32_t scale_;
  std::vector<double> across_;
};

}  // namespace

const char *PageClassName(PageClass pageClass) {
  switch (pageClass) {
    case PageClass::Text:
      return "text";
    case PageClass::Mixed:
      return "mixed";
    case PageClass::Photo:
      return "photo";
    case PageClass::NearBlank:
      return "near blank";
  }
  return "?";
}

// dpiX is meant to be a multiple of 600: 1200 gives a width of 10200 dots and a scale of 2, so box
// coordinates times the scale match the page. Rows are always at 600 dpi and need no scaling.
PageImage MakeHalftonedPage(PageClass pageClass, int32_t dpiX, const std::string &screenPath,
                            uint32_t seed) {
  const uint32_t width = static_cast<uint32_t>(dpiX) * 85 / 10;
  const uint32_t height = 6600;
  const Content content = Layout(pageClass);
  std::mt19937 random(seed);
  Spans spans(height);
  for (const TextBlock &block : content.text) SetText(spans, block, random);
  const int32_t scale = dpiX / 600;  // dots across per 600 dpi unit
  std::vector<Photo> photos;
  for (const Box &box : content.photos) photos.emplace_back(box, scale);
  // Paints white, then photographs, then text, so strokes stay black where they cross a
  // photograph. The captures by reference hold because Halftone calls the painter only before it
  // returns.
  return Halftone(width, height, screenPath, [&](int32_t y, uint8_t *levels) {
    std::fill_n(levels, width, 0);
    for (size_t i = 0; i < photos.size(); ++i) {
      if (y >= content.photos[i].top && y < content.photos[i].bottom) photos[i].Row(y, levels);
    }
    for (const auto &[x0, x1] : spans[y]) std::fill(levels + x0 * scale, levels + x1 * scale, 255);
  });
}

PageImage MakeHalftonedRamp(uint32_t width, uint32_t height, const std::string &screenPath) {
  // One more than the largest x + y, and at least 1 so that the division holds for tiny sizes. A
  // 100 x 100 ramp has span 199, and its last corner gets 198 * 255 / 199 = 253.
  const uint32_t span = std::max<uint32_t>(width + height, 2) - 1;
  return Halftone(width, height, screenPath, [&](int32_t y, uint8_t *levels) {
    for (uint32_t x = 0; x < width; ++x) {
      levels[x] = static_cast<uint8_t>((x + static_cast<uint32_t>(y)) * 255 / span);
    }
  });
}

}  // namespace varneltest
