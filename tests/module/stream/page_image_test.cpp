// Page image assembly: IMAGELEN-announced chunks and the DOTCOUNT line, blank-page suppression
// with its held job and page headers, blank images and inserted pages for manual duplex, four
// planes, and the failures that must end as -6 with nothing leaked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job_fixture.h"
#include "stream/stream.h"

namespace qeltest {
namespace {

const std::string PageEnd = "@PJL SET PAGESTATUS=END\r\n";
const std::string Purpose = "@PJL SET PURPOSE=MANUALDUPLEXEMPTYPAPER\r\n";
// The % ends the \x1b escape, as it is no hex digit. Escape and %-12345X form the universal exit
// sequence of PJL.
const std::string JobEnd = "@PJL EOJ\r\n\x1b%-12345X\r\n";
const std::string DocStart = "@PJL SET TIMESTAMP=<time>\r\n@PJL SET FILENAME=\r\n";

class PageImageTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    ASSERT_EQ(Init(), STATUS_OK);
  }
  // Starts the document with the given suppression and manual duplex settings, and forgets
  // what it wrote so far.
  void StartDocument(int32_t skipBlank = 0, int32_t manualDuplex = 0, int32_t colour = 0) {
    ctx->config.bIgnoreBlankPage = skipBlank;
    ctx->config.bManualDuplex = manualDuplex;
    ASSERT_EQ(StartDoc(colour), STATUS_OK);
    // Under suppression the document lines are kept, since those tests also check which lines come
    // out. Otherwise they are flushed before the stream is cleared; clearing alone would leave
    // staged lines to turn up later.
    if (skipBlank == 0) {
      OutputFlush(ctx);
      host().stream.clear();
      host().writeSizes.clear();
    }
  }
  std::string Written() {
    OutputFlush(ctx);
    return Stream();
  }
};

TEST_F(PageImageTest, EachChunkGetsItsLengthLine) {
  StartDocument();
  // These 150000 bytes need three chunks: the first takes 65556 bytes, the second 65536, and 18908
  // are left for the last.
  host().bytesPerImage = 65556 + 65536 + 18908;
  // A row of 5100 dots is 637 and a half bytes. 0x01 sets the lowest bit, which in the last byte
  // lies beyond the width, so each row counts 637 dots.
  Band band(5100, 3, 0x01);
  ASSERT_EQ(PrintPage({&band.bitmap}), STATUS_OK);
  EXPECT_EQ(Written(), LetterHeader600() + ImageLines(1, 0, {65556, 65536, 18908}, 3 * 637) + PageEnd);
  EXPECT_EQ(ctx->images.planeChains[0].head, nullptr);
  EXPECT_EQ(ctx->images.planeChains[0].tail, nullptr);
}

TEST_F(PageImageTest, AChunkTheEncoderNeverFilledWritesNothing) {
  StartDocument();
  host().bytesPerImage = 65556 + 65536;  // the last report hands out a third chunk
  ASSERT_EQ(PrintPage(), STATUS_OK);
  EXPECT_EQ(Written(), LetterHeader600() + ImageLines(1, 0, {65556, 65536}, 0) + PageEnd);
}

TEST_F(PageImageTest, ImageAreaSizesTheEncoders) {
  StartDocument();
  ASSERT_EQ(StartPage(), STATUS_OK);
  host().calls.clear();
  // The arguments are edges and not sizes: 5200 - 100 = 5100 dots by 6650 - 50 = 6600 rows.
  EXPECT_EQ(SetImageArea(100, 50, 5200, 6650), STATUS_OK);
  EXPECT_EQ(host().calls, std::vector<std::string>{"HostEncoderSetSize(128)"});
  const EncoderRecord &e = *host().encoders[0];
  ASSERT_EQ(e.sizes.size(), 1u);
  EXPECT_EQ(e.sizes[0].width, 5100);
  EXPECT_EQ(e.sizes[0].height, 6600);
  EXPECT_EQ(ctx->images.planeCount, 1u);
}

