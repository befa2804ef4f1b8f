#include "page_placement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "paper_catalogue.h"
#include "qelrender/qelrender.h"

namespace qelbase {
namespace {

constexpr double MarginThousandths = PrintableMarginPoints * 1000 / 72;
constexpr PaperSize Letter{8500, 11000}, A4{8268, 11693};

bool TurnedBy(PlacementPolicy policy, bool pageLandscape, bool sheetLandscape) {
  switch (policy.orientation) {
    case Orientation::Portrait:
      return false;
    case Orientation::Landscape:
      return true;
    case Orientation::Auto:
      break;
  }
  return pageLandscape != sheetLandscape;
}

// Whether a page of width x length is held by the sheet, up to the module's paper tolerance.
bool Holds(PaperSize sheet, double width, double length) {
  return width < sheet.width + QelPaperTolerance && length < sheet.length + QelPaperTolerance;
}

// The scale of an upright page of width x length on the sheet.
double ScaleOn(PaperSize sheet, double width, double length, PageSizing sizing, Fit fit) {
  const double inside = std::min((sheet.width - 2 * MarginThousandths) / width,
                                 (sheet.length - 2 * MarginThousandths) / length);
  if (fit == Fit::Fill) return std::max(sheet.width / width, sheet.length / length);
  if (sizing == PageSizing::Shape) return inside;
  if (fit == Fit::None || Holds(sheet, width, length)) return 1;
  return inside;
}

// The named sheets the printer feeds, portrait.
std::vector<PaperSize> NamedSheets() {
  std::vector<PaperSize> sheets;
  for (const QelPaper &paper : PaperTable) sheets.push_back({paper.shortEdge, paper.longEdge});
  for (const CataloguePaper &paper : ExtraPapers) sheets.push_back({paper.width, paper.length});
  return sheets;
}

}  // namespace

PaperSize ChooseSheet(PaperSize page, PageSizing sizing, const std::optional<PaperSize> &asked,
                      PlacementPolicy policy, const std::optional<PaperSize> &fallback) {
  if (asked) return *asked;
  if (sizing == PageSizing::Sheet) return page;
  if (sizing == PageSizing::Shape) return fallback.value_or(DefaultImagePaper);
  // The sheets are portrait.
  if (TurnedBy(policy, page.width > page.length, false)) std::swap(page.width, page.length);
  const std::vector<PaperSize> sheets = NamedSheets();
  for (const PaperSize &sheet : sheets) {
    if (std::abs(sheet.width - page.width) < QelPaperTolerance &&
        std::abs(sheet.length - page.length) < QelPaperTolerance) {
      // The page's own size, which the module names as the sheet, unless the printer cannot
      // feed it (a page a little wider than Letter or longer than Legal).
      const bool feeds = page.width >= MinPaperWidth && page.width <= MaxPaperWidth &&
                         page.length >= MinPaperLength && page.length <= MaxPaperLength;
      return feeds ? page : sheet;
    }
  }
  if (page.width < MinPaperWidth || page.length < MinPaperLength) {
    const PaperSize *smallest = nullptr;
    for (const PaperSize &sheet : sheets) {
      if (sheet.width >= page.width && sheet.length >= page.length &&
          (smallest == nullptr || int64_t{sheet.width} * sheet.length <
                                      int64_t{smallest->width} * smallest->length)) {
        smallest = &sheet;
      }
    }
    if (smallest != nullptr) return *smallest;
  }
  if (fallback) return *fallback;
  // Compared as fitted whatever the fit, so that Fill too takes the sheet nearer the page's shape.
  const double onLetter = ScaleOn(Letter, page.width, page.length, sizing, Fit::Auto);
  const double onA4 = ScaleOn(A4, page.width, page.length, sizing, Fit::Auto);
  return onA4 > onLetter ? A4 : Letter;
}

PagePlacement PlacePage(double width, double length, PageSizing sizing,
                        const RasterLayout &layout) {
  PagePlacement place;
  const PaperSize sheet = layout.paper;
  place.turned = TurnedBy(layout.placement, width > length, sheet.width > sheet.length);
  const double across = place.turned ? length : width, down = place.turned ? width : length;
  place.scale = ScaleOn(sheet, across, down, sizing, layout.placement.fit);
  // A box of at most 2^29 dots a side, so that its edges stay within 32 bits wherever it is
  // centred: only an image thousands of times longer than wide, made to fill, comes near.
  const auto dots = [](double extent) {
    return static_cast<int32_t>(std::lround(std::min(extent, double{1 << 29})));
  };
  place.width = dots(across * place.scale * layout.dpiX / 1000);
  place.height = dots(down * place.scale * layout.dpiY / 1000);
  place.left = (layout.width - place.width) / 2;
  place.top = (layout.height - place.height) / 2;
  return place;
}

}  // namespace qelbase
