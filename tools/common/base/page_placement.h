// Where a page goes on paper: the sheet a page prints on when the job asks for none, whether it is
// turned, how far it is scaled and where it lies. Every host prints through these two, so that
// qelprint and the printer application lay a PDF page or an image out alike; a print server's
// raster comes laid out on its sheet and is printed as it is (PageSizing::Sheet).
#pragma once

#include <cstdint>
#include <optional>

#include "page_source.h"

namespace qelbase {

// What the printer cannot reach on every edge: 12 points (1/6 in), as its PPD and the printer
// application declare.
inline constexpr double PrintableMarginPoints = 12;

// The paper an image is printed on when none is asked for: Letter.
inline constexpr PaperSize DefaultImagePaper{8500, 11000};

// The sheet for a page of `page` size. `asked`, the job's paper, when given. Otherwise a Sheet
// page prints on its own size and a Shape page on `fallback`, else DefaultImagePaper; an Own page, turned as the policy says (Auto: a landscape page is turned
// onto the portrait sheets the printer feeds):
//  - a page of the size of a sheet the printer names (the module's paper table or the host's
//    catalogue, within the module's tolerance): its own size, which the module names (the
//    sheet's, when the printer cannot feed the page's own);
//  - a page below the smallest sheet the printer feeds: the smallest of those named sheets
//    that holds it;
//  - any other page: `fallback` when there is one (the system's paper), else Letter or A4,
//    whichever shows it larger when fitted (Letter when both show it at its own size).
PaperSize ChooseSheet(PaperSize page, PageSizing sizing, const std::optional<PaperSize> &asked,
                      PlacementPolicy policy, const std::optional<PaperSize> &fallback = {});

// A page laid on a raster.
struct PagePlacement {
  // A quarter turn counterclockwise, as lp turns a page for landscape: the page's top edge lies
  // along the sheet's left edge, its left edge along the sheet's bottom.
  bool turned = false;
  // Thousandths of an inch on the sheet per unit of the page's size: for an Own page, whose size
  // is in thousandths of an inch, 1 prints it at its own size.
  double scale = 1;
  // The page's box on the raster in dots, after the turn, centred; it may reach past the
  // raster's edges (a page a little larger than its sheet, Fit::Fill), which cut it.
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// Lays a page of width x length (thousandths of an inch; any unit for a Shape page) on the
// layout's sheet by its policy: turned when the policy says (Auto: when the page's long edge
// lies across the sheet's), then for an Own page at its own size if it fits the sheet (within
// the module's paper tolerance), else scaled down to the printable area (Fit::Auto); at its own
// size (None); or scaled to cover the sheet (Fill). A Shape page is scaled to the printable
// area, larger or smaller, under Auto and None, and covers the sheet under Fill.
PagePlacement PlacePage(double width, double length, PageSizing sizing,
                        const RasterLayout &layout);

}  // namespace qelbase