TEST_F(PageImageTest, FourPlanesWithoutAColourDocumentFail) {
  StartDocument();
  ASSERT_EQ(StartPage(), STATUS_OK);
  // The last argument asks for four planes, but a document started without colour has just the
  // first encoder. Plane 0 is sized, then the missing second encoder fails the image.
  EXPECT_EQ(SetImageArea(0, 0, 5100, 6600, 1), STATUS_JOB_ERROR);
  EXPECT_EQ(ctx->output.writeError, 1u);
  EXPECT_EQ(ctx->images.planeCount, 4u);
  EXPECT_EQ(host().encoders[0]->sizes.size(), 1u) << "the planes before the missing one are sized";
  EXPECT_EQ(EndPageImage(), STATUS_JOB_ERROR);
  EXPECT_EQ(EndPage(), STATUS_OK) << "EndPage reports nothing";
}

TEST_F(PageImageTest, AFourPlanePageCarriesTheFirstPlanesOutput) {
  StartDocument(0, 0, 1);
  Band band(5100, 2, 0xFF);
  ASSERT_EQ(StartPage(), STATUS_OK);
  ASSERT_EQ(SetImageArea(0, 0, 5100, 6600, 1), STATUS_OK);
  ASSERT_EQ(WriteBand(&band.bitmap), STATUS_OK);
  // 70000 bytes split into chunks of 65556 and 4444. All four encoders finish, but the stream
  // carries the output of plane 0, and the chains of the other planes end empty as well.
  host().bytesPerImage = 70000;
  ASSERT_EQ(EndPageImage(), STATUS_OK);
  ASSERT_EQ(EndPage(), STATUS_OK);
  for (const auto &e : host().encoders) EXPECT_EQ(e->finishes, 1);
  EXPECT_EQ(host().encoders[0]->writes.size(), 1u);
  EXPECT_TRUE(host().encoders[3]->writes.empty()) << "bands reach only the first plane";
  EXPECT_EQ(Written(), LetterHeader600() + ImageLines(1, 0, {65556, 4444}, 2 * 5100) + PageEnd);
  EXPECT_EQ(ctx->images.planeCount, 1u);
  for (const PlaneChain &chain : ctx->images.planeChains) EXPECT_EQ(chain.head, nullptr);
}

TEST_F(PageImageTest, TwoImagesInOnePageCountOnFromTheFirst) {
  StartDocument();
  Band first(64, 1, 0xFF);
  Band second(64, 1, 0x0F);
  ASSERT_EQ(StartPage(), STATUS_OK);
  ASSERT_EQ(SetImageArea(0, 0, 5100, 6600), STATUS_OK);
  ASSERT_EQ(WriteBand(&first.bitmap), STATUS_OK);
  ASSERT_EQ(EndPageImage(), STATUS_OK);
  ASSERT_EQ(SetImageArea(0, 0, 5100, 6600), STATUS_OK);
  ASSERT_EQ(WriteBand(&second.bitmap), STATUS_OK);
  ASSERT_EQ(EndPageImage(), STATUS_OK);
  ASSERT_EQ(EndPage(), STATUS_OK);
  // Dots add up over the page: 64 from the first band and 32 more from 0x0F, so the second image
  // reports 96. The encoder's output also counts on, from the 100 bytes of the first image.
  EXPECT_EQ(Written(), LetterHeader600() + ImageLines(1, 0, {100}, 64) +
                           ImageLines(1, 100, {100}, 96) + PageEnd);
  EXPECT_EQ(ctx->page.intake.dotCount, 0);
}

TEST_F(PageImageTest, SuppressedBlankPageKeepsItsHeaderAndADotCountOnly) {
  StartDocument(1);
  // No dot is set, yet the encoder hands out a chunk. That brings the held lines out, while the
  // image data and the page's end line are left out.
  Band white(5100, 2, 0x00);
  ASSERT_EQ(PrintPage({&white.bitmap}), STATUS_OK);
  // All the held lines precede the first chunk, even one whose data is then dropped.
  EXPECT_EQ(Written(), DocStart + JobFeatureLines() + LetterHeader600() + "@PJL SET DOTCOUNT=0\r\n");
}

TEST_F(PageImageTest, SuppressedBlankPagesWithoutChunksWriteNothing) {
  // With no report from the encoder there is no chunk, and without one the held lines are not let
  // go. The job features and page headers stay unwritten, and EndDoc does not write them either.
  host().callbackOnEmptyImage = false;
  host().bytesPerImage = 0;
  StartDocument(1);
  ASSERT_EQ(PrintPage(), STATUS_OK);
  ASSERT_EQ(NotifyEvent(1), STATUS_OK);
  ASSERT_EQ(PrintPage(), STATUS_OK);   // its FLIPSIDE line waits with its header and goes too
  ASSERT_EQ(StartPage(), STATUS_OK);   // a page that never gets an image
  ASSERT_EQ(EndPage(), STATUS_OK);
  ASSERT_EQ(EndDoc(), STATUS_OK);
  EXPECT_EQ(Written(), DocStart);
}

