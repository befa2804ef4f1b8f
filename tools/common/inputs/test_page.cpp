// The built-in test page, drawn row by row at whatever resolution the module asks for. Its
// design is laid out in inches on Letter and scaled to fit other paper; the fine lines and the
// wedge are drawn in printer dots, since they show what the printer resolves.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "documents.h"

using qelbase::PageSource;
using qelbase::PaperSize;
using qelbase::RasterLayout;

namespace qelinputs {
namespace {

// A 5 x 7 dot font: seven rows a glyph, bit 4 the leftmost column.
struct Glyph {
  char c;
  // In 'L' six rows of 0x10 light only the left column and the last, 0x1F, lights all five.
  std::array<uint8_t, 7> rows;
};
constexpr Glyph Font[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
};

// Lower case is folded to capitals. A character outside the table, such as the space, gives
// nullptr, which Paint leaves as a blank cell.
const Glyph *FindGlyph(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph &glyph : Font) {
    if (glyph.c == c) return &glyph;
  }
  return nullptr;
}

// Design units: inches on a Letter page.
constexpr double DesignWidth = 8.5;
constexpr double DesignLength = 11.0;
constexpr double Margin = 0.5;

// Each kind is drawn by a case of the switch in Paint, so a new one needs its case there.
enum class Fill { Solid, Ramp16, Ramp256, Lines, Wedge, Text, Frame };

struct Element {
  // The colour defaults to black and is read for Solid alone; the other kinds draw in black or in
  // gray levels of their own.
  Element(Fill f, double left, double top, double right, double bottom, uint8_t r = 0,
          uint8_t g = 0, uint8_t b = 0)
      : fill(f), x0(left), y0(top), x1(right), y1(bottom), red(r), green(g), blue(b) {}

