// Every page size of the PPD, as the print server's renderer sets it (the whole points of the
// PageSize code), is a paper of the printer's paper table once mapped to thousandths of an inch,
// or one of the host library's catalogue, which the module prints as CUSTOM with its size; its
// imageable area leaves the printable margin of the host library's placement.
#include "page_placement.h"
#include "paper_catalogue.h"
#include "raster_spool.h"
#include "qelrender/qelrender.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

using qelraster::PointsToThousandths;


TEST(PpdPageSizes, AreThePrinterPapers) {
  const std::map<std::string, std::string, std::less<>> expected = {
      {"Letter", "LETTER"},         {"A4", "A4"},           {"A5", "A5"},
      {"A6", "A6"},                 {"B5", "JISB5"},        {"B6", "JIS B6"},
      {"Statement", "INVOICE"},     {"195x270mm", "16K"},   {"197x273mm", "16K_197x273"},
      {"184x260mm", "16K_184x260"}, {"Executive", "EXECUTIVE"},
  };
  ppd_file_t *ppd = ppdOpenFile(QEL_PPD_PATH);
  ASSERT_NE(ppd, nullptr);
  std::map<std::string, std::string, std::less<>> expectedWithCatalogue = expected;
  for (const qelbase::CataloguePaper &paper : qelbase::ExtraPapers) {
    expectedWithCatalogue[std::string(paper.ppdName)] = "(none)";
  }
  std::map<std::string, std::string, std::less<>> named;
  for (int i = 0; i < ppd->num_sizes; ++i) {
    const ppd_size_t &size = ppd->sizes[i];
    if (size.name == std::string("Custom")) continue;  // the custom size's limits
    const int32_t paper[2] = {PointsToThousandths(std::round(size.width)),
                              PointsToThousandths(std::round(size.length))};
    const QelPaper *match = QelMatchPaper(paper[0], paper[1]);
    named[size.name] = match != nullptr ? match->pjlName : "(none)";
    // The imageable area leaves the printable margin that qelprint's placement leaves.
    EXPECT_FLOAT_EQ(size.left, qelbase::PrintableMarginPoints) << size.name;
    EXPECT_FLOAT_EQ(size.bottom, qelbase::PrintableMarginPoints) << size.name;
    EXPECT_FLOAT_EQ(size.width - size.right, qelbase::PrintableMarginPoints) << size.name;
    EXPECT_FLOAT_EQ(size.length - size.top, qelbase::PrintableMarginPoints) << size.name;
    // A catalogue paper's size (its PaperDimension, which the renderer passes on precisely) is
    // the catalogue's.
    for (const qelbase::CataloguePaper &extra : qelbase::ExtraPapers) {
      if (extra.ppdName != size.name) continue;
      EXPECT_EQ(PointsToThousandths(size.width), extra.width) << size.name;
      EXPECT_EQ(PointsToThousandths(size.length), extra.length) << size.name;
    }
  }
  // The custom size's limits are what the printer feeds.
  EXPECT_EQ(PointsToThousandths(ppd->custom_min[0]), qelbase::MinPaperWidth);
  EXPECT_EQ(PointsToThousandths(ppd->custom_min[1]), qelbase::MinPaperLength);
  EXPECT_EQ(PointsToThousandths(ppd->custom_max[0]), qelbase::MaxPaperWidth);
  EXPECT_EQ(PointsToThousandths(ppd->custom_max[1]), qelbase::MaxPaperLength);
  ppdClose(ppd);
  EXPECT_EQ(named, expectedWithCatalogue);
}

}  // namespace