TEST_F(PageImageTest, SuppressionWritesHeldLinesInFrontOfTheFirstPageWithDots) {
  StartDocument(1);
  Band white(5100, 1, 0x00);
  Band black(5100, 1, 0xFF);
  ASSERT_EQ(PrintPage({&white.bitmap}), STATUS_OK);
  ASSERT_EQ(PrintPage({&black.bitmap}), STATUS_OK);
  ASSERT_EQ(EndDoc(), STATUS_OK);
  // The job feature lines come once, with the first chunk. The blank page gets no end line, not
  // even from the header that follows it.
  EXPECT_EQ(Written(), DocStart + JobFeatureLines() + LetterHeader600() + "@PJL SET DOTCOUNT=0\r\n" +
                           LetterHeader600() + ImageLines(1, 100, {100}, 5100) + PageEnd);
}

TEST_F(PageImageTest, EndPageAlwaysEndsAPageWithoutSuppression) {
  StartDocument();
  ASSERT_EQ(StartPage(), STATUS_OK);
  ctx->output.writeError = 2;
  EXPECT_EQ(EndPage(), STATUS_OK);
  EXPECT_EQ(Written(), LetterHeader600() + PageEnd);
  EXPECT_EQ(ctx->page.bPageOpen, 0);
}

TEST_F(PageImageTest, BlankImageOfLetterAt600) {
  StartDocument();
  ASSERT_EQ(StartPage(), STATUS_OK);
  host().calls.clear();
  EXPECT_EQ(WriteBlankImage(), STATUS_OK);
  const EncoderRecord &e = *host().encoders[0];
  ASSERT_EQ(e.sizes.size(), 1u);
  EXPECT_EQ(e.sizes[0].width, 5100);
  EXPECT_EQ(e.sizes[0].height, 6600);
  ASSERT_EQ(e.writes.size(), 1u);
  EXPECT_EQ(e.writes[0].firstRow, nullptr);
  EXPECT_EQ(e.writes[0].rows, 6600);
  // 5100 dots need 638 bytes, aligned to 640, and twice that is 1280. The null row pointer above
  // means that no bitmap has to exist for these rows.
  EXPECT_EQ(e.writes[0].bytesPerRow, 1280u) << "twice the aligned row length";
  EXPECT_EQ(host().calls[0], "HostEncoderSetSize(128)");
  EXPECT_EQ(host().calls[1], "HostEncoderWrite(6600)");
  EXPECT_EQ(host().calls[2], "HostEncoderFinish");
  // There is no end line yet, because WriteBlankImage leaves the page open for EndPage.
  EXPECT_EQ(Written(), LetterHeader600() + ImageLines(1, 0, {100}, 0));
  EXPECT_EQ(ctx->images.planeCount, 1u);
}

TEST_F(PageImageTest, BlankImageAdvancesTheTonerSavePatternOnce) {
  ctx->config.bTonerSave = 1;
  StartDocument();
  ASSERT_EQ(StartPage(), STATUS_OK);
  ASSERT_EQ(WriteBlankImage(), STATUS_OK);
  // The phase moves on by 1 for the whole image, not by its 6600 rows.
  EXPECT_EQ(ctx->page.intake.rowPhase, 1);
  EXPECT_EQ(ctx->page.intake.dotCount, 0);
}

TEST_F(PageImageTest, InsertedBlankPageForManualDuplex) {
  StartDocument(0, 1);
  EXPECT_EQ(InsertBlankPage(), STATUS_OK);
  EXPECT_EQ(ctx->page.bPageOpen, 1) << "its end comes with what follows";
  EXPECT_EQ(ctx->page.PageHeaderText, nullptr);
  // The inserted page has written its header, purpose line and image, but no end. The next
  // StartPage writes that end line, then the flip, then its own header.
  ASSERT_EQ(NotifyEvent(1), STATUS_OK);
  ASSERT_EQ(PrintPage(), STATUS_OK);
  ASSERT_EQ(EndDoc(), STATUS_OK);
  EXPECT_EQ(Written(), LetterHeader600() + Purpose + ImageLines(1, 0, {100}, 0) + PageEnd +
                           "@PJL SET MANUALDUPLEX=FLIPSIDE\r\n" + LetterHeader600() +
                           ImageLines(1, 100, {100}, 0) + PageEnd);
}