  Fill fill;
  double x0, y0, x1, y1;  // inches, design units
  uint8_t red, green, blue;  // Solid
  int dots = 1;                          // Lines: line width in dots
  bool vertical = false;                 // Lines
  std::string text;                      // Text: cell height is y1 - y0
};

// Thousandths of an inch as a decimal without trailing zeros: 8500 gives "8.5".
std::string Inches(int32_t thousandths) {
  std::string text = std::to_string(thousandths / 1000);
  if (int32_t rest = thousandths % 1000; rest != 0) {
    // Adding 1000 keeps the leading zeros: 8050 leaves 50, "1050" becomes "050", and the result is
    // "8.05". As rest is not 0, a nonzero digit always stops the trimming.
    std::string digits = std::to_string(1000 + rest).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// Builds the list of elements in design inches, without regard to the scale or the paper's shape;
// paper and dpi only appear in the caption. Paint order is list order, so a later element covers
// an earlier one where they overlap.
std::vector<Element> Design(PaperSize paper, int dpiX, int dpiY) {
  std::vector<Element> d;
  const double left = Margin, right = DesignWidth - Margin, width = right - left;
  const auto text = [&](double x, double y, double height, std::string s) {
    // A character cell is 6 wide to 8 high, so the right edge follows from the length: the 18
    // characters of the title at 0.32 in take 0.32 * 0.75 * 18 = 4.32 in. Paint divides the width
    // by the same count to find the cells again.
    Element e{Fill::Text, x, y, x + height * 6.0 / 8.0 * static_cast<double>(s.size()), y + height};
    e.text = std::move(s);
    d.push_back(e);
  };
  d.push_back({Fill::Frame, 0.25, 0.25, DesignWidth - 0.25, DesignLength - 0.25});
  text(left, 0.55, 0.32, "QELPRINT TEST PAGE");
  text(left, 1.0, 0.14,
       std::to_string(dpiX) + " X " + std::to_string(dpiY) + " DPI, PAPER " +
           Inches(paper.width) + " X " + Inches(paper.length) + " IN");

  text(left, 1.35, 0.12, "GRAY RAMP, 16 STEPS");
  d.push_back({Fill::Ramp16, left, 1.55, right, 2.25});
  text(left, 2.45, 0.12, "GRAY RAMP, 256 STEPS");
  d.push_back({Fill::Ramp256, left, 2.65, right, 3.15});

  text(left, 3.4, 0.12, "LINES OF 1, 2 AND 4 DOTS");
  // Three blocks and two gaps of 0.2 in fill the width: (7.5 - 0.4) / 3 is about 2.37 in each.
  const double block = (width - 0.4) / 3.0;
  for (int i = 0; i < 3; ++i) {
    const double x = left + i * (block + 0.2);
    // 1 << i gives 1, 2 and 4 dots. The left half of a block takes horizontal lines and the right
    // half vertical ones, 0.1 in apart.
    const int dots = 1 << i;
    text(x, 3.6, 0.12, std::to_string(dots) + (dots == 1 ? " DOT" : " DOTS"));
    Element horizontal{Fill::Lines, x, 3.8, x + block / 2 - 0.05, 5.3};
    horizontal.dots = dots;
    d.push_back(horizontal);
    Element vertical{Fill::Lines, x + block / 2 + 0.05, 3.8, x + block, 5.3};
    vertical.dots = dots;
    vertical.vertical = true;
    d.push_back(vertical);
  }

  text(left, 5.6, 0.12, "RESOLUTION WEDGE, 16 TO 1 DOTS");
  d.push_back({Fill::Wedge, left, 5.8, left + width * 0.55, 7.8});
  // The wedge ends at 0.5 + 7.5 * 0.55 = 4.625 in and the boxes start at 5.0 in, so the two stay
  // clear of each other.
  const double boxLeft = left + width * 0.6;
  text(boxLeft, 5.6, 0.12, "BLACK AND WHITE");
  d.push_back({Fill::Solid, boxLeft, 5.8, boxLeft + 1.3, 7.8, 0, 0, 0});
  d.push_back({Fill::Frame, boxLeft + 1.5, 5.8, right, 7.8});

  text(left, 8.1, 0.12, "COLOURS TO GRAY: RED GREEN BLUE CYAN MAGENTA YELLOW");
  const std::array<std::array<uint8_t, 3>, 6> colours = {
      {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}}};
  // Six patches of 7.5 / 6 = 1.25 in, each drawn 1.15 in wide to leave white between neighbours.
  const double patch = width / 6.0;
  for (size_t i = 0; i < colours.size(); ++i) {
    const double x = left + static_cast<double>(i) * patch;
    d.push_back({Fill::Solid, x + 0.05, 8.3, x + patch - 0.05, 9.3, colours[i][0], colours[i][1],
                 colours[i][2]});
  }
  text(left, 9.7, 0.12, "THE MODULE CONVERTS, HALFTONES AND COMPRESSES THIS PAGE.");
  text(left, 9.95, 0.12, "DECODE IT WITH: QELPRINT INSPECT --PNG DIR FILE.PRN");
  return d;
}

// Keeps nothing but the paper size; each call to RenderRows rebuilds the design and computes its
// rows from their absolute positions, so slices may have any height and still join without a seam.
class TestPage : public PageSource {
 public:
  explicit TestPage(PaperSize paper) : paper_(paper) {}

  std::string Name() const override { return "qelprint test page"; }
  int PageCount() const override { return 1; }
  PaperSize PageSize(int) const override { return paper_; }

  void RenderRows(int, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    const std::vector<Element> design = Design(layout.paper, layout.dpiX, layout.dpiY);
    // Design inches to dots: one scale for both axes (in inches), the page centred.
    const double scale = std::min(layout.paper.width / 1000.0 / DesignWidth,
                                  layout.paper.length / 1000.0 / DesignLength);
    const double offsetX = (layout.paper.width / 1000.0 - DesignWidth * scale) / 2;
    const double offsetY = (layout.paper.length / 1000.0 - DesignLength * scale) / 2;
    const auto dotX = [&](double x) {
      // The clamp keeps Paint's writes inside the row. dotY needs none, because rows outside the
      // slice are simply not asked for.
      return std::clamp(static_cast<int32_t>((offsetX + x * scale) * layout.dpiX), 0, layout.width);
    };
    const auto dotY = [&](double y) {
      return static_cast<int32_t>((offsetY + y * scale) * layout.dpiY);
    };
    for (int32_t r = 0; r < rows; ++r) {
      uint8_t *row = pixels + size_t(r) * stride;
      // Four bytes a pixel, all 0xff: white paper. Set does not touch the fourth byte, so it stays
      // 0xff under drawn dots too.
      std::memset(row, 0xff, size_t(layout.width) * 4);
      const int32_t y = firstRow + r;
      for (const Element &e : design) {
        const int32_t top = dotY(e.y0), bottom = dotY(e.y1);
        // The bottom row is excluded, as x1 is in Paint, so elements that share an edge do not
        // overlap.
        if (y < top || y >= bottom) continue;
        const int32_t x0 = dotX(e.x0), x1 = dotX(e.x1);
        Paint(e, row, x0, x1, y - top, bottom - top, layout);
      }
    }
  }

 private:
  // Bytes go in the order blue, green, red. The caller must keep x within the row, as there is no
  // check here.
  static void Set(uint8_t *row, int32_t x, uint8_t red, uint8_t green, uint8_t blue) {
    row[size_t(x) * 4] = blue;
    row[size_t(x) * 4 + 1] = green;
    row[size_t(x) * 4 + 2] = red;
  }
  static void Gray(uint8_t *row, int32_t x, uint8_t level) { Set(row, x, level, level, level); }

  // Draws one row of one element. x0 and x1 are dots on the page, while y counts from the
  // element's top and height is its full height, so a pattern does not depend on where a slice
  // begins.
  static void Paint(const Element &e, uint8_t *row, int32_t x0, int32_t x1, int32_t y,
                    int32_t height, const RasterLayout &layout) {
    const int32_t width = std::max(1, x1 - x0);
    switch (e.fill) {
      case Fill::Solid:
        for (int32_t x = x0; x < x1; ++x) Set(row, x, e.red, e.green, e.blue);
        break;
      case Fill::Ramp16:
      case Fill::Ramp256: {
        const int steps = e.fill == Fill::Ramp16 ? 16 : 256;
        for (int32_t x = x0; x < x1; ++x) {
          // step runs from 0 to steps - 1, since x - x0 stays below width. With 16 steps over 4500
          // dots, dot 281 is still step 0 (white) and dot 282 is step 1, level 255 - 17 = 238; the
          // last step is 0, black.
          const int step = (x - x0) * steps / width;
          Gray(row, x, static_cast<uint8_t>(255 - step * 255 / (steps - 1)));
        }
        break;
      }
      case Fill::Lines:
        // Line and gap both e.dots wide: the finest pattern the printer must resolve.
        for (int32_t x = x0; x < x1; ++x) {
          // Vertical lines count across the row, horizontal ones down the rows. At 2 dots,
          // positions 0 and 1 are black, 2 and 3 are left white, and 4 is black again.
          const int32_t along = e.vertical ? x - x0 : y;
          if ((along / e.dots) % 2 == 0) Gray(row, x, 0);
        }
        break;
      case Fill::Wedge: {
        // Stripes whose period shrinks from 32 dots at the top to 2 at the bottom.
        const int32_t period = 32 - 30 * y / std::max(1, height);
        // Rounded down to even so that stripe and gap are equally wide. At row 600 of 1200 the
        // period is 32 - 15 = 17, taken as 16: 8 dots black, 8 white. The last row gives 3, taken
        // as 2, which is single dots.
        const int32_t even = std::max(2, period & ~1);
        for (int32_t x = x0; x < x1; ++x) {
          if ((x - x0) % even < even / 2) Gray(row, x, 0);
        }
        break;
      }
      case Fill::Frame: {
        // A hundredth of an inch on each axis, 6 dots at 600 dpi, but at least 2. Each axis uses
        // its own dpi, so the sides look equally thick when the two differ.
        const int32_t line = std::max(2, layout.dpiY / 100);
        const int32_t lineX = std::max(2, layout.dpiX / 100);
        const bool edge = y < line || y >= height - line;
        for (int32_t x = x0; x < x1; ++x) {
          if (edge || x < x0 + lineX || x >= x1 - lineX) Gray(row, x, 0);
        }
        break;
      }
      case Fill::Text: {
        // Glyph cells of 6 x 8 font dots; cell height is the element's height.
        const int32_t fontRow = y * 8 / std::max(1, height);
        // Font row 7 is the blank space under the glyph; the check also keeps the index within the
        // seven rows.
        if (fontRow >= 7) break;
        const double cellWidth = double(width) / static_cast<double>(e.text.size());
        for (int32_t x = x0; x < x1; ++x) {
          // Worked out in floating point, as a cell need not be a whole number of dots; the test
          // after it stops rounding at the right edge from reading past the text.
          const auto cell = static_cast<size_t>((x - x0) / cellWidth);
          if (cell >= e.text.size()) break;
          const Glyph *glyph = FindGlyph(e.text[cell]);
          if (glyph == nullptr) continue;
          const auto column =
              static_cast<int>((x - x0 - static_cast<double>(cell) * cellWidth) * 6 / cellWidth);
          // Column 5 is the gap between letters. With cells 54 dots wide, dot 74 falls in cell 1,
          // 20 dots in, so column 20 * 6 / 54 = 2, tested with 0x10 >> 2 = 0x04, the middle of the
          // five.
          if (column < 5 && (glyph->rows[fontRow] & (0x10 >> column))) Gray(row, x, 0);
        }
        break;
      }
    }
  }

  PaperSize paper_;
};

}  // namespace

std::unique_ptr<PageSource> MakeTestPage(PaperSize paper) {
  return std::make_unique<TestPage>(paper);
}

}  // namespace qelinputs
