// Job framing: the job-level lines of the stream, the per-document copies of the job features,
// the end handlers' release of host objects, and the -6 results of a failed job.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "stream/stream.h"

namespace qeltest {
namespace {

// Written by StartJob and StartJobEx, not by StartDoc. Tests that skip the job start therefore
// expect streams without it.
const std::string OpenUel = "\x1b%-12345X@PJL\r\n";
const std::string JobEnd = "@PJL EOJ\r\n\x1b%-12345X\r\n";
const std::string PageEnd = "@PJL SET PAGESTATUS=END\r\n";

// Most tests compare the complete stream, so a line that is added, lost or moved fails them even
// if it belongs to another handler.
class JobFramingTest : public JobFixture {
 protected:
  // Makes sure the context holds three host screens, as a document's preparation leaves them.
  void HoldScreens() {
    // The reference lets the loop store into the context's own slots. Slots already filled by
    // StartDoc are kept, since overwriting them would lose live screens.
    for (void *&screen : ctx->halftone.screens) {
      if (screen == nullptr) screen = HostScreenCreate();
    }
  }
};

TEST_F(JobFramingTest, OnePageJob) {
  ASSERT_EQ(Init(), STATUS_OK);
  Band band(5100, 4, 0xFF);
  EXPECT_EQ(StartJob(), STATUS_OK);
  EXPECT_EQ(StartDoc(), STATUS_OK);
  EXPECT_EQ(PrintPage({&band.bitmap}), STATUS_OK);
  EXPECT_EQ(EndDoc(), STATUS_OK);
  EXPECT_EQ(EndJob(), STATUS_OK);
  // The band is 5100 dots wide and 4 rows high with every dot set, hence 4 * 5100 = 20400 dots in
  // the image lines.
  EXPECT_EQ(Stream(), OpenUel + JobHeader() + LetterHeader600() +
                          ImageLines(1, 0, {100}, 4 * 5100) + PageEnd + JobEnd);
  EXPECT_EQ(host().LiveEncoders(), 0);
}

TEST_F(JobFramingTest, TimestampIsTheLocalTime) {
  ASSERT_EQ(Init(), STATUS_OK);
  ASSERT_EQ(StartDoc(), STATUS_OK);
  // The lines stay in the context's output buffer until it is flushed; before that the host's
  // stream may lack them.
  OutputFlush(ctx);
  int year, month, day, hour, minute, second;
  ASSERT_EQ(std::sscanf(host().stream.c_str(), "@PJL SET TIMESTAMP=%4d/%2d/%2d %2d:%2d:%2d\r\n", &year,
                        &month, &day, &hour, &minute, &second),
            6);
  PlatformTime now{};
  ASSERT_EQ(PlatformLocalTime(&now), 1);
  // The clock runs on between the two readings, so the finer fields are only checked for their
  // range.
  EXPECT_EQ(year, now.year);
  EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59);
  // "@PJL SET TIMESTAMP=" has 19 characters and the date and time another 19, so the line end
  // starts at 38.
  EXPECT_EQ(host().stream.find("\r\n"), 38u) << "fixed-width date and time";
}

// Each document repeats its own header lines, while the opening and closing lines belong to the
// job and appear once.
TEST_F(JobFramingTest, TwoDocumentsShareOneOpeningAndOneClosingUel) {
  ASSERT_EQ(Init(), STATUS_OK);
  std::snprintf(ctx->config.cPrintJobDocName, PathTextSize, "report.pdf");
  EXPECT_EQ(StartJobEx(nullptr), STATUS_OK);
  EXPECT_EQ(StartDoc(), STATUS_OK);
  EXPECT_EQ(PrintPage(), STATUS_OK);
  EXPECT_EQ(EndDoc(), STATUS_OK);
  EXPECT_EQ(StartDoc(), STATUS_OK);
  EXPECT_EQ(PrintPage(), STATUS_OK);
  EXPECT_EQ(EndDoc(), STATUS_OK);
  EXPECT_EQ(EndJob(), STATUS_OK);
  // The second document's first page makes its encoder anew: its output is encoder 2's.
  EXPECT_EQ(Stream(), OpenUel + JobHeader("report.pdf") + LetterHeader600() +
                          ImageLines(1, 0, {100}, 0) + PageEnd + JobHeader("report.pdf") +
                          LetterHeader600() + ImageLines(2, 0, {100}, 0) + PageEnd + JobEnd);
}

TEST_F(JobFramingTest, StartJobExWritesTheSameLineWithAnyRecord) {
  const int record[4] = {1, 2, 3, 4};
  for (const void *r : {static_cast<const void *>(nullptr), static_cast<const void *>(record)}) {
    host().Reset();
    ASSERT_EQ(Init(), STATUS_OK);
    EXPECT_EQ(StartJobEx(r), STATUS_OK);
    OutputFlush(ctx);
    EXPECT_EQ(host().stream, OpenUel);
    // Releases the context so that the next round's Init provides a fresh one. ctx is cleared
    // because TearDown would otherwise work on a released context.
    QelDeinitialize(ctx);
    ctx = nullptr;
  }
}

TEST_F(JobFramingTest, DocumentNameControlBytesCannotEndTheLine) {
  ASSERT_EQ(Init(), STATUS_OK);
  // A name carrying a line end and a UEL would otherwise start a new PJL job of its own.
  std::snprintf(ctx->config.cPrintJobDocName, PathTextSize, "a\r\n\x1b%%-12345X@PJL\tb\x7f\x80\xe9");
  ASSERT_EQ(StartDoc(), STATUS_OK);
  OutputFlush(ctx);
  // The line end and the escape byte become three underscores, the tab and 0x7F one each. Bytes
  // from 0x80 up stay, so names in other encodings survive. The %% above is only the format's way
  // of writing one percent sign.
  EXPECT_NE(Stream().find("@PJL SET FILENAME=a___%-12345X@PJL_b_\x80\xe9\r\n@PJL SET COMPRESS"),
            std::string::npos)
      << Stream();
  // No StartJob was called, so the stream has no UEL of its own and any escape byte could only
  // come from the name.
  EXPECT_EQ(Stream().find('\x1b'), std::string::npos);
  EXPECT_EQ(std::string(ctx->config.cPrintJobDocName).substr(0, 3), "a\r\n") << "setting unchanged";
}

TEST_F(JobFramingTest, LongestDocumentNameFitsItsLine) {
  ASSERT_EQ(Init(), STATUS_OK);
  std::string name(259, 'n');
  std::snprintf(ctx->config.cPrintJobDocName, PathTextSize, "%s", name.c_str());
  // With suppression on, the feature lines are held back and the two remaining lines can be
  // compared in full.
  ctx->config.bIgnoreBlankPage = 1;
  ASSERT_EQ(StartDoc(), STATUS_OK);
  OutputFlush(ctx);
  EXPECT_EQ(Stream(), "@PJL SET TIMESTAMP=<time>\r\n@PJL SET FILENAME=" + name + "\r\n");
  EXPECT_EQ(ctx->output.writeError, 0u);
}

TEST_F(JobFramingTest, SuppressionHoldsTheJobFeatureLinesUntilAnImageIsWritten) {
  ASSERT_EQ(Init(), STATUS_OK);
  ctx->config.bIgnoreBlankPage = 1;
  // Dots are single bits: a row of 5100 takes 638 bytes, the last one used for 4 dots only. 0x80
  // sets the first dot of each byte, which gives the 638 dots expected below.
  Band band(5100, 1, 0x80);
  ASSERT_EQ(StartJob(), STATUS_OK);
  ASSERT_EQ(StartDoc(), STATUS_OK);
  OutputFlush(ctx);
  EXPECT_EQ(Stream(), OpenUel + "@PJL SET TIMESTAMP=<time>\r\n@PJL SET FILENAME=\r\n");
  // The held lines sit in the document's header buffer, and this length is what the first image
  // will write out.
  EXPECT_EQ(ctx->document.jobHeaderLen, static_cast<int32_t>(JobFeatureLines().size()));
  ASSERT_EQ(PrintPage({&band.bitmap}), STATUS_OK);
  ASSERT_EQ(PrintPage({&band.bitmap}), STATUS_OK);
  ASSERT_EQ(EndDoc(), STATUS_OK);
  ASSERT_EQ(EndJob(), STATUS_OK);
  // A page with dots gives the same bytes as without suppression; the held lines come once.
  EXPECT_EQ(Stream(), OpenUel + JobHeader() + LetterHeader600() +
                          ImageLines(1, 0, {100}, 638) + PageEnd + LetterHeader600() +
                          ImageLines(1, 100, {100}, 638) + PageEnd + JobEnd);
}

TEST_F(JobFramingTest, FeatureCopiesAreTakenAtStartDoc) {
  ASSERT_EQ(Init(), STATUS_OK);
  RenderConfig &r = ctx->config;
  // The values differ from each other, so a copy that went to the wrong field would be noticed.
  r.bIgnoreBlankPage = 1;
  r.bManualDuplex = 2;
  r.bTonerSave = 3;
  r.iscustompaper = 4;
  r.bWMTransparent = 5;
  ASSERT_EQ(StartDoc(), STATUS_OK);
  EXPECT_EQ(ctx->document.bSkipBlankOn, 1);
  EXPECT_EQ(ctx->document.bManualDuplexOn, 2);
  EXPECT_EQ(ctx->document.bTonerSaveOn, 3);
  EXPECT_EQ(ctx->document.bCustomPaperOn, 4);
  EXPECT_EQ(ctx->document.bWMTransparentOn, 5);
  EXPECT_EQ(ctx->document.bColorJob, 0);
  r.bTonerSave = 0;
  EXPECT_EQ(ctx->document.bTonerSaveOn, 3) << "a setting changed mid-document waits for the next";
  EXPECT_EQ(EndDoc(), STATUS_OK);
}

TEST_F(JobFramingTest, EndDocClosesAnOpenPage) {
  struct Case {
    int32_t skip;
    int32_t dots;
    bool pageEnd;
  };
  // With suppression off the page end is always written; with it on, only if the page has dots.
  for (const Case &c : {Case{0, 0, true}, Case{1, 0, false}, Case{1, 7, true}}) {
    host().Reset();
    ASSERT_EQ(Init(), STATUS_OK);
    ctx->config.bIgnoreBlankPage = c.skip;
    ASSERT_EQ(StartDoc(), STATUS_OK);
    ASSERT_EQ(StartPage(), STATUS_OK);
    // Sets the dot count directly, which spares the test from sending an image.
    ctx->page.intake.dotCount = c.dots;
    // Adds what the host already has to what is still buffered, so that the text after this
    // position is what EndDoc wrote.
    size_t before = host().stream.size() + ctx->output.outputFill;
    EXPECT_EQ(EndDoc(), STATUS_OK);
    OutputFlush(ctx);
    EXPECT_EQ(host().stream.substr(before), c.pageEnd ? PageEnd : "") << c.skip << "/" << c.dots;
    EXPECT_EQ(ctx->page.bPageOpen, 0);
    EXPECT_EQ(ctx->document.JobHeaderText, nullptr);
    EXPECT_EQ(ctx->page.paperSize.cx, 0);
    EXPECT_EQ(ctx->page.paperSize.cy, 0);
    EXPECT_EQ(EndJob(), STATUS_OK);
    QelDeinitialize(ctx);
    ctx = nullptr;
  }
}

// EndJob differs from EndDoc here: it writes the page end for an open page without looking at the
// dot count. The held feature lines are still not written.
TEST_F(JobFramingTest, EndJobClosesAnOpenPageEvenWhenBlankAndSuppressed) {
  ASSERT_EQ(Init(), STATUS_OK);
  ctx->config.bIgnoreBlankPage = 1;
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ASSERT_EQ(StartPage(), STATUS_OK);
  ASSERT_EQ(EndJob(), STATUS_OK);
  EXPECT_EQ(Stream(), "@PJL SET TIMESTAMP=<time>\r\n@PJL SET FILENAME=\r\n" + PageEnd + JobEnd);
  EXPECT_EQ(ctx->page.bPageOpen, 1) << "EndJob leaves the flag alone";
}

TEST_F(JobFramingTest, TerminateJobAlwaysWritesAPageEnd) {
  ASSERT_EQ(Init(), STATUS_OK);
  ASSERT_EQ(StartJob(), STATUS_OK);
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ASSERT_EQ(PrintPage(), STATUS_OK);
  TerminateJob();
  // The first page end comes from the page itself, which was already closed. The second is
  // TerminateJob's own.
  EXPECT_EQ(Stream(), OpenUel + JobHeader() + LetterHeader600() + ImageLines(1, 0, {100}, 0) +
                          PageEnd + PageEnd + JobEnd);
  EXPECT_EQ(host().LiveEncoders(), 0);
}

TEST_F(JobFramingTest, EndHandlersReleaseScreensAndEncoders) {
  ASSERT_EQ(Init(), STATUS_OK);
  ASSERT_EQ(StartDoc(1), STATUS_OK);
  HoldScreens();
  void *photo = ctx->halftone.screens[ScreenPhoto];
  ASSERT_EQ(PrintPage(), STATUS_OK);
  // Drops the calls made so far, so that the list below holds only what EndDoc does.
  host().calls.clear();
  EXPECT_EQ(EndDoc(), STATUS_OK);
  EXPECT_EQ(host().calls, std::vector<std::string>(3, "HostScreenDestroy"));
  EXPECT_TRUE(host().Screen(photo)->destroyed);
  for (void *screen : ctx->halftone.screens) EXPECT_EQ(screen, nullptr);
  EXPECT_EQ(host().LiveEncoders(), 4) << "encoders outlive the document";

  ASSERT_EQ(StartDoc(1), STATUS_OK);
  HoldScreens();
  host().calls.clear();
  EXPECT_EQ(EndJob(), STATUS_OK);
  std::vector<std::string> expected(3, "HostScreenDestroy");
  // The order is fixed: screens first, then the four encoders, then the single write of the
  // buffered output.
  expected.insert(expected.end(), 4, "HostEncoderDestroy");
  // The size is taken from the host's own record, as it depends on the text. Only the number and
  // the place of the write are checked.
  expected.push_back("HostWrite(" + std::to_string(host().writeSizes.back()) + ")");
  EXPECT_EQ(host().calls, expected);
  for (void *encoder : ctx->images.encoders) EXPECT_EQ(encoder, nullptr);
}

TEST_F(JobFramingTest, AFailedWriteMakesTheFramingHandlersReportJobError) {
  ASSERT_EQ(Init(), STATUS_OK);
  // The first host write answers with error 8. From then on writeError stays set, and the handlers
  // report it even when they cause no further write.
  host().writeResults = {8};
  host().bytesPerImage = 5000;  // the page image forces a host write
  ASSERT_EQ(StartJob(), STATUS_OK);
  ASSERT_EQ(StartDoc(), STATUS_OK);
  EXPECT_EQ(PrintPage(), STATUS_JOB_ERROR);
  EXPECT_EQ(ctx->output.writeError, 8u);
  EXPECT_EQ(StartDoc(), STATUS_OK) << "StartDoc does not report write failures";
  EXPECT_EQ(EndDoc(), STATUS_JOB_ERROR);
  EXPECT_EQ(StartJob(), STATUS_JOB_ERROR);
  EXPECT_EQ(StartJobEx(nullptr), STATUS_JOB_ERROR);
  EXPECT_EQ(EndJob(), STATUS_JOB_ERROR);
  // Still the first error: the later handlers did not clear or replace it.
  EXPECT_EQ(ctx->output.writeError, 8u);
}

TEST_F(JobFramingTest, AFailedPreparationWritesNothingAndKeepsTheEarlierCopies) {
  ASSERT_EQ(Init(), STATUS_OK);
  ctx->config.bTonerSave = 1;
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ASSERT_EQ(EndDoc(), STATUS_OK);
  // Moves the first document's buffered text to the host, so that it is part of the text compared
  // with later.
  OutputFlush(ctx);
  const std::string before = host().stream;
  ctx->config.bTonerSave = 0;
  ctx->config.bIgnoreBlankPage = 1;
  // The counter has been running since the first document, so one more than its present value
  // means the very next creation.
  host().failScreenCreateAt = host().screenCreates + 1;  // the halftone screens cannot be made
  EXPECT_EQ(StartDoc(), STATUS_FAILED);
  OutputFlush(ctx);
  EXPECT_EQ(host().stream, before) << "no job header line";
  // The copies still come from the first document: they are taken only after the preparation has
  // succeeded.
  EXPECT_EQ(ctx->document.bTonerSaveOn, 1);
  EXPECT_EQ(ctx->document.bSkipBlankOn, 0);
  EXPECT_EQ(EndDoc(), STATUS_OK);
}

TEST_F(JobFramingTest, StartDocWithoutItsHeaderBufferDoesNothing) {
  ASSERT_EQ(Init(), STATUS_OK);
  ctx->config.bTonerSave = 1;
  QelFailAllocationAt(1);
  // Called with 1 so that a colour flag stored too early would show. The buffer is obtained before
  // any of the document's fields or the output is touched.
  EXPECT_EQ(StartDoc(1), STATUS_JOB_ERROR);
  EXPECT_EQ(ctx->document.JobHeaderText, nullptr);
  EXPECT_EQ(ctx->document.bColorJob, 0);
  EXPECT_EQ(ctx->document.bTonerSaveOn, 0);
  EXPECT_EQ(ctx->output.outputFill, 0u);
  EXPECT_EQ(ctx->output.writeError, 0u);
}

TEST_F(JobFramingTest, ASecondStartDocReusesTheHeldHeaderBuffer) {
  ASSERT_EQ(Init(), STATUS_OK);
  ctx->config.bIgnoreBlankPage = 1;
  ASSERT_EQ(StartDoc(), STATUS_OK);
  char *held = ctx->document.JobHeaderText;
  int64_t live = QelLiveAllocations();
  // No EndDoc came in between, so the first header buffer is still held. A new one would leak the
  // old one, and appending to it would double jobHeaderLen.
  ASSERT_EQ(StartDoc(), STATUS_OK);
  EXPECT_EQ(ctx->document.JobHeaderText, held);
  EXPECT_EQ(QelLiveAllocations(), live);
  EXPECT_EQ(ctx->document.jobHeaderLen, static_cast<int32_t>(JobFeatureLines().size()))
      << "the earlier document's held lines are not doubled";
}

TEST_F(JobFramingTest, DeinitializeAfterAnAbortedJobReleasesEverything) {
  // Stopped in the middle of a page image: header buffers, image chunks, screens and encoders
  // are all still held when the host gives up and releases the context.
  ASSERT_EQ(Init(), STATUS_OK);
  // Suppression makes the page header text be held in a buffer as well, which gives the release
  // one more block to free.
  ctx->config.bIgnoreBlankPage = 1;
  // More than the 65556 bytes of a first chunk, so each plane's chain has two chunks, 65556 and
  // 4444 bytes.
  host().bytesPerImage = 70000;
  ASSERT_EQ(StartDoc(1), STATUS_OK);
  HoldScreens();
  ASSERT_EQ(StartPage(), STATUS_OK);
  ASSERT_EQ(SetImageArea(0, 0, 5100, 6600, 1), STATUS_OK);
  // Finishing the encoders by hand fills the chains without the step that would write them out and
  // free them.
  for (void *encoder : ctx->images.encoders) HostEncoderFinish(encoder);
  // These checks make sure the buffers really are still held; without them the test could pass
  // with nothing left to release.
  ASSERT_NE(ctx->images.planeChains[3].head, nullptr);
  ASSERT_NE(ctx->page.PageHeaderText, nullptr);
  ASSERT_NE(ctx->document.JobHeaderText, nullptr);
  EXPECT_EQ(QelDeinitialize(ctx), STATUS_OK);
  // The context is gone, so the pointer must not reach TearDown.
  ctx = nullptr;
  // TearDown checks that no block, encoder or screen is left.
}

}  // namespace
}  // namespace qeltest