TEST_F(PageImageTest, InsertedBlankPageAtTheEndIsClosedByEndDoc) {
  StartDocument(0, 1);
  ASSERT_EQ(InsertBlankPage(), STATUS_OK);
  // EndDoc finds the page still open and writes the end line that no later header can supply.
  ASSERT_EQ(EndDoc(), STATUS_OK);
  EXPECT_EQ(Written(), LetterHeader600() + Purpose + ImageLines(1, 0, {100}, 0) + PageEnd);
}

TEST_F(PageImageTest, BlankHandlersDoNothingUnderSuppression) {
  StartDocument(1, 1);
  ctx->output.writeError = 4;
  size_t live = static_cast<size_t>(QelLiveAllocations());
  // An error is already set, so STATUS_OK here shows that neither handler reports it under
  // suppression.
  EXPECT_EQ(InsertBlankPage(), STATUS_OK);
  EXPECT_EQ(WriteBlankImage(), STATUS_OK);
  EXPECT_EQ(Written(), DocStart);
  EXPECT_EQ(ctx->page.bPageOpen, 0);
  EXPECT_TRUE(host().encoders.empty());
  EXPECT_EQ(static_cast<size_t>(QelLiveAllocations()), live);
}

TEST_F(PageImageTest, BlankImageWithoutAnEncoderFails) {
  host().failEncoderCreateAt = 1;
  StartDocument(0, 1);
  EXPECT_EQ(StartPage(), STATUS_JOB_ERROR);
  size_t mark = Written().size();
  EXPECT_EQ(WriteBlankImage(), STATUS_JOB_ERROR);
  EXPECT_EQ(Written().substr(mark), Purpose) << "only the PURPOSE line";
  EXPECT_EQ(InsertBlankPage(), STATUS_JOB_ERROR);
}

TEST_F(PageImageTest, AFailedWriteStillReleasesEveryChunk) {
  StartDocument();
  host().bytesPerImage = 150000;
  ASSERT_EQ(StartPage(), STATUS_OK);
  ASSERT_EQ(SetImageArea(0, 0, 5100, 6600), STATUS_OK);
  // Set after the page has started, so that the failure hits a host write made for the image. All
  // three chunks must still be released.
  host().writeResults = {16};
  EXPECT_EQ(EndPageImage(), STATUS_JOB_ERROR);
  EXPECT_EQ(ctx->output.writeError, 16u);
  EXPECT_EQ(ctx->images.planeChains[0].head, nullptr);
  EXPECT_EQ(QelLiveAllocations(), 3) << "only the context and the two header buffers";
  EXPECT_EQ(EndPage(), STATUS_OK);
}

TEST_F(PageImageTest, AChunkThatCannotBeAllocatedFailsTheImage) {
  // 150000 bytes take three chunks, so each value makes a different one fail.
  for (uint32_t failAt : {1u, 2u, 3u}) {
    SCOPED_TRACE(failAt);
    // SetUp has already made a context, and each round needs a fresh one because the error is
    // sticky.
    QelDeinitialize(ctx);
    host().Reset();
    ASSERT_EQ(Init(), STATUS_OK);
    StartDocument();
    host().bytesPerImage = 150000;
    ASSERT_EQ(StartPage(), STATUS_OK);
    ASSERT_EQ(SetImageArea(0, 0, 5100, 6600), STATUS_OK);
    size_t mark = Written().size();
    // Armed after the page and its image area are set up, so that it hits an allocation in
    // EndPageImage.
    QelFailAllocationAt(failAt);
    EXPECT_EQ(EndPageImage(), STATUS_JOB_ERROR);
    EXPECT_EQ(ctx->output.writeError & 1u, 1u);
    EXPECT_EQ(Written().substr(mark), "") << "no truncated image passes as a good one";
    EXPECT_EQ(ctx->images.planeChains[0].head, nullptr);
    EXPECT_EQ(ctx->images.planeChains[0].allocFailed, 0u);
    EXPECT_EQ(EndPage(), STATUS_OK);
    // EndPage reports nothing, but the error stays with the job and EndJob returns it.
    EXPECT_EQ(EndJob(), STATUS_JOB_ERROR);
  }
}

