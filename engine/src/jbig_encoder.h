// A page image encoder: 1-bit rows in, one JBIG bi-level image entity (ITU-T T.85) per image out,
// delivered into buffers that the owner's output callback hands out.
#pragma once

#include <cstdint>
#include <vector>

#include "encoded_ahead.h"
#include "qelrender/host_services.h"
#include "t85_encoder.h"

namespace varnel {

class JbigEncoder final : private T85Output {
 public:
  // Stripe height of the images: 128 rows keeps the decoder's state small and lets a printer
  // start on a stripe early, at a cost of a few bytes per stripe.
  static constexpr uint32_t StripeRows = T85Encoder::StripeRows;
  // The tallest image taken (44 m of paper at 600 dpi): an image is padded with white rows to
  // its height at Finish, and a hostile height must not turn that into hours of work.
  static constexpr int32_t MaxRows = 1 << 20;
  static constexpr int32_t MaxWidth = 1 << 20;

  // width is the page width the encoder is made for; each image takes the width SetSize gives.
  JbigEncoder(int32_t width, EncoderOutputFn callback, void *callbackArg);
  ~JbigEncoder();
  JbigEncoder(const JbigEncoder &) = delete;
  JbigEncoder &operator=(const JbigEncoder &) = delete;

  // Starts an image of width x height dots; an image still open is finished first. Rows are
  // read for this width: longer rows are clipped, shorter ones padded with white.
  void SetSize(int32_t width, int32_t height);
  // rows rows of bytesPerRow bytes from firstRow, or rows white rows when firstRow is null.
  void Write(const uint8_t *firstRow, int32_t rows, uint32_t bytesPerRow);
  // Pads the open image with white rows to its height; on return every byte of it has passed
  // through the callback.
  void Finish();

  bool failed() const { return state_ == State::Failed; }

 private:
  enum class State {
    Idle,    // no image open: SetSize starts one
    Open,    // rows are taken up to the height
    Failed,  // the callback gave no buffer: the rest of this image is dropped
  };

  void Refill() override;
  void Discard();
  void EncodeRow(const uint8_t *row, size_t available);
  // The row's bytes from the band encoded ahead when the row is the one encoded there; false
  // (and the encoder set to go on from the rows before) when not.
  bool Replay(const uint8_t *row);
  void LeaveAhead(uint32_t matched);
  void Emit(const uint8_t *bytes, size_t count);
  void ReportLast();
  void Fail(const char *why);

  int32_t pageWidth_;
  EncoderOutputFn callback_;
  void *callbackArg_;

  State state_ = State::Idle;
  T85Encoder t85_;
  uint32_t height_ = 0;
  uint32_t width_ = 0;
  size_t rowBytes_ = 0;
  uint32_t rowsTaken_ = 0;  // rows of the open image taken, replayed or encoded
  // Rows are compared with bands encoded ahead while replaying_: ahead_ holds the one being
  // compared, aheadBefore_ the one before it, whose encoder state the rows before ahead_ left.
  bool replaying_ = false;
  AheadBandPtr ahead_, aheadBefore_;
  std::vector<uint8_t> padded_;  // a row shorter than the image's, completed with white

  // The buffer handed out last, or null; the encoder writes into it through next and end.
  uint8_t *buffer_ = nullptr;
  uint32_t capacity_ = 0;
  // Where the bytes of a failed image go: they are dropped.
  uint8_t discard_[64] = {};
};

}  // namespace varnel
