#include "jbig_encoder.h"

#include <algorithm>
#include <cstring>

#include "log.h"

namespace varnel {
namespace {

constexpr const char *Tag = "HostEncoder";

// Where the bytes of rows encoded again go when they are out already.
struct DiscardOutput final : T85Output {
  uint8_t room[64];
  DiscardOutput() { Refill(); }
  void Refill() override {
    next = room;
    end = room + sizeof room;
  }
};

bool WhiteRow(const uint8_t *row, size_t bytes, uint8_t lastMask) {
  uint8_t any = row[bytes - 1] & lastMask;
  for (size_t i = 0; i + 1 < bytes; ++i) any |= row[i];
  return any == 0;
}

// Two rows of `bytes` bytes as the encoder reads them (null: white), the last byte under
// lastMask.
bool SameRow(const uint8_t *a, const uint8_t *b, size_t bytes, uint8_t lastMask) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return WhiteRow(a != nullptr ? a : b, bytes, lastMask);
  return std::memcmp(a, b, bytes - 1) == 0 && ((a[bytes - 1] ^ b[bytes - 1]) & lastMask) == 0;
}

}  // namespace

JbigEncoder::JbigEncoder(int32_t width, EncoderOutputFn callback, void *callbackArg)
    : pageWidth_(width), callback_(callback), callbackArg_(callbackArg) {}

// The T.85 encoder holds only its rows and coder state; an image that is never finished (or has
// failed) is dropped by not feeding it again. Its buffers belong to the callback's owner.
JbigEncoder::~JbigEncoder() = default;

void JbigEncoder::Fail(const char *why) {
  Log(QEL_LOG_ERROR, Tag, "%s; the rest of the image is dropped", why);
  state_ = State::Failed;
  buffer_ = nullptr;
  Discard();
}

void JbigEncoder::Discard() {
  next = discard_;
  end = discard_ + sizeof discard_;
}

void JbigEncoder::SetSize(int32_t width, int32_t height) {
  if (state_ == State::Open) {
    Log(QEL_LOG_WARNING, Tag, "new size before the image was finished; finishing it");
    Finish();
  }
  state_ = State::Idle;
  buffer_ = nullptr;
  replaying_ = false;
  ahead_.reset();
  aheadBefore_.reset();
  if (width <= 0 || height <= 0 || width > MaxWidth || height > MaxRows) {
    Log(QEL_LOG_ERROR, Tag, "image size %dx%d refused", width, height);
    return;
  }
  if (width != pageWidth_) {
    // The image is encoded at the width it was given: a wider one than the encoder was made
    // for loses no column, a narrower one no room.
    Log(QEL_LOG_TRACE, Tag, "image width %d on an encoder made for %d", width, pageWidth_);
  }
  height_ = static_cast<uint32_t>(height);
  width_ = static_cast<uint32_t>(width);
  rowsTaken_ = 0;
  replaying_ = true;  // until a row finds no band encoded ahead, or another row there
  rowBytes_ = (static_cast<uint32_t>(width) + 7) / 8;
  // Taken now, so that no row needs an allocation.
  padded_.assign(rowBytes_, 0);
  capacity_ = 0;
  // No room yet: the first byte asks the callback for the first buffer.
  next = end = nullptr;
  t85_.Start(static_cast<uint32_t>(width), height_, this);
  state_ = State::Open;
}

// A row is read for (width + 7) / 8 bytes, never more than available: a shorter one is
// completed with white.
void JbigEncoder::EncodeRow(const uint8_t *row, size_t available) {
  if (row != nullptr && available < rowBytes_) {
    std::memcpy(padded_.data(), row, available);
    std::memset(padded_.data() + available, 0, rowBytes_ - available);
    row = padded_.data();
  }
  if (!replaying_ || !Replay(row)) t85_.EncodeRow(row);
  ++rowsTaken_;
}

