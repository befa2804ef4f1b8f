// Information queries and event notices through the handler table: every answered type, the
// size protocol, and the answer records byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qelrender/query_records.h"
#include "job_fixture.h"
#include "raster/raster.h"

namespace {

using qeltest::JobFixture;

// Fill value for answer buffers: a byte that still holds it counts as not written.
constexpr uint8_t Untouched = 0xCD;

// Reads four bytes in the machine's own order through memcpy, so the offset needs no alignment.
// The caller must keep offset + 4 within the vector.
uint32_t Word(const std::vector<uint8_t> &bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

class QueryInfoTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    ASSERT_EQ(Init(), STATUS_OK);
    request.assign(88, 0);
    // Bytes 4 and 5 of the request get distinct values because the render format answer repeats
    // them at its bytes 2 and 3.
    request[4] = 0x34;
    request[5] = 0x12;
  }
  // What one query left behind: size starts as the announced size and ends as whatever the handler
  // stored there.
  struct Answer {
    int32_t status;
    uint32_t size;
    std::vector<uint8_t> bytes;
  };
  // A query with an answer buffer of bufferSize bytes, announced as announced bytes.
  Answer Ask(uint32_t type, uint32_t announced, uint32_t bufferSize = 0, uint32_t requestSize = 88) {
    // Without a bufferSize the buffer is one byte longer than announced, so a write just past the
    // end shows up as a changed guard byte. Tests that announce less than an answer needs can pass
    // a larger bufferSize, which keeps a stray write inside the vector and visible.
    Answer answer{0, announced, std::vector<uint8_t>(bufferSize != 0 ? bufferSize : announced + 1, Untouched)};
    answer.status = QueryInfo(type, requestSize, request.data(), &answer.size, answer.bytes.data());
    return answer;
  }
  static bool IsUntouched(const Answer &answer) {
    for (uint8_t byte : answer.bytes) {
      if (byte != Untouched) return false;
    }
    return true;
  }
  std::vector<uint8_t> request;
};

