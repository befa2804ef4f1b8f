// The page header: its lines from the paper, media and resolution tables, the encoders it makes
// for wider pages, the manual-duplex flip, and the header held back under suppression.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "stream/stream.h"

namespace qeltest {
namespace {

// Init has run before the body of each test on this fixture. A test takes Mark(), starts a page
// and cuts the new lines out with HeaderSince().
class PageHeaderTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    ASSERT_EQ(Init(), STATUS_OK);
  }
  // The lines the page header wrote since the document began.
  std::string HeaderSince(size_t mark) {
    OutputFlush(ctx);
    return host().stream.substr(mark);
  }
  // Flushing first matters: lines still staged would otherwise reach the stream after the mark and
  // be taken for part of the header.
  size_t Mark() {
    OutputFlush(ctx);
    return host().stream.size();
  }
  // The value of one line of the last header, as "KEY=value".
  std::string Line(const std::string &text, const std::string &key) {
    // The search runs from the end, so the last header counts. The "=" keeps PAPER from matching
    // PAPERWIDTH.
    size_t at = text.rfind("@PJL SET " + key + "=");
    if (at == std::string::npos) return "<none>";
    size_t end = text.find("\r\n", at);
    return text.substr(at + 9, end - at - 9);
  }
};

TEST_F(PageHeaderTest, LetterAt600) {
  ASSERT_EQ(StartDoc(), STATUS_OK);
  size_t mark = Mark();
  EXPECT_EQ(StartPage(600, 600, 8500, 11000, 257, "Plain", 1), STATUS_OK);
  EXPECT_EQ(HeaderSince(mark), LetterHeader600());
  ASSERT_EQ(host().encoders.size(), 1u);
  // 8500 thousandths of an inch at 600 dpi are 8500 * 600 / 1000 = 5100 dots.
  EXPECT_EQ(host().encoders[0]->width, 5100);
  EXPECT_EQ(EndPage(), STATUS_OK);
}

struct PaperCase {
  const char *name;
  int32_t dpiX, dpiY, width, length;
  std::string paper, paperWidth, paperLength, resolution;
};

void PrintTo(const PaperCase &c, std::ostream *os) { *os << c.name; }

class PaperTableTest : public PageHeaderTest, public ::testing::WithParamInterface<PaperCase> {};

TEST_P(PaperTableTest, NamesAndSizesThePaper) {
  const PaperCase &c = GetParam();
  ASSERT_EQ(StartDoc(), STATUS_OK);
  size_t mark = Mark();
  ASSERT_EQ(StartPage(c.dpiX, c.dpiY, c.width, c.length), STATUS_OK);
  std::string header = HeaderSince(mark);
  EXPECT_EQ(Line(header, "PAPER"), "PAPER=" + c.paper);
  EXPECT_EQ(Line(header, "PAPERWIDTH"), "PAPERWIDTH=" + c.paperWidth);
  EXPECT_EQ(Line(header, "PAPERLENGTH"), "PAPERLENGTH=" + c.paperLength);
  EXPECT_EQ(Line(header, "RESOLUTION"), "RESOLUTION=" + c.resolution);
  EXPECT_EQ(EndPage(), STATUS_OK);
}

