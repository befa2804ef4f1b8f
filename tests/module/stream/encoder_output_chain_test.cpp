// The encoder output callback: which reports bring a new chunk, how full each chunk ends up, and
// what an encoder gets when no chunk can be allocated.
#include <gtest/gtest.h>

#include <vector>

#include "job_fixture.h"
#include "stream/stream.h"

namespace qeltest {
namespace {

// Plays the encoder's part by calling the callback directly on a chain of its own. Only the last
// test goes through a started page and the host's encoders.
class EncoderOutputChainTest : public JobFixture {
 protected:
  void TearDown() override {
    // Frees the chunks before the base TearDown looks for blocks that are still allocated.
    ReleasePlaneChain(&chain);
    JobFixture::TearDown();
  }
  // One callback call as an encoder makes it; the buffer and count it is left with.
  void Report(uint32_t filled) {
    count = filled;
    // The count works both ways: it goes in as the number of bytes filled and comes back as the
    // room in the new buffer, if there is one.
    EncoderOutputCallback(&chain, &buffer, &count);
  }
  std::vector<uint32_t> Used() const {
    std::vector<uint32_t> out;
    for (ImageChunk *c = chain.head; c != nullptr; c = c->next) out.push_back(c->used);
    return out;
  }
  std::vector<uint32_t> Capacities() const {
    std::vector<uint32_t> out;
    for (ImageChunk *c = chain.head; c != nullptr; c = c->next) out.push_back(c->capacity);
    return out;
  }
  PlaneChain chain{};
  void *buffer = nullptr;
  uint32_t count = 0;
};

TEST_F(EncoderOutputChainTest, TheFirstChunkIsTwentyBytesLarger) {
  Report(0);
  ASSERT_NE(buffer, nullptr);
  // 65536 + 20 bytes; the chunks after the first hold 65536.
  EXPECT_EQ(count, 65556u);
  EXPECT_EQ(buffer, ChunkPayload(chain.head));
  EXPECT_EQ(chain.head, chain.tail);
  EXPECT_EQ(Used(), std::vector<uint32_t>{0});
}

TEST_F(EncoderOutputChainTest, AFullFirstChunkAndMoreLeaveThreeChunks) {
  Report(0);
  Report(65556);
  Report(65536);
  // 18908 is below 65536, so it is booked into the third chunk and no fourth one is made.
  Report(18908);
  EXPECT_EQ(Capacities(), (std::vector<uint32_t>{65556, 65536, 65536}));
  EXPECT_EQ(Used(), (std::vector<uint32_t>{65556, 65536, 18908}));
}

TEST_F(EncoderOutputChainTest, OnlyTheCountDecidesOnANewChunk) {
  struct Case {
    uint32_t report;
    bool newChunk;
  };
  // The limit is 65536 bytes for the first chunk too, not its capacity. A report of 65540 brings a
  // new chunk although 16 of the 65556 bytes are still free.
  for (const Case &c : {Case{65535, false}, Case{65536, true}, Case{65540, true}, Case{0, false}}) {
    ReleasePlaneChain(&chain);
    buffer = nullptr;
    Report(0);
    void *first = buffer;
    Report(c.report);
    EXPECT_EQ(buffer != first, c.newChunk) << c.report;
    EXPECT_EQ(count, c.newChunk ? 65536u : c.report) << "the count stays as reported";
    EXPECT_EQ(chain.head->used, c.report);
    EXPECT_EQ(Used().size(), c.newChunk ? 2u : 1u);
  }
}

TEST_F(EncoderOutputChainTest, AChunkHandedOutLastAndNeverFilledStaysEmpty) {
  Report(0);
  Report(65556);
  Report(65536);
  // The last report filled the second chunk and brought a third, which counts as empty until a
  // report comes for it.
  EXPECT_EQ(Used(), (std::vector<uint32_t>{65556, 65536, 0}));
}

TEST_F(EncoderOutputChainTest, AReportBeyondTheChunkIsHeldToItsCapacity) {
  Report(0);
  // 70000 is cut to the 65556 bytes the chunk can hold, but still counts as full and brings the
  // next chunk.
  Report(70000);
  EXPECT_EQ(Used(), (std::vector<uint32_t>{65556, 0}));
}

TEST_F(EncoderOutputChainTest, AReportWithoutAChunkHasNothingToLandIn) {
  uint8_t foreign[16];
  buffer = foreign;
  // With an empty chain there is no chunk to book the 100 bytes into, and the caller's buffer is
  // left alone.
  Report(100);
  EXPECT_EQ(chain.head, nullptr);
  EXPECT_EQ(buffer, foreign);
}

TEST_F(EncoderOutputChainTest, NoMemoryHandsTheEncoderNoBuffer) {
  Report(0);
  // Makes the next allocation fail, which is the one for the second chunk. The bytes reported are
  // booked before it is tried.
  QelFailAllocationAt(1);
  Report(65556);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(chain.allocFailed, 1u);
  EXPECT_EQ(Used(), std::vector<uint32_t>{65556}) << "the filled chunk keeps its count";
  // Releasing also clears the failure mark, so the chain can be used again.
  ReleasePlaneChain(&chain);
  EXPECT_EQ(chain.allocFailed, 0u);
  EXPECT_EQ(chain.tail, nullptr);
}

TEST_F(EncoderOutputChainTest, FourEncodersFillOnlyTheirOwnChains) {
  ASSERT_EQ(Init(), STATUS_OK);
  ASSERT_EQ(StartDoc(1), STATUS_OK);
  ASSERT_EQ(StartPage(), STATUS_OK);
  std::vector<uint32_t> sizes = {10, 70000, 0, 300};
  for (uint32_t plane = 0; plane < MaxPlanes; ++plane) {
    // Set just before each finish, so that this encoder delivers exactly the size meant for its
    // plane.
    host().imageBytesScript = {sizes[plane]};
    HostEncoderFinish(ctx->images.encoders[plane]);
  }
  // 70000 bytes split into 65556 and 4444. An encoder with nothing to deliver still leaves one
  // empty chunk.
  const std::vector<std::vector<uint32_t>> expected = {{10}, {65556, 4444}, {0}, {300}};
  for (uint32_t plane = 0; plane < MaxPlanes; ++plane) {
    std::vector<uint32_t> used;
    for (ImageChunk *c = ctx->images.planeChains[plane].head; c != nullptr; c = c->next) {
      used.push_back(c->used);
    }
    EXPECT_EQ(used, expected[plane]) << plane;
    int id = host().Encoder(ctx->images.encoders[plane])->id;
    std::string first(reinterpret_cast<char *>(ChunkPayload(ctx->images.planeChains[plane].head)), used[0]);
    // The pattern depends on the encoder's id, so output that landed in another plane's chain
    // would not match.
    EXPECT_EQ(first, RecordingHost::Pattern(id, 0, used[0]));
  }
}

}  // namespace
}  // namespace qeltest