// Each of these answers is one 4-byte word, tried around that limit: 8 announced bytes shrink to 4
// with the fifth byte left alone, 3 are refused with the needed size reported, and exactly 4 are
// enough.
TEST_F(QueryInfoTest, WordAnswersWithDefaults) {
  struct Case {
    std::string name;
    uint32_t type;
    uint32_t expected;
  };
  const Case cases[] = {
      {"capabilities", QUERY_CAPS, 2},
      {"options", QUERY_OPTIONS, 5},
      {"brush scale", QUERY_BRUSH_SCALE_DPI, 150},
      {"pen scale", QUERY_PEN_SCALE_DPI, 300},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    const Answer answer = Ask(test.type, 8);
    EXPECT_EQ(answer.status, STATUS_OK);
    EXPECT_EQ(answer.size, 4u);
    EXPECT_EQ(Word(answer.bytes, 0), test.expected);
    EXPECT_EQ(answer.bytes[4], Untouched);

    const Answer small = Ask(test.type, 3);
    EXPECT_EQ(small.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(small.size, 4u);
    EXPECT_TRUE(IsUntouched(small));

    const Answer exact = Ask(test.type, 4);
    EXPECT_EQ(exact.status, STATUS_OK);
    EXPECT_EQ(exact.size, 4u);
  }
}

// The settings change after Init, so these answers must be read from the configuration at the time
// of the query.
TEST_F(QueryInfoTest, WordAnswersFollowTheSettings) {
  ctx->config.ulOptions = 0x905;
  ctx->config.uBrushScaleDpi = 75;
  ctx->config.uPenScaleDpi = 1200;
  EXPECT_EQ(Word(Ask(QUERY_OPTIONS, 4).bytes, 0), 0x905u);
  EXPECT_EQ(Word(Ask(QUERY_BRUSH_SCALE_DPI, 4).bytes, 0), 75u);
  EXPECT_EQ(Word(Ask(QUERY_PEN_SCALE_DPI, 4).bytes, 0), 1200u);
}

// Bit 0x200 of the answer depends on the document alone. It is cleared from 0x202 when
// bManualDuplexOn is 0 and added to 0x2 when it is nonzero, 7 as well as 1; other bits, as in
// 0x181, pass through.
TEST_F(QueryInfoTest, CapabilitiesCarryManualDuplexFromTheDocument) {
  struct Case {
    uint32_t caps;
    int32_t manualDuplexOn;
    uint32_t expected;
  };
  for (const Case &test : {Case{0x202, 0, 0x2}, Case{0x2, 1, 0x202}, Case{0x202, 7, 0x202},
                           Case{0x181, 0, 0x181}}) {
    ctx->config.ulCaps = test.caps;
    ctx->document.bManualDuplexOn = test.manualDuplexOn;
    const Answer answer = Ask(QUERY_CAPS, 4);
    EXPECT_EQ(answer.status, STATUS_OK);
    EXPECT_EQ(Word(answer.bytes, 0), test.expected) << std::hex << test.caps;
  }
  // Uses a case where the answer differs from the setting, 0x202 against 0x2, so a write back into
  // ulCaps would be seen.
  ctx->config.ulCaps = 0x2;
  ctx->document.bManualDuplexOn = 1;
  Ask(QUERY_CAPS, 4);
  EXPECT_EQ(ctx->config.ulCaps, 0x2u);  // the answer changes nothing in the settings
}

TEST_F(QueryInfoTest, WatermarkPatternOnlyWhenTransparent) {
  const Answer off = Ask(QUERY_WATERMARK_PATTERN, 200);
  EXPECT_EQ(off.status, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(off.size, 200u);
  EXPECT_TRUE(IsUntouched(off));
  // Three bytes would be too small for the pattern, yet the status stays STATUS_NOT_SUPPORTED: the
  // transparency check comes before the size check.
  EXPECT_EQ(Ask(QUERY_WATERMARK_PATTERN, 3).status, STATUS_NOT_SUPPORTED);

  ctx->document.bWMTransparentOn = 1;
  const Answer on = Ask(QUERY_WATERMARK_PATTERN, 200);
  EXPECT_EQ(on.status, STATUS_OK);
  EXPECT_EQ(on.size, 200u);  // this answer leaves the size as given
  // The answer is a 16-byte head followed by 128 bytes of 0x05, 144 in all.
  std::vector<uint8_t> expected(144, 0x05);
  const uint8_t head[16] = {0, 0, 0, 0, 32, 0, 0, 0, 32, 0, 0, 0, 4, 0, 0, 0};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(std::vector<uint8_t>(on.bytes.begin(), on.bytes.begin() + 144), expected);
  EXPECT_EQ(on.bytes[144], Untouched);

  const Answer small = Ask(QUERY_WATERMARK_PATTERN, 143);
  EXPECT_EQ(small.status, STATUS_BUFFER_TOO_SMALL);
  // Only the refusal reports the needed 144; the successful call above left 200 in place.
  EXPECT_EQ(small.size, 144u);
  EXPECT_TRUE(IsUntouched(small));
}

// The buffer is checked before the request: with 367 announced bytes and an 80-byte request, both
// too small, the status names the buffer. Either refusal stores 368 as the size.
TEST_F(QueryInfoTest, RenderFormatSizes) {
  struct Case {
    std::string name;
    uint32_t announced;
    uint32_t requestSize;
    int32_t status;
  };
  const Case cases[] = {
      {"small request", 368, 80, STATUS_BAD_INPUT_SIZE},
      {"empty request", 1000, 0, STATUS_BAD_INPUT_SIZE},
      {"small buffer, good request", 367, 88, STATUS_BUFFER_TOO_SMALL},
      {"small buffer, small request", 367, 80, STATUS_BUFFER_TOO_SMALL},
      {"no buffer", 0, 88, STATUS_BUFFER_TOO_SMALL},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    const Answer answer = Ask(QUERY_RENDER_FORMAT, test.announced, 400, test.requestSize);
    EXPECT_EQ(answer.status, test.status);
    EXPECT_EQ(answer.size, 368u);
    EXPECT_TRUE(IsUntouched(answer));
  }
}

TEST_F(QueryInfoTest, RenderFormatBeforeAnyDocument) {
  const Answer answer = Ask(QUERY_RENDER_FORMAT, 368);
  EXPECT_EQ(answer.status, STATUS_OK);
  EXPECT_EQ(answer.size, 368u);
  EXPECT_EQ(answer.bytes[0], 1);
  EXPECT_EQ(answer.bytes[1], 1);
  EXPECT_EQ(answer.bytes[2], 0x34);
  EXPECT_EQ(answer.bytes[3], 0x12);
  EXPECT_EQ(Word(answer.bytes, 4), 0u);  // no screen format yet: no 0x4
  EXPECT_EQ(Word(answer.bytes, 8), 600u);
  EXPECT_EQ(Word(answer.bytes, 12), 600u);
  // The answer leaves a hole: bytes 16-191 keep what the caller had there, while the 176 bytes
  // from 192 on are written as zeros even though no screen format exists yet.
  for (size_t i = 16; i < 192; ++i) ASSERT_EQ(answer.bytes[i], Untouched) << i;
  for (size_t i = 192; i < 368; ++i) ASSERT_EQ(answer.bytes[i], 0) << i;
  EXPECT_EQ(answer.bytes[368], Untouched);
}

TEST_F(QueryInfoTest, RenderFormatCarriesTheScreenFormat) {
  ctx->halftone.screenFormat = ScreenFormatTemplate;
  // Word 43 is the last of the 176 bytes (43 x 4 = 172), so a copy that stops short fails the
  // comparison below.
  ctx->halftone.screenFormat.words[43] = 0xA1B2C3D4;
  // The media flags are joined with the screen format's 0x4: 0x31 becomes 0x35.
  ctx->config.ulMediaFlags = 0x31;
  // Unequal resolutions reveal a swap of the two directions.
  ctx->config.szDpi = {1200, 600};
  // The request must really hold the 200 bytes announced below; a request longer than 88 is
  // accepted.
  request.resize(200, 0);
  const Answer answer = Ask(QUERY_RENDER_FORMAT, 368, 368, 200);
  EXPECT_EQ(answer.status, STATUS_OK);
  EXPECT_EQ(Word(answer.bytes, 4), 0x35u);
  EXPECT_EQ(Word(answer.bytes, 8), 1200u);
  EXPECT_EQ(Word(answer.bytes, 12), 600u);
  EXPECT_EQ(std::memcmp(answer.bytes.data() + 192, &ctx->halftone.screenFormat, 176), 0);
  // Spells out the first eight words as literals, since the comparison above only shows that the
  // answer equals the context's copy.
  const std::vector<uint32_t> head = {0x6000, 0, 8, 1, 0, 2, 1, 0};
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(Word(answer.bytes, 192 + 4 * i), head[i]);
}

TEST_F(QueryInfoTest, AnswersAfterAStartOfDocument) {
  // Both settings are made before StartDoc, which carries them into the document state the queries
  // look at: the default capabilities 0x2 become 0x202, and the watermark pattern becomes
  // available.
  ctx->config.bManualDuplex = 1;
  ctx->config.bWMTransparent = 1;
  ASSERT_EQ(StartDoc(), STATUS_OK);
  EXPECT_EQ(Word(Ask(QUERY_CAPS, 4).bytes, 0), 0x202u);
  EXPECT_EQ(Ask(QUERY_WATERMARK_PATTERN, 144).status, STATUS_OK);
  const Answer format = Ask(QUERY_RENDER_FORMAT, 368);
  EXPECT_EQ(format.status, STATUS_OK);
  EXPECT_EQ(Word(format.bytes, 4), 0x4u);
  EXPECT_EQ(Word(format.bytes, 8), 600u);
  EXPECT_EQ(Word(format.bytes, 12), 600u);
  EXPECT_EQ(std::memcmp(format.bytes.data() + 192, &ScreenFormatTemplate, 176), 0);
  EXPECT_EQ(EndDoc(), STATUS_OK);
}

// This type follows the size protocol with a need of 8 bytes but delivers no data: even the
// successful call changes only the size.
TEST_F(QueryInfoTest, SizeOnlyQueryWritesNothing) {
  const Answer small = Ask(QUERY_SIZE_ONLY, 4, 16);
  EXPECT_EQ(small.status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(small.size, 8u);
  const Answer large = Ask(QUERY_SIZE_ONLY, 16);
  EXPECT_EQ(large.status, STATUS_OK);
  EXPECT_EQ(large.size, 8u);
  EXPECT_TRUE(IsUntouched(small));
  EXPECT_TRUE(IsUntouched(large));
}

// Unlike a buffer that is too small, an unknown type leaves the announced size as it was, here 64.
TEST_F(QueryInfoTest, UnansweredTypesLeaveEverything) {
  for (uint32_t type : {0u, 2u, 8u, 10u, 11u, 0x80000001u, 0xFFFFFFFFu}) {
    const Answer answer = Ask(type, 64);
    EXPECT_EQ(answer.status, STATUS_NOT_SUPPORTED) << type;
    EXPECT_EQ(answer.size, 64u) << type;
    EXPECT_TRUE(IsUntouched(answer)) << type;
  }
}

TEST_F(QueryInfoTest, AnswersGoIntoUnalignedBuffers) {
  // Offsets 1 and 3 into the buffer put the answers at odd distances from its start, so the
  // records can't rely on word alignment.
  std::vector<uint8_t> buffer(400, Untouched);
  uint32_t size = 368;
  EXPECT_EQ(QueryInfo(QUERY_RENDER_FORMAT, 89, request.data(), &size, buffer.data() + 1), STATUS_OK);
  // The first resolution word sits at offset 8 of the answer; 600 is 0x258.
  EXPECT_EQ(buffer[1 + 8], 0x58);  // 600, low byte
  size = 4;
  // A word answer needs no request, so a null pointer with size 0 is accepted.
  EXPECT_EQ(QueryInfo(QUERY_CAPS, 0, nullptr, &size, buffer.data() + 3), STATUS_OK);
  EXPECT_EQ(buffer[3], 2);
}

TEST_F(QueryInfoTest, OnlyEventOneAnnouncesAFlip) {
  EXPECT_EQ(ctx->page.bFlipPending, 0);
  EXPECT_EQ(NotifyEvent(2), STATUS_OK);
  EXPECT_EQ(ctx->page.bFlipPending, 0);
  EXPECT_EQ(NotifyEvent(1), STATUS_OK);
  EXPECT_EQ(ctx->page.bFlipPending, 1);
  EXPECT_EQ(NotifyEvent(1), STATUS_OK);
  EXPECT_EQ(ctx->page.bFlipPending, 1);
  // The flag is already set here, so this loop shows that no other event clears it; that event 2
  // doesn't set it was checked above, while it was still 0.
  for (int32_t event : {0, 2, -1, 257}) {
    EXPECT_EQ(NotifyEvent(event), STATUS_OK);
    EXPECT_EQ(ctx->page.bFlipPending, 1) << event;
  }
  EXPECT_TRUE(qeltest::host().stream.empty());
}

}  // namespace
