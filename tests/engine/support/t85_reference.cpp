/*
 * Produces the same bilevel image through two encoders, so that tests can compare their bytes: the
 * jbig85 library line by line, and the engine's host encoder band by band. The engine run can also
 * be offered bands encoded ahead, from the same or a different image. A separate helper gathers
 * the image data of each page from a job stream.
 */
#include "support/t85_reference.h"

extern "C" {
#include <jbig85.h>
}

#include <varnel/varnel.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "qelrender/encoder_records.h"
#include "qelrender/host_services.h"

namespace varneltest {
namespace {

void AppendBytes(unsigned char *start, size_t length, void *out) {
  auto *bytes = static_cast<std::vector<uint8_t> *>(out);
  bytes->insert(bytes->end(), start, start + length);
}

// Destination of the engine's output. buffer holds two halves of size bytes each, which Collect
// hands out in turn.
struct Collector {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> buffer;
  uint32_t size = 0;
};

// Hands out one buffer over and over, moving what it held into bytes: a fresh address each time
// is not needed, only a buffer other than the one reported full, so two alternate.
void Collect(void *arg, void **buffer, uint32_t *count) {
  auto *collector = static_cast<Collector *>(arg);
  // The first call comes with a null buffer and has nothing to collect; it only asks for somewhere
  // to write.
  if (*buffer != nullptr) {
    const auto *start = static_cast<const uint8_t *>(*buffer);
    collector->bytes.insert(collector->bytes.end(), start, start + *count);
  }
  // With size 65536, a report of 65536 gets the other half in return, while one of 100 is stored
  // and ends the exchange.
  if (*buffer != nullptr && *count < collector->size) return;  // the last report
  uint8_t *const first = collector->buffer.data();
  uint8_t *const second = first + collector->size;
  *buffer = *buffer == first ? second : first;
  *count = collector->size;
}

}  // namespace

std::vector<uint8_t> EncodeWithJbg85(const T85Input &input) {
  std::vector<uint8_t> out;
  const size_t rowBytes = (input.width + 7) / 8;
  // The encoder needs the current line and the two above it, so three slots are used in rotation.
  // For y 4 the line goes to slot 1, with row 3 in slot 0 and row 2 in slot 2.
  std::vector<uint8_t> lines(rowBytes * 3, 0);
  jbg85_enc_state state;
  jbg85_enc_init(&state, input.width, input.height, &AppendBytes, &out);
  // Typical prediction on, 128 lines per stripe and no adaptive template movement; this has to be
  // set before the first line goes out.
  jbg85_enc_options(&state, JBG_TPBON, 128, 0);
  for (uint32_t y = 0; y < input.height; ++y) {
    uint8_t *line = lines.data() + (y % 3) * rowBytes;
    // Clearing the reused slot makes rows past rowsGiven white, as well as the end of a row whose
    // stride is shorter than rowBytes.
    std::memset(line, 0, rowBytes);
    if (y < input.rowsGiven && input.rows != nullptr) {
      std::memcpy(line, input.rows + y * input.stride, std::min(rowBytes, input.stride));
    }
    uint8_t *above = y >= 1 ? lines.data() + ((y + 2) % 3) * rowBytes : nullptr;
    uint8_t *above2 = y >= 2 ? lines.data() + ((y + 1) % 3) * rowBytes : nullptr;
    jbg85_enc_lineout(&state, line, above, above2);
  }
  return out;
}

std::vector<uint8_t> EncodeWithEngine(const T85Input &input, uint32_t bandRows,
                                      uint32_t bufferSize) {
  return EncodeWithEngineAhead(input, {}, bandRows, bufferSize);
}

std::vector<uint8_t> EncodeWithEngineAhead(const T85Input &input, const T85Input &ahead,
                                           uint32_t bandRows, uint32_t bufferSize) {
  std::unique_ptr<varnel::AheadEncoder> aheadEncoder;
  // A default T85Input has width 0, which turns the ahead encoding off; EncodeWithEngine relies on
  // this.
  if (ahead.width != 0) {
    aheadEncoder = std::make_unique<varnel::AheadEncoder>(static_cast<int32_t>(ahead.width),
                                                          static_cast<int32_t>(ahead.height));
  }
  const size_t rowBytes = (ahead.width + 7) / 8;
  uint32_t offered = 0;
  // The next band of `ahead`, rows as the encoder reads them, offered.
  const auto offer = [&](uint32_t rows) {
    if (aheadEncoder == nullptr || offered >= ahead.height) return;
    // Shortens the last band, so offered never passes ahead.height.
    rows = std::min(rows, ahead.height - offered);
    std::vector<uint8_t> bits;
    // Without source rows, bits stays empty instead of becoming a block of zeros. Otherwise rows
    // beyond rowsGiven are left white.
    if (ahead.rows != nullptr) {
      bits.assign(rows * rowBytes, 0);
      for (uint32_t r = 0; r < rows && offered + r < ahead.rowsGiven; ++r) {
        std::memcpy(bits.data() + r * rowBytes, ahead.rows + (offered + r) * ahead.stride,
                    std::min(rowBytes, ahead.stride));
      }
    }
    varnel::OfferAhead(aheadEncoder->Encode(std::move(bits), static_cast<int32_t>(rows),
                                            static_cast<uint32_t>(rowBytes)));
    offered += rows;
  };
  Collector collector;
  collector.size = bufferSize;
  collector.buffer.assign(static_cast<size_t>(bufferSize) * 2, 0);
  void *encoder = HostEncoderCreate(static_cast<int32_t>(input.width), 0, &Collect, &collector);
  // Nothing has been offered yet at this point, so returning early leaves no ahead bands behind.
  if (encoder == nullptr) return {};
  EncoderSizeBlock block{};
  block.width = static_cast<int32_t>(input.width);
  block.height = static_cast<int32_t>(input.height);
  HostEncoderSetSize(encoder, &block, sizeof block);
  for (uint32_t top = 0; top < input.rowsGiven; top += bandRows) {
    const uint32_t rows = std::min(bandRows, input.rowsGiven - top);
    const uint8_t *first = input.rows != nullptr ? input.rows + top * input.stride : nullptr;
    // Each ahead band is offered before the matching write, so it is already there when the
    // encoder gets those rows.
    offer(rows);
    HostEncoderWrite(encoder, first, static_cast<int32_t>(rows),
                     static_cast<uint32_t>(input.stride));
  }
  while (offered < ahead.height && aheadEncoder != nullptr) offer(bandRows);
  HostEncoderFinish(encoder);
  HostEncoderDestroy(encoder);
  // Withdraws what was offered once the encoder is gone, so that leftovers do not carry over into
  // a later run.
  varnel::DropAhead();
  // bytes is a member of a local, which return would copy without the explicit move.
  return std::move(collector.bytes);
}

// Chunks are joined into one image until a page start appears in the text between two of them. The
// first chunk opens a page even when no page start precedes it.
std::vector<std::vector<uint8_t>> PageImages(const std::string &stream) {
  static const std::string PageStart = "@PJL SET PAGESTATUS=START\r\n";
  static const std::string Line = "@PJL SET IMAGELEN=";
  std::vector<std::vector<uint8_t>> pages;
  size_t at = 0;
  size_t textFrom = 0;  // where the text since the last chunk starts
  while ((at = stream.find(Line, at)) != std::string::npos) {
    if (pages.empty() ||
        stream.substr(textFrom, at - textFrom).find(PageStart) != std::string::npos) {
      pages.emplace_back();
    }
    const size_t number = at + Line.size();
    const size_t end = stream.find("\r\n", number);
    const size_t length = std::stoul(stream.substr(number, end - number));
    pages.back().insert(pages.back().end(), stream.begin() + static_cast<std::ptrdiff_t>(end + 2),
                        stream.begin() + static_cast<std::ptrdiff_t>(end + 2 + length));
    // Both positions jump over the chunk, so image bytes are searched neither for a length line
    // nor for a page start.
    at = textFrom = end + 2 + length;
  }
  return pages;
}

}  // namespace varneltest
