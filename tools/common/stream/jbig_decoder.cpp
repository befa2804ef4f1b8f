/*
 * Decodes a page image that arrives in pieces and measures it row by row: black dots, the box
 * around the marks and, on request, the rows themselves. Feed first gathers the 20 header bytes,
 * has Start check them and set up the library decoder, and then passes the bytes on to Decode. The
 * library calls LineOut back with each row, and a refusal stored there comes out of Decode or
 * Finish as a StreamError. Finish comes last, once, because it moves the image out.
 */
#include "jbig_decoder.h"

extern "C" {
#include <jbig85.h>
}

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

#include "host_error.h"

using qelbase::StreamError;

namespace qelstream {
namespace {

constexpr size_t HeaderSize = 20;  // the bi-level image header
constexpr uint32_t UnknownHeight = 0xffffffffu;

uint32_t BigEndian32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

// Bits past widthDots are not counted. With 12 dots, one whole byte is counted and the second is
// masked with the low byte of 0xff00 >> 4, which is 0xf0.
uint64_t CountBlackDots(std::span<const uint8_t> row, uint32_t widthDots) {
  const size_t whole = widthDots / 8;
  uint64_t dots = 0;
  for (size_t i = 0; i < whole; ++i) dots += std::popcount(row[i]);
  if (const uint32_t partial = widthDots % 8) {
    // The last byte keeps its `partial` leftmost pixels: 0xff << (8 - partial), low byte.
    dots += std::popcount(static_cast<uint8_t>(row[whole] & (0xff00u >> partial)));
  }
  return dots;
}

// Widens the box by one row. Right and bottom are exclusive, so marksRight is 0 only while no mark
// has been seen. The row 00 18 gives left 8 + 3 = 11 and right 16 - 3 = 13: dots 11 and 12 are
// black. Rows must come from the top down, since the top is set once and the bottom is
// overwritten.
void AddRowMarks(BilevelImage &image, std::span<const uint8_t> row, uint32_t y) {
  const auto first = std::find_if(row.begin(), row.end(), [](uint8_t b) { return b != 0; });
  if (first == row.end()) return;
  const auto last = std::find_if(row.rbegin(), row.rend(), [](uint8_t b) { return b != 0; });
  const auto left = static_cast<uint32_t>(first - row.begin()) * 8 + std::countl_zero(*first);
  const auto right = static_cast<uint32_t>(row.rend() - last) * 8 - std::countr_zero(*last);
  if (image.marksRight == 0) {
    image.marksLeft = left, image.marksRight = right, image.marksTop = y;
  } else {
    image.marksLeft = std::min(image.marksLeft, left);
    image.marksRight = std::max(image.marksRight, right);
  }
  image.marksBottom = y + 1;
}

struct JbigDecoder::State {
  bool keepRows;
  std::array<uint8_t, HeaderSize> header{};
  size_t headerFill = 0;
  bool started = false;
  bool complete = false;
  jbg85_dec_state decoder{};
  std::vector<uint8_t> lineBuffer;
  BilevelImage image;
  uint32_t rowsOut = 0;
  uint64_t bytesIn = 0;  // image bytes handed to the decoder, the header included
  std::string refusal;   // why LineOut stopped the decoder

  static int LineOut(const jbg85_dec_state *, unsigned char *start, size_t length,
                     unsigned long y, void *arg) {
    auto *self = static_cast<State *>(arg);
    BilevelImage &image = self->image;
    // Needed even though Start checks the height, because a header may leave the height unknown.
    if (y >= JbigDecoder::MaxRows) {
      self->refusal = "the page image has more than " + std::to_string(JbigDecoder::MaxRows) +
                      " rows";
      // A nonzero return stops the library, which then reports JBG_EOK_INTR; Decode and Finish
      // look for that and use the refusal text.
      return 1;
    }
    const uint64_t pixels = uint64_t{y + 1} * image.width;
    if (pixels > JbigDecoder::FreePixels + JbigDecoder::PixelsPerByte * self->bytesIn) {
      self->refusal = "the page image decodes to " + std::to_string(pixels) + " pixels from " +
                      std::to_string(self->bytesIn) +
                      " bytes, more than a printer's page image can stand for";
      return 1;
    }
    const size_t bytes = std::min(length, image.stride);
    // Clear the bits past the last pixel: the decoder leaves them as the encoder padded them.
    if (const uint32_t partial = image.width % 8; partial != 0 && bytes > 0) {
      start[bytes - 1] &= static_cast<uint8_t>(0xff00u >> partial);
    }
    image.blackDots += CountBlackDots({start, bytes}, image.width);
    AddRowMarks(image, {start, bytes}, static_cast<uint32_t>(y));
    if (self->keepRows) {
      image.bits.insert(image.bits.end(), start, start + bytes);
      // A short row is filled with zeros, so that kept row y begins at y * stride.
      image.bits.resize(image.bits.size() + (image.stride - bytes), 0);
    }
    self->rowsOut = static_cast<uint32_t>(y + 1);
    return 0;
  }

