#include "jbig_encoder.h"

#include <algorithm>
#include <cstring>

#include "log.h"

namespace varnel {
namespace {

constexpr const char *kTag = "HostEncoder";

}  // namespace

JbigEncoder::JbigEncoder(int32_t width, EncoderOutputFn callback, void *callbackArg)
    : pageWidth_(width), callback_(callback), callbackArg_(callbackArg) {}

// The T.85 encoder state holds no memory of its own, so an image that is never finished (or
// has failed) is dropped by simply not feeding it again; its buffers belong to the callback's
// owner.
JbigEncoder::~JbigEncoder() = default;

void JbigEncoder::Fail(const char *why) {
  Log(QEL_LOG_ERROR, kTag, "%s; the rest of the image is dropped", why);
  state_ = State::kFailed;
  buffer_ = nullptr;
}

void JbigEncoder::SetSize(int32_t width, int32_t height) {
  if (state_ == State::kOpen) {
    Log(QEL_LOG_WARNING, kTag, "new size before the image was finished; finishing it");
    Finish();
  }
  state_ = State::kIdle;
  buffer_ = nullptr;
  if (width <= 0 || height <= 0 || width > kMaxWidth || height > kMaxRows) {
    Log(QEL_LOG_ERROR, kTag, "image size %dx%d refused", width, height);
    return;
  }
  if (width != pageWidth_) {
    // The image is encoded at the width it was given: a wider one than the encoder was made
    // for loses no column, a narrower one no room.
    Log(QEL_LOG_TRACE, kTag, "image width %d on an encoder made for %d", width, pageWidth_);
  }
  width_ = static_cast<uint32_t>(width);
  height_ = static_cast<uint32_t>(height);
  rowsDone_ = 0;
  rowBytes_ = (width_ + 7) / 8;
  // Bits past the last pixel of a row: the leftmost pixel is the most significant bit, so the
  // mask keeps the top (width % 8) bits of the last byte.
  lastByteMask_ = static_cast<uint8_t>((width_ % 8) == 0 ? 0xff : 0xff << (8 - width_ % 8));
  lines_.assign(rowBytes_ * 3, 0);
  used_ = 0;
  capacity_ = 0;

  jbg85_enc_init(&jbig_, width_, height_, &JbigEncoder::DataOut, this);
  // Typical prediction makes runs of white rows (margins, blank bands) cost almost nothing. No
  // adaptive template moves (mx 0) and the three-row template: every T.85 decoder reads this.
  jbg85_enc_options(&jbig_, JBG_TPBON, kStripeRows, 0);
  state_ = State::kOpen;
}

void JbigEncoder::EncodeRow(const uint8_t *row, size_t available) {
  uint8_t *line = lines_.data() + (rowsDone_ % 3) * rowBytes_;
  const size_t copied = row != nullptr ? std::min(available, rowBytes_) : 0;
  if (copied > 0) std::memcpy(line, row, copied);
  std::memset(line + copied, 0, rowBytes_ - copied);
  line[rowBytes_ - 1] &= lastByteMask_;
  uint8_t *previous = rowsDone_ >= 1 ? lines_.data() + ((rowsDone_ - 1) % 3) * rowBytes_ : nullptr;
  uint8_t *beforePrevious =
      rowsDone_ >= 2 ? lines_.data() + ((rowsDone_ - 2) % 3) * rowBytes_ : nullptr;
  ++rowsDone_;
  jbg85_enc_lineout(&jbig_, line, previous, beforePrevious);
}

void JbigEncoder::Write(const uint8_t *firstRow, int32_t rows, uint32_t bytesPerRow) {
  if (state_ != State::kOpen) {
    if (state_ == State::kIdle) {
      Log(QEL_LOG_ERROR, kTag, "%d rows refused: no image open", rows);
    }
    return;
  }
  if (rows <= 0) {
    if (rows < 0) Log(QEL_LOG_ERROR, kTag, "row count %d refused", rows);
    return;
  }
  if (firstRow != nullptr && bytesPerRow == 0 && rows > 1) {
    Log(QEL_LOG_ERROR, kTag, "%d rows with a stride of 0 refused", rows);
    return;
  }
  uint32_t count = static_cast<uint32_t>(rows);
  if (count > height_ - rowsDone_) {
    Log(QEL_LOG_WARNING, kTag, "%u rows past the image height %u dropped",
        count - (height_ - rowsDone_), height_);
    count = height_ - rowsDone_;
  }
  for (uint32_t r = 0; r < count && state_ == State::kOpen; ++r) {
    const uint8_t *row =
        firstRow != nullptr ? firstRow + static_cast<size_t>(r) * bytesPerRow : nullptr;
    EncodeRow(row, bytesPerRow);
  }
}

void JbigEncoder::Finish() {
  if (state_ == State::kOpen) {
    // An image with fewer rows than announced is completed with white rows: the page keeps the
    // height its header gave, and no decoder needs to know the new-length marker.
    if (rowsDone_ < height_) {
      Log(QEL_LOG_TRACE, kTag, "%u white rows complete the image", height_ - rowsDone_);
    }
    while (rowsDone_ < height_ && state_ == State::kOpen) EncodeRow(nullptr, 0);
    if (state_ == State::kOpen) ReportLast();
  } else if (state_ == State::kIdle) {
    Log(QEL_LOG_WARNING, kTag, "finish without an open image");
  }
  state_ = State::kIdle;
  buffer_ = nullptr;
}

// The last report tells the callback's owner how much of the last buffer holds data. The
// encoder then lets go of that buffer, so the next image starts with a first request again.
void JbigEncoder::ReportLast() {
  if (buffer_ == nullptr) return;
  void *buffer = buffer_;
  uint32_t count = used_;
  callback_(callbackArg_, &buffer, &count);
  buffer_ = nullptr;
}

void JbigEncoder::DataOut(unsigned char *start, size_t length, void *self) {
  static_cast<JbigEncoder *>(self)->Emit(start, length);
}

void JbigEncoder::Emit(const uint8_t *bytes, size_t length) {
  while (length > 0 && state_ == State::kOpen) {
    if (buffer_ == nullptr || used_ == capacity_) {
      // First request: a null buffer address; later ones report the full buffer.
      void *const previous = buffer_;
      uint32_t count = previous == nullptr ? 0 : used_;
      callback_(callbackArg_, &buffer_, &count);
      if (buffer_ == nullptr || count == 0) {
        Fail("the output callback gave no buffer");
        return;
      }
      if (buffer_ == previous) {
        // The owner kept the old buffer: it has no room for us, and writing on would overwrite
        // the data it has just been told about.
        Fail("the output callback handed back the full buffer");
        return;
      }
      capacity_ = count;
      used_ = 0;
    }
    const size_t room = capacity_ - used_;
    const size_t take = std::min(room, length);
    std::memcpy(static_cast<uint8_t *>(buffer_) + used_, bytes, take);
    used_ += static_cast<uint32_t>(take);
    bytes += take;
    length -= take;
  }
}

}  // namespace varnel