// Makes the N-th allocation of a whole job fail, for N = 1, 2, ... until a job runs without the
// fault firing. Every run must report the failure, leak nothing and still end its stream.
class PageImageFaultTest : public JobFixture {};

TEST_F(PageImageFaultTest, EveryAllocationFailureEndsAsAReportedWellFormedJob) {
  Band band(5100, 8, 0xAA);
  for (uint32_t failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    host().Reset();
    // Disarmed before Init, since a context that cannot be allocated would leave no job to test.
    QelFailAllocationAt(0);
    ASSERT_EQ(Init(), STATUS_OK);
    ctx->config.bIgnoreBlankPage = 1;
    host().bytesPerImage = 150000;
    QelFailAllocationAt(failAt);

    int32_t worst = STATUS_OK;
    // Keeps the first failure, so that later good results do not hide it.
    auto note = [&worst](int32_t status) {
      if (status != STATUS_OK && worst == STATUS_OK) worst = status;
    };
    note(StartJob());
    note(StartDoc());
    note(PrintPage({&band.bitmap}));
    note(PrintPage({&band.bitmap}));
    note(EndDoc());
    note(EndJob());
    // A count of at least failAt means that the N-th allocation was reached. It is read before the
    // fault is disarmed.
    bool fired = QelAllocationCount() >= failAt;
    QelFailAllocationAt(0);
    EXPECT_EQ(QelDeinitialize(ctx), STATUS_OK);
    ctx = nullptr;
    EXPECT_EQ(QelLiveAllocations(), 0);
    EXPECT_EQ(host().LiveEncoders(), 0);
    const std::string &s = host().stream;
    EXPECT_EQ(s.rfind("\x1b%-12345X@PJL\r\n", 0), 0u);
    // Guards the next line: with a shorter stream the unsigned subtraction would wrap and substr
    // would throw.
    ASSERT_GE(s.size(), JobEnd.size());
    EXPECT_EQ(s.substr(s.size() - JobEnd.size()), JobEnd);
    if (!fired) {
      EXPECT_EQ(worst, STATUS_OK);
      // Without this check the loop could end in its first round and prove nothing.
      EXPECT_GT(failAt, 3u) << "the job allocates its header buffers and chunks";
      break;
    }
    EXPECT_EQ(worst, STATUS_JOB_ERROR);
  }
}

// The same for the host: the N-th HostWrite failing, or the N-th encoder creation, over a colour
// job of two documents whose second one has a wider page.
TEST_F(PageImageFaultTest, EveryHostFailureIsReportedAndLeaksNothing) {
  for (bool writes : {true, false}) {
    for (int failAt = 1;; ++failAt) {
      SCOPED_TRACE(std::string(writes ? "write " : "encoder ") + std::to_string(failAt));
      host().Reset();
      if (writes) {
        // For failAt = 3 the results are 0, 0, 32: two good writes, then the failing one.
        host().writeResults.assign(static_cast<size_t>(failAt - 1), 0);
        host().writeResults.push_back(32);
      } else {
        host().failEncoderCreateAt = failAt;
      }
      host().bytesPerImage = 5000;
      ASSERT_EQ(Init(), STATUS_OK);
      int32_t last = STATUS_OK;
      // The statuses of the handlers before EndJob are not looked at: the error is sticky, so
      // EndJob must return it however early it arose.
      StartJob();
      for (int doc = 0; doc < 2; ++doc) {
        StartDoc(1);
        StartPage();
        SetImageArea(0, 0, 5100, 6600);
        EndPageImage();
        EndPage();
        // 11000 is wider than 8500, so in a good job the encoders are destroyed and made again
        // here, which gives creation more places to fail.
        StartPage(600, 600, 11000, 8500);
        WriteBlankImage();
        EndPage();
        EndDoc();
      }
      last = EndJob();
      // The fault has fired once the list of results is used up, or once the failing creation was
      // reached.
      bool fired = writes ? host().writeResults.empty() : host().encoderCreates >= failAt;
      EXPECT_EQ(QelDeinitialize(ctx), STATUS_OK);
      ctx = nullptr;
      EXPECT_EQ(QelLiveAllocations(), 0);
      EXPECT_EQ(host().LiveEncoders(), 0);
      if (!fired) {
        EXPECT_EQ(last, STATUS_OK);
        EXPECT_GT(failAt, 2);
        break;
      }
      EXPECT_EQ(last, STATUS_JOB_ERROR);
    }
  }
}

}  // namespace
}  // namespace qeltest