// An edge may differ from its table row by 99 but not by 100: 8599 is still LETTER, 8600 is
// CUSTOM. The sizes written are rounded to the nearest dot, as 8268 * 1200 / 1000 = 9921.6 gives
// 9922, and keep the host's order of edges even for landscape. RESOLUTION depends on the x value:
// 1200 is written as it is, while 600 and 2400 both give 600, although the width is still computed
// with 2400 (20400 dots).
INSTANTIATE_TEST_SUITE_P(
    Cases, PaperTableTest,
    ::testing::Values(
        PaperCase{"LetterPortrait", 600, 600, 8500, 11000, "LETTER", "5100", "6600", "600"},
        PaperCase{"LetterLandscapeKeepsHostOrder", 600, 600, 11000, 8500, "LETTER", "6600", "5100", "600"},
        PaperCase{"A4At1200x600", 1200, 600, 8268, 11693, "A4", "9922", "7016", "1200"},
        PaperCase{"Resolution2400Says600", 2400, 600, 8500, 11000, "LETTER", "20400", "6600", "600"},
        PaperCase{"YResolutionPlaysNoPart", 600, 1200, 8500, 11000, "LETTER", "5100", "13200", "600"},
        PaperCase{"JustInsideTolerance", 600, 600, 8599, 11099, "LETTER", "5159", "6659", "600"},
        PaperCase{"ExactlyTheToleranceIsCustom", 600, 600, 8600, 11000, "CUSTOM", "5160", "6600", "600"},
        PaperCase{"JustInsideFromBelow", 600, 600, 8401, 11000, "LETTER", "5041", "6600", "600"},
        PaperCase{"FirstOfTwoRowsWins16K", 600, 600, 7720, 10690, "16K", "4632", "6414", "600"},
        PaperCase{"FirstOfTwoRowsWinsJISB5", 600, 600, 7200, 10180, "JISB5", "4320", "6108", "600"},
        PaperCase{"NameWithABlank", 600, 600, 5039, 7165, "JIS B6", "3023", "4299", "600"},
        PaperCase{"Executive", 600, 600, 7248, 10500, "EXECUTIVE", "4349", "6300", "600"},
        PaperCase{"Unknown", 600, 600, 3000, 3000, "CUSTOM", "1800", "1800", "600"}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST_F(PageHeaderTest, CustomPaperFlagOfExactlyOneForcesCustom) {
  // The flag is compared with 1 and not taken as true or false, so 2 leaves the name to the paper
  // table.
  for (int32_t flag : {1, 2}) {
    ctx->config.iscustompaper = flag;
    ASSERT_EQ(StartDoc(), STATUS_OK);
    size_t mark = Mark();
    ASSERT_EQ(StartPage(), STATUS_OK);
    EXPECT_EQ(Line(HeaderSince(mark), "PAPER"), flag == 1 ? "PAPER=CUSTOM" : "PAPER=LETTER");
    ASSERT_EQ(EndPage(), STATUS_OK);
    ASSERT_EQ(EndDoc(), STATUS_OK);
  }
}

struct MediaCase {
  int16_t source;
  const char *media;
  std::string sourceValue, typeValue;
};

TEST_F(PageHeaderTest, MediaSourceAndTypeTables) {
  const MediaCase cases[] = {
      {257, "Plain", "TRAY1", "PAPER"},         {258, "pLaIn", "TRAY2", "PAPER"},
      {259, "Transparency", "TRAY3", "TRANSPARENCY"}, {260, "Thick", "TRAY4", "CARDSTOCK"},
      {261, "ENVELOPE", "TRAY5", "ENVELOPE"},   {263, "Thick1", "AUTO", "THICK1"},
      {1, "Thick2", "AUTO", "THICK2"},          {2, "thin", "AUTO", "THIN"},
      {4, "PlainAndRecycle", "MANUALFEED", "PLAINRECYCLE"},
      {1025, "Recycle", "AUTO", "RECYCLE"},
      // Values no table lists: the sheet is fed and printed as ordinary paper.
      {262, "Glossy", "AUTO", "PAPER"},         {-255, nullptr, "AUTO", "PAPER"},
      {0, "Plain ", "AUTO", "PAPER"},           {257, "", "TRAY1", "PAPER"},
  };
  ASSERT_EQ(StartDoc(), STATUS_OK);
  for (const MediaCase &c : cases) {
    size_t mark = Mark();
    ASSERT_EQ(StartPage(600, 600, 8500, 11000, c.source, c.media), STATUS_OK);
    std::string header = HeaderSince(mark);
    EXPECT_EQ(Line(header, "MEDIASOURCE"), "MEDIASOURCE=" + c.sourceValue) << c.source;
    EXPECT_EQ(Line(header, "MEDIATYPE"), "MEDIATYPE=" + c.typeValue) << (c.media ? c.media : "null");
    // Some C libraries print a null %s argument as "(null)", so the fallback must be chosen before
    // the line is formatted.
    EXPECT_EQ(header.find("(null)"), std::string::npos);
    ASSERT_EQ(EndPage(), STATUS_OK);
  }
}

TEST_F(PageHeaderTest, CopiesAreWrittenAsSignedDecimal) {
  ASSERT_EQ(StartDoc(), STATUS_OK);
  size_t mark = Mark();
  // A negative count shows the conversion: read as unsigned, it would come out as a large positive
  // number.
  ASSERT_EQ(StartPage(600, 600, 8500, 11000, 257, "Plain", -1), STATUS_OK);
  EXPECT_EQ(HeaderSince(mark), LetterHeader600(-1));
}

TEST_F(PageHeaderTest, EncodersAreMadeAnewOnlyForAWiderPage) {
  ASSERT_EQ(StartDoc(), STATUS_OK);
  struct Step {
    int32_t dpiX, width, length;
    std::vector<std::string> calls;
  };
  // The width is compared with that of the page before, not with the widest so far: after the 5846
  // pages, a page of 8500 makes the encoder anew, although the existing one was already made for
  // 5100 dots. Paper widths are compared, not dots, so 5846 at 1200 dpi counts as narrower than
  // 8500 at 600.
  const Step steps[] = {
      {600, 8500, 11000, {"HostEncoderCreate(5100)"}},
      {600, 5846, 8268, {}},  // A5 is narrower
      {1200, 5846, 8268, {}},  // the resolution is not compared
      {600, 8500, 11000, {"HostEncoderDestroy", "HostEncoderCreate(5100)"}},
      {600, 11000, 8500, {"HostEncoderDestroy", "HostEncoderCreate(6600)"}},  // landscape
      {1200, 8268, 11693, {}},
  };
  for (const Step &s : steps) {
    host().calls.clear();
    ASSERT_EQ(StartPage(s.dpiX, 600, s.width, s.length), STATUS_OK);
    std::vector<std::string> encoderCalls;
    for (const std::string &call : host().calls) {
      if (call.rfind("HostEncoder", 0) == 0) encoderCalls.push_back(call);
    }
    EXPECT_EQ(encoderCalls, s.calls) << s.width;
    ASSERT_EQ(EndPage(), STATUS_OK);
  }
  // A new document starts from zero: its first page is wider than any before.
  ASSERT_EQ(EndDoc(), STATUS_OK);
  ASSERT_EQ(StartDoc(), STATUS_OK);
  host().calls.clear();
  ASSERT_EQ(StartPage(1200, 600, 8268, 11693), STATUS_OK);
  // The old encoder outlives EndDoc and is replaced at the first page of the next document.
  EXPECT_EQ(host().calls[0], "HostEncoderDestroy");
  // 8268 * 1200 / 1000 = 9921.6 becomes 9921 for the encoder, while the PAPERWIDTH line rounds the
  // same value to 9922.
  EXPECT_EQ(host().calls[1], "HostEncoderCreate(9921)") << "truncated, not rounded";
  EXPECT_EQ(host().LiveEncoders(), 1);
}

TEST_F(PageHeaderTest, AColourJobMakesFourEncodersEachOnItsOwnChain) {
  ASSERT_EQ(StartDoc(1), STATUS_OK);
  ASSERT_EQ(StartPage(), STATUS_OK);
  ASSERT_EQ(host().encoders.size(), 4u);
  for (uint32_t plane = 0; plane < MaxPlanes; ++plane) {
    EncoderRecord *e = host().Encoder(ctx->images.encoders[plane]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 5100);
    EXPECT_EQ(e->zero, 0);
    EXPECT_EQ(e->callback, &EncoderOutputCallback);
    // The encoder keeps the address of its plane's chain inside the context, so the chains must
    // not move while the encoders live.
    EXPECT_EQ(e->callbackArg, &ctx->images.planeChains[plane]);
  }
}

TEST_F(PageHeaderTest, AnEncoderThatCannotBeMadeStopsTheRestAndFailsThePage) {
  host().failEncoderCreateAt = 2;
  ASSERT_EQ(StartDoc(1), STATUS_OK);
  size_t mark = Mark();
  EXPECT_EQ(StartPage(), STATUS_JOB_ERROR);
  EXPECT_EQ(ctx->output.writeError, 1u);
  EXPECT_EQ(host().encoderCreates, 2) << "planes 3 and 4 are not tried";
  EXPECT_NE(ctx->images.encoders[0], nullptr);
  EXPECT_EQ(ctx->images.encoders[1], nullptr);
  EXPECT_EQ(HeaderSince(mark), LetterHeader600()) << "the header is still written";
  EXPECT_EQ(EndPage(), STATUS_OK);
  // Sticky: a wider page later neither destroys nor creates encoders.
  host().calls.clear();
  // 11000 is wider than 8500 and would replace the encoders in a good job. With writeError set
  // they stay as they are.
  EXPECT_EQ(StartPage(600, 600, 11000, 8500), STATUS_JOB_ERROR);
  for (const std::string &call : host().calls) EXPECT_EQ(call.rfind("HostEncoder", 0), std::string::npos);
}

TEST_F(PageHeaderTest, AFlipMarksOnlyTheNextHeader) {
  ASSERT_EQ(StartDoc(), STATUS_OK);
  // The event sets bFlipPending. The next StartPage writes the line and clears the flag, so the
  // page after it gets a plain header.
  ASSERT_EQ(NotifyEvent(1), STATUS_OK);
  size_t mark = Mark();
  ASSERT_EQ(StartPage(), STATUS_OK);
  EXPECT_EQ(HeaderSince(mark), "@PJL SET MANUALDUPLEX=FLIPSIDE\r\n" + LetterHeader600());
  EXPECT_EQ(ctx->page.bFlipPending, 0);
  ASSERT_EQ(EndPage(), STATUS_OK);
  mark = Mark();
  ASSERT_EQ(StartPage(), STATUS_OK);
  EXPECT_EQ(HeaderSince(mark), LetterHeader600());
}

TEST_F(PageHeaderTest, APageLeftOpenIsEndedByTheNextHeader) {
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ASSERT_EQ(StartPage(), STATUS_OK);
  ASSERT_EQ(NotifyEvent(1), STATUS_OK);
  size_t mark = Mark();
  ASSERT_EQ(StartPage(), STATUS_OK);
  // The end line must come first, since it closes the old page, while the flip belongs to the new
  // one.
  EXPECT_EQ(HeaderSince(mark), "@PJL SET PAGESTATUS=END\r\n@PJL SET MANUALDUPLEX=FLIPSIDE\r\n" +
                                   LetterHeader600());
  EXPECT_EQ(ctx->page.bPageOpen, 1);
}

TEST_F(PageHeaderTest, HeaderStartsTheRowPhaseAgainButNotTheDotCount) {
  ASSERT_EQ(StartDoc(), STATUS_OK);
  // Both values differ from zero, so that a reset of either one shows.
  ctx->page.intake.rowPhase = 17;
  ctx->page.intake.dotCount = 5;
  ASSERT_EQ(StartPage(), STATUS_OK);
  EXPECT_EQ(ctx->page.intake.rowPhase, 0);
  EXPECT_EQ(ctx->page.intake.dotCount, 5);
  EXPECT_EQ(ctx->page.pageDpi.cx, 600);
  EXPECT_EQ(ctx->page.paperSize.cy, 11000);
}

TEST_F(PageHeaderTest, SuppressionHoldsEveryLineOfTheHeader) {
  ctx->config.bIgnoreBlankPage = 1;
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ASSERT_EQ(StartPage(), STATUS_OK);
  ASSERT_EQ(NotifyEvent(1), STATUS_OK);
  size_t mark = Mark();
  ASSERT_EQ(StartPage(), STATUS_OK);
  EXPECT_EQ(HeaderSince(mark), "");
  std::string held = "@PJL SET PAGESTATUS=END\r\n@PJL SET MANUALDUPLEX=FLIPSIDE\r\n" + LetterHeader600();
  // Just one letter header is held: the second StartPage wrote over the text of the first. The
  // stored length leaves out the terminating zero.
  EXPECT_EQ(std::string(ctx->page.PageHeaderText), held);
  EXPECT_EQ(ctx->page.pageHeaderLen, static_cast<int32_t>(held.size()));
}

TEST_F(PageHeaderTest, StartPageWithoutItsHeaderBufferChangesNothing) {
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ASSERT_EQ(NotifyEvent(1), STATUS_OK);
  size_t mark = Mark();
  QelFailAllocationAt(1);
  // The buffer is obtained before any of the state below changes: the flip stays pending, no page
  // is open and writeError stays 0, so the return value alone tells of the failure.
  EXPECT_EQ(StartPage(), STATUS_JOB_ERROR);
  EXPECT_EQ(HeaderSince(mark), "");
  EXPECT_EQ(ctx->page.PageHeaderText, nullptr);
  EXPECT_EQ(ctx->page.bPageOpen, 0);
  EXPECT_EQ(ctx->page.bFlipPending, 1);
  EXPECT_EQ(ctx->output.writeError, 0u);
  EXPECT_TRUE(host().encoders.empty());
}

TEST_F(PageHeaderTest, ASecondStartPageReusesTheHeldHeaderBuffer) {
  ctx->config.bIgnoreBlankPage = 1;
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ASSERT_EQ(StartPage(), STATUS_OK);
  char *held = ctx->page.PageHeaderText;
  int64_t live = QelLiveAllocations();
  ASSERT_EQ(StartPage(), STATUS_OK);
  // The same pointer and an unchanged allocation count show that the buffer was written again from
  // its start, with no second one made and the first not lost.
  EXPECT_EQ(ctx->page.PageHeaderText, held);
  EXPECT_EQ(QelLiveAllocations(), live);
  EXPECT_EQ(std::string(held), "@PJL SET PAGESTATUS=END\r\n" + LetterHeader600());
}

TEST(PaperLookup, SortsTheEdgesAndMatchesWithinTolerance) {
  const int32_t a4Landscape[2] = {11693, 8268};
  EXPECT_STREQ(LookupPaperName(a4Landscape), "A4");
  // These extremes test the arithmetic: INT32_MIN minus a positive table edge does not fit in
  // int32_t, and signed overflow is undefined behaviour. A null pointer means that no row matched.
  const int32_t huge[2] = {INT32_MAX, INT32_MIN};
  EXPECT_EQ(LookupPaperName(huge), nullptr);
}

}  // namespace
}  // namespace qeltest