bool JbigEncoder::Replay(const uint8_t *row) {
  const uint32_t at = rowsTaken_;
  if (ahead_ == nullptr || at == ahead_->top + ahead_->rows) {
    AheadBandPtr band = TakeAhead(width_, height_, at, ahead_ != nullptr ? ahead_->image : 0);
    if (band == nullptr) {
      LeaveAhead(ahead_ != nullptr ? ahead_->rows : 0);
      return false;
    }
    aheadBefore_ = std::move(ahead_);
    ahead_ = std::move(band);
  }
  const uint32_t i = at - ahead_->top;
  const auto lastMask = static_cast<uint8_t>(width_ % 8 != 0 ? 0xff << (8 - width_ % 8) : 0xff);
  if (!SameRow(ahead_->Row(i), row, rowBytes_, lastMask)) {
    LeaveAhead(i);
    return false;
  }
  const uint32_t from = i == 0 ? 0 : ahead_->ends[i - 1];
  Emit(ahead_->bytes.data() + from, ahead_->ends[i] - from);
  CountReplayed(1);
  return true;
}

// The next row is not the one encoded ahead (or none was): the encoder goes on from the state
// after the row before it, that is after the band before ahead_ and matched rows of ahead_,
// which it codes again into a discarding output, their bytes being out already. The states are
// of an encoder of this very size, so they copy without allocating.
void JbigEncoder::LeaveAhead(uint32_t matched) {
  replaying_ = false;
  if (ahead_ == nullptr) return;  // nothing was offered for this image: t85_ is as it started
  CountFallback(rowsTaken_);
  if (matched == ahead_->rows) {
    t85_ = ahead_->after;
  } else {
    if (aheadBefore_ != nullptr) t85_ = aheadBefore_->after;  // else as it started
    DiscardOutput discard;
    t85_.SetOutput(&discard);
    for (uint32_t i = 0; i < matched; ++i) t85_.EncodeRow(ahead_->Row(i));
  }
  t85_.SetOutput(this);
  ahead_.reset();
  aheadBefore_.reset();
}

// Bytes encoded ahead go out as the encoder puts its own: into the room it has, asking for
// more when a byte has to go out and there is none.
void JbigEncoder::Emit(const uint8_t *bytes, size_t count) {
  while (count > 0) {
    if (next == end) Refill();
    const size_t n = std::min(count, static_cast<size_t>(end - next));
    std::memcpy(next, bytes, n);
    next += n;
    bytes += n;
    count -= n;
  }
}

void JbigEncoder::Write(const uint8_t *firstRow, int32_t rows, uint32_t bytesPerRow) {
  if (state_ != State::Open) {
    if (state_ == State::Idle) {
      Log(QEL_LOG_ERROR, Tag, "%d rows refused: no image open", rows);
    }
    return;
  }
  if (rows <= 0) {
    if (rows < 0) Log(QEL_LOG_ERROR, Tag, "row count %d refused", rows);
    return;
  }
  if (firstRow != nullptr && bytesPerRow == 0 && rows > 1) {
    Log(QEL_LOG_ERROR, Tag, "%d rows with a stride of 0 refused", rows);
    return;
  }
  uint32_t count = static_cast<uint32_t>(rows);
  if (count > height_ - rowsTaken_) {
    Log(QEL_LOG_WARNING, Tag, "%u rows past the image height %u dropped",
        count - (height_ - rowsTaken_), height_);
    count = height_ - rowsTaken_;
  }
  for (uint32_t r = 0; r < count && state_ == State::Open; ++r) {
    const uint8_t *row =
        firstRow != nullptr ? firstRow + static_cast<size_t>(r) * bytesPerRow : nullptr;
    EncodeRow(row, bytesPerRow);
  }
}

void JbigEncoder::Finish() {
  if (state_ == State::Open) {
    // An image with fewer rows than announced is completed with white rows: the page keeps the
    // height its header gave, and no decoder needs to know the new-length marker.
    if (rowsTaken_ < height_) {
      Log(QEL_LOG_TRACE, Tag, "%u white rows complete the image", height_ - rowsTaken_);
    }
    while (rowsTaken_ < height_ && state_ == State::Open) EncodeRow(nullptr, 0);
    if (state_ == State::Open) ReportLast();
  } else if (state_ == State::Idle) {
    Log(QEL_LOG_WARNING, Tag, "finish without an open image");
  }
  state_ = State::Idle;
  buffer_ = nullptr;
  replaying_ = false;
  ahead_.reset();
  aheadBefore_.reset();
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
  if (state_ != State::Open) {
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