  void Start(uint64_t headerOffset) {
    if (header[0] != 0 || header[1] != 0 || header[2] != 1) {
      throw StreamError(headerOffset, "the page image is not a single-plane JBIG image (DL " +
                                          std::to_string(header[0]) + ", D " +
                                          std::to_string(header[1]) + ", P " +
                                          std::to_string(header[2]) + ")");
    }
    const uint32_t width = BigEndian32(&header[4]);
    const uint32_t height = BigEndian32(&header[8]);
    if (width == 0 || width > MaxWidth) {
      throw StreamError(headerOffset + 4, "the page image is " + std::to_string(width) +
                                              " dots wide (at most " + std::to_string(MaxWidth) +
                                              ")");
    }
    if (height != UnknownHeight && height > MaxRows) {
      throw StreamError(headerOffset + 8, "the page image of " + std::to_string(width) + " x " +
                                              std::to_string(height) + " dots is too large (at most " +
                                              std::to_string(MaxRows) + " rows)");
    }
    image.width = width;
    image.stride = (width + 7) / 8;
    // Three rows of working space: the one being decoded and the two above it that its context can
    // reach.
    lineBuffer.assign(image.stride * 3, 0);
    // The library keeps the addresses of lineBuffer and of this State, so neither may move
    // afterwards; the unique_ptr in JbigDecoder keeps the State in place.
    jbg85_dec_init(&decoder, lineBuffer.data(), lineBuffer.size(), &State::LineOut, this);
    started = true;
  }

  // Hands bytes to the decoder; a result other than "more, please" or "done" is a fault at the
  // byte the decoder stopped on.
  void Decode(const uint8_t *bytes, size_t count, uint64_t offset) {
    // Added before decoding, because LineOut runs inside jbg85_dec_in and weighs its pixels
    // against this count.
    bytesIn += count;
    while (count > 0) {
      // complete outlasts the call, so surplus bytes are refused both in the chunk that ends the
      // image and in a later one.
      if (complete) throw StreamError(offset, "bytes after the end of the page image");
      size_t used = 0;
      const int result = jbg85_dec_in(&decoder, const_cast<unsigned char *>(bytes), count, &used);
      if (result == JBG_EOK) {
        complete = true;
      } else if (result != JBG_EAGAIN) {
        const std::string why = (result == JBG_EOK_INTR)
                                    ? refusal
                                    : std::string("corrupt page image: ") +
                                          jbg85_strerror(result);
        throw StreamError(offset + used, why);
      }
      bytes += used;
      count -= used;
      offset += used;
      // Without progress the loop would never end. After completion it goes round again, so that
      // leftover bytes reach the throw above.
      if (used == 0 && !complete) break;
    }
  }
};

JbigDecoder::JbigDecoder(bool keepRows) : state_(std::make_unique<State>()) {
  state_->keepRows = keepRows;
}

JbigDecoder::~JbigDecoder() = default;

void JbigDecoder::Feed(std::span<const uint8_t> bytes, uint64_t streamOffset) {
  State &s = *state_;
  if (!s.started) {
    // The header may come split: with 12 bytes held, the next chunk gives 8, and what remains of
    // it goes to the decoder below.
    const size_t take = std::min(bytes.size(), HeaderSize - s.headerFill);
    std::copy_n(bytes.begin(), take, s.header.begin() + static_cast<ptrdiff_t>(s.headerFill));
    s.headerFill += take;
    if (s.headerFill < HeaderSize) return;
    s.Start(streamOffset + take - HeaderSize);
    // The library reads the header itself too, so the gathered bytes are handed on after the
    // checks.
    s.Decode(s.header.data(), HeaderSize, streamOffset + take - HeaderSize);
    bytes = bytes.subspan(take);
    streamOffset += take;
  }
  s.Decode(bytes.data(), bytes.size(), streamOffset);
}

BilevelImage JbigDecoder::Finish(uint64_t endOffset) {
  State &s = *state_;
  if (!s.started) {
    throw StreamError(endOffset, "the page image ends within its " +
                                     std::to_string(HeaderSize) + "-byte header");
  }
  if (!s.complete) {
    // Tells the library that no more data comes. It may still deliver rows through LineOut, hence
    // the look at refusal below.
    const int result = jbg85_dec_end(&s.decoder);
    if (result == JBG_EOK_INTR && !s.refusal.empty()) throw StreamError(endOffset, s.refusal);
    if (result != JBG_EOK) {
      throw StreamError(endOffset, std::string("the page image is incomplete: ") +
                                       jbg85_strerror(result));
    }
  }
  // The rows delivered set the height, since the header's own figure may be unknown.
  s.image.height = s.rowsOut;
  return std::move(s.image);
}

}  // namespace qelstream
