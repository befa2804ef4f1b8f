// Bands encoded ahead (varnel::AheadEncoder) and offered on the encoder's thread, as a host's
// pipeline offers them: the stream, and every call of the output callback, are those of the
// encoder alone, and the stream is jbg85's, whichever row first differs from the rows encoded
// ahead (the module changes rows, as toner save does), with a band not offered, or bands of
// another size, and with bands encoded into the room of bands given back to a pool.
#include <gtest/gtest.h>

#include <varnel/varnel.h>

#include <random>
#include <string>

#include "qelrender/encoder_records.h"
#include "qelrender/host_services.h"
#include "support/halftoned_pages.h"
#include "support/jbig_check.h"
#include "support/screen_files.h"
#include "support/t85_reference.h"

namespace varneltest {
namespace {

// Every call of the output callback: the count reported (or -1 for a first call) and the size
// handed back; buffers of `size` bytes, two in turn.
struct Recorder {
  uint32_t size = 0;
  std::vector<uint8_t> buffers, bytes;
  std::vector<int64_t> calls;

  static void Callback(void *arg, void **buffer, uint32_t *count) {
    auto *self = static_cast<Recorder *>(arg);
    self->calls.push_back(*buffer == nullptr ? -1 : int64_t{*count});
    if (*buffer != nullptr) {
      const auto *start = static_cast<const uint8_t *>(*buffer);
      self->bytes.insert(self->bytes.end(), start, start + *count);
      if (*count < self->size) return;  // the last report
    }
    uint8_t *const first = self->buffers.data();
    *buffer = *buffer == first ? first + self->size : first;
    *count = self->size;
  }
};

struct Fed {
  std::vector<uint8_t> bytes;
  std::vector<int64_t> calls;
  varnel::AheadCounts counts;  // of this image alone
};

bool White(const Bitmap &image, uint32_t top, uint32_t rows) {
  const auto *from = image.bits.data() + top * image.RowBytes();
  return std::all_of(from, from + rows * image.RowBytes(), [](uint8_t b) { return b == 0; });
}

struct Ahead {
  const Bitmap *image = nullptr;  // the rows encoded ahead; null: none
  int skip = -1;                  // a band not offered
  uint32_t width = 0;             // the encoder's width if not the image's
  // Where bands go back once taken, and rows come from; null: none.
  std::shared_ptr<varnel::AheadPool> pool;
};

// `given` through the encoder services in bands of bandRows (white bands as null rows, as the
// module passes a band without raster), offering before each band its band of ahead.image
// encoded ahead, as a pipeline does before it hands the module that band.
Fed Feed(const Bitmap &given, const Ahead &ahead, uint32_t bandRows, uint32_t bufferSize) {
  Recorder recorder;
  recorder.size = bufferSize;
  recorder.buffers.assign(size_t{bufferSize} * 2, 0);
  const varnel::AheadCounts before = varnel::AheadCountsOnThisThread();
  std::unique_ptr<varnel::AheadEncoder> encoder;
  if (ahead.image != nullptr) {
    encoder = std::make_unique<varnel::AheadEncoder>(
        ahead.width != 0 ? ahead.width : ahead.image->width, ahead.image->height, ahead.pool);
  }
  void *host = HostEncoderCreate(static_cast<int32_t>(given.width), 0, &Recorder::Callback,
                                 &recorder);
  EncoderSizeBlock block{};
  block.width = static_cast<int32_t>(given.width);
  block.height = static_cast<int32_t>(given.height);
  HostEncoderSetSize(host, &block, sizeof block);
  int band = 0;
  for (uint32_t top = 0; top < given.height; top += bandRows, ++band) {
    const uint32_t rows = std::min(bandRows, given.height - top);
    if (encoder != nullptr) {
      const Bitmap &image = *ahead.image;
      const size_t stride = image.RowBytes();
      std::vector<uint8_t> bits;
      if (!White(image, top, rows)) {
        if (ahead.pool != nullptr) bits = ahead.pool->Rows();
        bits.assign(image.bits.begin() + top * stride, image.bits.begin() + (top + rows) * stride);
      }
      varnel::AheadBandPtr encoded =
          encoder->Encode(std::move(bits), static_cast<int32_t>(rows), uint32_t(stride));
      if (band != ahead.skip) varnel::OfferAhead(std::move(encoded));
    }
    const uint8_t *first =
        White(given, top, rows) ? nullptr : given.bits.data() + top * given.RowBytes();
    HostEncoderWrite(host, first, static_cast<int32_t>(rows),
                     static_cast<uint32_t>(given.RowBytes()));
  }
  HostEncoderFinish(host);
  HostEncoderDestroy(host);
  varnel::DropAhead();
  const varnel::AheadCounts after = varnel::AheadCountsOnThisThread();
  return {std::move(recorder.bytes), std::move(recorder.calls),
          {after.rowsReplayed - before.rowsReplayed, after.fallbacks - before.fallbacks,
           after.lastFallbackRow}};
}

// The image as the module might leave it from row `from` on: its first dot turned over, the
// rows after it thinned as toner save thins them (a stand-in; any change does).
Bitmap ThinnedFrom(Bitmap image, uint32_t from) {
  image.bits[from * image.RowBytes()] ^= 0x80;
  for (uint32_t y = from + 1; y < image.height; ++y) {
    for (size_t x = 0; x < image.RowBytes(); ++x) {
      image.bits[y * image.RowBytes() + x] &= static_cast<uint8_t>(y % 2 == 0 ? 0xaa : 0x55);
    }
  }
  return image;
}

Bitmap Masked(Bitmap image) {
  if (image.width % 8 != 0) {
    const auto mask = static_cast<uint8_t>(0xff << (8 - image.width % 8));
    for (uint32_t y = 0; y < image.height; ++y) image.bits[(y + 1) * image.RowBytes() - 1] &= mask;
  }
  return image;
}

Bitmap RandomImage(uint32_t width, uint32_t height, uint32_t whiteRows) {
  Bitmap image{width, height, {}};
  image.bits.assign(image.RowBytes() * height, 0);
  std::mt19937 random(width * 31 + height);
  for (size_t i = whiteRows * image.RowBytes(); i < image.bits.size(); ++i) {
    image.bits[i] = static_cast<uint8_t>(random() & random());
  }
  if (width % 8 != 0) {  // noise past the last pixel, which the encoder does not read
    for (uint32_t y = 0; y < height; ++y) image.bits[(y + 1) * image.RowBytes() - 1] |= 1;
  }
  return image;
}

TEST(EncodedAhead, SameStreamAndCallbackCallsWhicheverRowDiffers) {
  const PageImage letter =
      MakeHalftonedPage(PageClass::Text, 600, CommittedScreenPath("TEXT.600x600.hft"));
  const struct Image {
    const char *name;
    Bitmap bits;
    uint32_t bandRows;
  } images[] = {
      {"random, 77 dots, white first band", RandomImage(77, 300, 64), 64},
      {"text page", Bitmap{letter.width, letter.height, letter.bits}, 256},
  };
  for (const Image &image : images) {
    const uint32_t height = image.bits.height, band = image.bandRows;
    struct Case {
      int64_t differsFrom;  // -1: no row differs
      int skip;
      uint32_t bufferSize;
    };
    // Bands kept from every case before, of both images, are encoded into again.
    static const auto pool = std::make_shared<varnel::AheadPool>();
    const Case cases[] = {
        {-1, -1, 65536}, {-1, -1, 3},     {0, -1, 65536},          {1, -1, 3},
        {band - 1, -1, 65536}, {band, -1, 3}, {band + 1, -1, 65536}, {height - 1, -1, 3},
        {-1, 0, 65536},  {-1, 2, 3},      {2 * band + 5, 1, 65536},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(image.name) + ", differs from " + std::to_string(c.differsFrom) +
                   ", band " + std::to_string(c.skip) + " not offered, buffers of " +
                   std::to_string(c.bufferSize));
      // The module clears the bits past a row's last pixel; the rows encoded ahead have noise
      // there, which the encoder does not read.
      const Bitmap given = Masked(
          c.differsFrom < 0 ? image.bits : ThinnedFrom(image.bits, uint32_t(c.differsFrom)));
      const Fed alone = Feed(given, {}, band, c.bufferSize);
      const Fed fed = Feed(given, {&image.bits, c.skip, 0, nullptr}, band, c.bufferSize);
      EXPECT_TRUE(fed.bytes == alone.bytes);
      EXPECT_TRUE(fed.calls == alone.calls);
      const Fed pooled = Feed(given, {&image.bits, c.skip, 0, pool}, band, c.bufferSize);
      EXPECT_TRUE(pooled.bytes == alone.bytes);
      EXPECT_EQ(pooled.counts.rowsReplayed, fed.counts.rowsReplayed);
      EXPECT_NE(pool->Rows().capacity(), 0u);  // rows came back
      EXPECT_TRUE(fed.bytes == EncodeWithJbg85({given.width, given.height, given.bits.data(),
                                                given.RowBytes(), given.height}));
      // Rows up to the first that differs, or the first band not offered, came from ahead.
      const uint32_t differs = c.differsFrom < 0 ? height : uint32_t(c.differsFrom);
      const uint32_t leaves = std::min(differs, c.skip < 0 ? height : c.skip * band);
      EXPECT_EQ(fed.counts.rowsReplayed, leaves);
      const bool left = c.skip != 0 && leaves < height;  // an image that took band 0 left it
      EXPECT_EQ(fed.counts.fallbacks, left ? 1u : 0u);
      if (left) {
        EXPECT_EQ(fed.counts.lastFallbackRow, leaves);
      }
    }
  }
}

TEST(EncodedAhead, BandsOfAnotherSizeAreNotTaken) {
  const Bitmap image = RandomImage(100, 200, 0);
  const Fed alone = Feed(image, {}, 50, 65536);
  // Encoded ahead one dot wider: the encoder takes none of it.
  Bitmap wider = RandomImage(101, 200, 0);
  const Fed fed = Feed(image, {&wider, -1, 101, nullptr}, 50, 65536);
  EXPECT_TRUE(fed.bytes == alone.bytes);
  EXPECT_EQ(fed.counts.rowsReplayed, 0u);
  EXPECT_EQ(fed.counts.fallbacks, 0u);
}

TEST(EncodedAhead, RowsShortOfTheCountAndBadSizesAreRefused) {
  EXPECT_THROW(varnel::AheadEncoder(0, 10), std::invalid_argument);
  EXPECT_THROW(varnel::AheadEncoder(10, (1 << 20) + 1), std::invalid_argument);
  varnel::AheadEncoder encoder(100, 10);
  EXPECT_THROW(encoder.Encode(std::vector<uint8_t>(12), 1, 12), std::invalid_argument);
  EXPECT_THROW(encoder.Encode(std::vector<uint8_t>(13 * 2), 3, 13), std::invalid_argument);
  EXPECT_NO_THROW(encoder.Encode({}, 20, 13));  // rows past the height are dropped
}

}  // namespace
}  // namespace varneltest
