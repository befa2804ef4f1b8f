// The output writer's staging rules, seen as the sizes of the host writes, and its sticky error.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "stream/stream.h"

namespace qeltest {
namespace {

struct StagingCase {
  const char *name;
  std::vector<uint32_t> writes;        // OutputWrite counts, in order
  std::vector<uint32_t> beforeFlush;   // host write sizes before OutputFlush
  uint32_t staged;                     // output.outputFill before OutputFlush
};

// googletest finds this by argument-dependent lookup, so a failing case is shown by its name and
// not as a dump of bytes.
void PrintTo(const StagingCase &c, std::ostream *os) { *os << c.name; }

class OutputStagingTest : public JobFixture, public ::testing::WithParamInterface<StagingCase> {};

// Bytes numbered across all writes of a case, so that order and completeness show in the stream.
std::string Numbered(uint64_t start, uint32_t count) {
  // The values repeat with a period of 251, which does not divide the 2048-byte block: 2048 % 251
  // is 40, so neighbouring blocks start with different values and swapped or doubled blocks change
  // the stream.
  std::string out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(static_cast<char>((start + i) % 251));
  return out;
}

TEST_P(OutputStagingTest, HandsTheHostWholeBlocksInOrder) {
  const StagingCase &c = GetParam();
  ASSERT_EQ(Init(), STATUS_OK);
  std::string all;
  for (uint32_t count : c.writes) {
    std::string bytes = Numbered(all.size(), count);
    all += bytes;
    EXPECT_TRUE(OutputWrite(ctx, bytes.data(), count));
  }
  // Both checks must come before OutputFlush, which empties the buffer and adds its own host
  // write.
  EXPECT_EQ(host().writeSizes, c.beforeFlush);
  EXPECT_EQ(ctx->output.outputFill, c.staged);
  OutputFlush(ctx);
  EXPECT_EQ(ctx->output.outputFill, 0u);
  EXPECT_EQ(host().stream, all);
  for (void *job : host().writeJobs) EXPECT_EQ(job, hostJob);
  // The flush adds one host write of the staged size, and none if the buffer is empty.
  std::vector<uint32_t> expected = c.beforeFlush;
  if (c.staged > 0) expected.push_back(c.staged);
  EXPECT_EQ(host().writeSizes, expected);
}

// A write first tops up a partly filled buffer, which goes to the host when more bytes follow than
// fit. What remains is staged if it is at most 2048 bytes and goes direct if it is larger. With
// 100 bytes staged, 1948 top up the buffer: of 3000, 1052 remain and are staged; of 3996, exactly
// 2048 remain and are still staged; of 5000, 3052 remain and go direct.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputStagingTest,
    ::testing::Values(
        StagingCase{"TenShortWritesOnlyAtFlush", std::vector<uint32_t>(10, 100), {}, 1000},
        StagingCase{"ExactBufferIsStagedNotWritten", {2048}, {}, 2048},
        StagingCase{"FullBufferGoesWhenMoreArrives", {2048, 1}, {2048}, 1},
        StagingCase{"LargeWriteIntoEmptyBufferGoesDirect", {3000}, {3000}, 0},
        StagingCase{"TopUpThenStageTheRest", {100, 3000}, {2048}, 1052},
        StagingCase{"TopUpThenDirectRemainder", {100, 5000}, {2048, 3052}, 0},
        StagingCase{"RemainderOfExactlyABufferIsStaged", {100, 3996}, {2048}, 2048},
        StagingCase{"ZeroBytesChangeNothing", {0, 0}, {}, 0},
        StagingCase{"FillsExactlyThenDirect", {1000, 1048, 4000}, {2048, 4000}, 0}),
    [](const auto &tp) { return std::string(tp.param.name); });

class OutputWriterTest : public JobFixture {};

TEST_F(OutputWriterTest, FlushWithNothingStagedMakesNoHostCall) {
  ASSERT_EQ(Init(), STATUS_OK);
  OutputFlush(ctx);
  EXPECT_TRUE(host().writeSizes.empty());
}

TEST_F(OutputWriterTest, WriteResultsCombineIntoTheStickyError) {
  ASSERT_EQ(Init(), STATUS_OK);
  // Each host write uses up one result, and 3000 bytes into an empty buffer make one write. 5 and
  // 2 have no bit in common, so together they give 7. The third write finds the list empty and
  // succeeds.
  host().writeResults = {5, 2};
  std::string big(3000, 'x');
  EXPECT_FALSE(OutputWrite(ctx, big.data(), 3000));
  EXPECT_EQ(ctx->output.writeError, 5u);
  EXPECT_FALSE(OutputWrite(ctx, big.data(), 3000));
  EXPECT_EQ(ctx->output.writeError, 7u);
  // A later successful write leaves the error as it is.
  EXPECT_FALSE(OutputWrite(ctx, big.data(), 3000));
  EXPECT_EQ(ctx->output.writeError, 7u);
  // Even a write of no bytes returns false: the result tells the state of the job, not of this
  // call.
  EXPECT_FALSE(OutputWrite(ctx, big.data(), 0));
}

TEST_F(OutputWriterTest, AFailedJobDropsWhatWouldFollowAFullBuffer) {
  ASSERT_EQ(Init(), STATUS_OK);
  std::string staged(2000, 's');
  ASSERT_TRUE(OutputWrite(ctx, staged.data(), 2000));
  // The error is set by hand, with no host write having failed. Of the next 100 bytes, 48 complete
  // the buffer, which is still handed over, and the other 52 are dropped.
  ctx->output.writeError = 4;
  std::string more(100, 'm');
  EXPECT_FALSE(OutputWrite(ctx, more.data(), 100));
  EXPECT_EQ(host().writeSizes, std::vector<uint32_t>{2048});
  EXPECT_EQ(host().stream, staged + std::string(48, 'm'));
  EXPECT_EQ(ctx->output.outputFill, 0u);
  // Bytes that fit are still staged and handed over as usual.
  EXPECT_FALSE(OutputWrite(ctx, more.data(), 10));
  OutputFlush(ctx);
  EXPECT_EQ(host().writeSizes, (std::vector<uint32_t>{2048, 10}));
}

TEST_F(OutputWriterTest, PrintfFormatsTheLineWithoutItsTerminator) {
  ASSERT_EQ(Init(), STATUS_OK);
  EXPECT_TRUE(OutputPrintf(ctx, "@PJL SET COPIES=%d\r\n", -1));
  EXPECT_TRUE(OutputPrintf(ctx, "%04d/%02d|%s|%%\r\n", 7, 3, "x"));
  OutputFlush(ctx);
  EXPECT_EQ(host().stream, "@PJL SET COPIES=-1\r\n0007/03|x|%\r\n");
}

TEST_F(OutputWriterTest, PrintfNeverCutsALongLine) {
  ASSERT_EQ(Init(), STATUS_OK);
  for (size_t length : {510u, 511u, 512u, 3000u}) {
    host().Reset();
    std::string value(length, 'v');
    EXPECT_TRUE(OutputPrintf(ctx, "<%s>", value.c_str())) << length;
    OutputFlush(ctx);
    EXPECT_EQ(host().stream, "<" + value + ">") << length;
  }
}

TEST_F(OutputWriterTest, PrintfThatCannotPlaceALongLineReportsIt) {
  ASSERT_EQ(Init(), STATUS_OK);
  std::string value(600, 'v');
  // Makes the next allocation fail. A line of 600 characters needs one, and without it the whole
  // line is left out.
  QelFailAllocationAt(1);
  EXPECT_FALSE(OutputPrintf(ctx, "%s", value.c_str()));
  EXPECT_NE(ctx->output.writeError, 0u);
  OutputFlush(ctx);
  EXPECT_TRUE(host().stream.empty()) << "no cut line reaches the stream";
}

TEST_F(OutputWriterTest, AJobStreamReachesTheHostInBlocks) {
  // Through the handlers: a page whose image is 5000 bytes. The header lines are staged, the
  // image tops up the buffer, its rest goes direct, and EndJob flushes the tail.
  ASSERT_EQ(Init(), STATUS_OK);
  host().bytesPerImage = 5000;
  ASSERT_EQ(StartJob(), STATUS_OK);
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ASSERT_EQ(PrintPage(), STATUS_OK);
  ASSERT_EQ(EndDoc(), STATUS_OK);
  ASSERT_EQ(EndJob(), STATUS_OK);
  // With h bytes of lines staged, the image gives 2048 - h bytes to the first block, and its
  // remaining 2952 + h go as one write. The closing lines fit in the buffer.
  ASSERT_EQ(host().writeSizes.size(), 3u);
  EXPECT_EQ(host().writeSizes[0], 2048u);
  EXPECT_GT(host().writeSizes[1], 2048u);
  EXPECT_LT(host().writeSizes[2], 2048u);
}

}  // namespace
}  // namespace qeltest
