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

// The T.85 encoder holds only its rows and coder state; an image that is never finished (or has
// failed) is dropped by not feeding it again. Its buffers belong to the callback's owner.
JbigEncoder::~JbigEncoder() = default;

void JbigEncoder::Fail(const char *why) {
  Log(QEL_LOG_ERROR, kTag, "%s; the rest of the image is dropped", why);
  state_ = State::kFailed;
  buffer_ = nullptr;
  Discard();
}

void JbigEncoder::Discard() {
  next = discard_;
  end = discard_ + sizeof discard_;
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
  height_ = static_cast<uint32_t>(height);
  rowBytes_ = (static_cast<uint32_t>(width) + 7) / 8;
  // Taken now, so that no row needs an allocation.
  padded_.assign(rowBytes_, 0);
  capacity_ = 0;
  // No room yet: the first byte asks the callback for the first buffer.
  next = end = nullptr;
  t85_.Start(static_cast<uint32_t>(width), height_, this);
  state_ = State::kOpen;
}

// A row is read for (width + 7) / 8 bytes, never more than available: a shorter one is
// completed with white.
void JbigEncoder::EncodeRow(const uint8_t *row, size_t available) {
  if (row != nullptr && available < rowBytes_) {
    std::memcpy(padded_.data(), row, available);
    std::memset(padded_.data() + available, 0, rowBytes_ - available);
    row = padded_.data();
  }
  t85_.EncodeRow(row);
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
  if (count > height_ - t85_.rowsDone()) {
    Log(QEL_LOG_WARNING, kTag, "%u rows past the image height %u dropped",
        count - (height_ - t85_.rowsDone()), height_);
    count = height_ - t85_.rowsDone();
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
    if (t85_.rowsDone() < height_) {
      Log(QEL_LOG_TRACE, kTag, "%u white rows complete the image", height_ - t85_.rowsDone());
    }
    while (t85_.rowsDone() < height_ && state_ == State::kOpen) EncodeRow(nullptr, 0);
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
  auto count = static_cast<uint32_t>(next - buffer_);
  callback_(callbackArg_, &buffer, &count);
  buffer_ = nullptr;
  next = end = nullptr;
}

// The encoder has a byte to write and no room: the first request passes a null buffer address,
// later ones report the full buffer.
void JbigEncoder::Refill() {
  if (state_ != State::kOpen) {
    Discard();
    return;
  }
  void *const previous = buffer_;
  void *buffer = buffer_;
  uint32_t count = previous == nullptr ? 0 : capacity_;
  callback_(callbackArg_, &buffer, &count);
  if (buffer == nullptr || count == 0) {
    Fail("the output callback gave no buffer");
    return;
  }
  if (buffer == previous) {
    // The owner kept the old buffer: it has no room for us, and writing on would overwrite the
    // data it has just been told about.
    Fail("the output callback handed back the full buffer");
    return;
  }
  buffer_ = static_cast<uint8_t *>(buffer);
  capacity_ = count;
  next = buffer_;
  end = buffer_ + count;
}

}  // namespace varnel
