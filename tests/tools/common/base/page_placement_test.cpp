// Where a page goes on paper: the sheet chosen for it and its place there, for the cases that
// decide between the rules (the end-to-end tests check the marks of real pages).
#include "page_placement.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using qelbase::ChooseSheet;
using qelbase::Fit;
using qelbase::Orientation;
using qelbase::PageSizing;
using qelbase::PaperSize;
using qelbase::PlacementPolicy;

TEST(PagePlacement, EachPageGetsTheSheetItFitsBest) {
  struct Case {
    const char *name;
    PaperSize page;
    PageSizing sizing;
    PlacementPolicy policy;
    std::optional<PaperSize> asked;
    PaperSize sheet;
  };
  const PaperSize letter{8500, 11000}, a4{8268, 11693};
  const Case cases[] = {
      {"A4 from points keeps its own size", {8264, 11694}, PageSizing::Own, {}, {}, {8264, 11694}},
      {"landscape A5 turned onto A5", {8268, 5827}, PageSizing::Own, {}, {}, {5827, 8268}},
      {"Legal", {8500, 14000}, PageSizing::Own, {}, {}, {8500, 14000}},
      {"a little wider than Letter: Letter itself", {8599, 11050}, PageSizing::Own, {}, {}, letter},
      {"Tabloid shows larger on A4", {11000, 17000}, PageSizing::Own, {}, {}, a4},
      {"a 6 x 9 in book page fits both: Letter", {6000, 9000}, PageSizing::Own, {}, {}, letter},
      {"a 16:9 slide, turned, shows larger on A4", {13333, 7500}, PageSizing::Own, {}, {}, a4},
      {"a label below the smallest sheet: A6", {1125, 1333}, PageSizing::Own, {}, {},
       {4134, 5827}},
      {"narrow and long: the smallest sheet that holds it", {2000, 9000}, PageSizing::Own, {}, {},
       {4125, 9500}},
      {"landscape Letter kept portrait", {11000, 8500}, PageSizing::Own,
       {Orientation::Portrait, Fit::Auto}, {}, letter},
      {"an image: Letter", {4000, 3000}, PageSizing::Shape, {}, {}, letter},
      {"a laid-out page: its own size", {11000, 8500}, PageSizing::Sheet, {}, {}, {11000, 8500}},
      {"the job's paper", {8500, 11000}, PageSizing::Own, {}, PaperSize{3000, 5000},
       {3000, 5000}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ChooseSheet(c.page, c.sizing, c.asked, c.policy), c.sheet) << c.name;
  }
}

TEST(PagePlacement, BoxesStayWithin32BitsWhateverTheShape) {
  // An image of one pixel by 85 million, made to fill Letter at 1200 x 600 dpi.
  qelbase::RasterLayout layout;
  layout.paper = {8500, 11000};
  layout.dpiX = 1200;
  layout.width = 10200;
  layout.height = 6600;
  layout.placement.fit = Fit::Fill;
  const qelbase::PagePlacement place = qelbase::PlacePage(1, 85'000'000, PageSizing::Shape, layout);
  EXPECT_FALSE(place.turned);
  EXPECT_EQ(place.width, 10200);
  EXPECT_EQ(place.height, 1 << 29);
  EXPECT_LT(int64_t{place.top} + place.height, int64_t{1} << 31);
}

}  // namespace
