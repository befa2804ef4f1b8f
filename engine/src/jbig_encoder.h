// A page image encoder: 1-bit rows in, one JBIG bi-level image entity (ITU-T T.85) per image out,
// delivered into buffers that the owner's output callback hands out.
#pragma once

extern "C" {
#include <jbig85.h>
}

#include <cstdint>
#include <vector>

#include "qelrender/host_services.h"

namespace varnel {

class JbigEncoder {
 public:
  // Stripe height of the images: 128 rows keeps the decoder's state small and lets a printer
  // start on a stripe early, at a cost of a few bytes per stripe.
  static constexpr unsigned long kStripeRows = 128;
  // The tallest image taken (44 m of paper at 600 dpi): an image is padded with white rows to
  // its height at Finish, and a hostile height must not turn that into hours of work.
  static constexpr int32_t kMaxRows = 1 << 20;
  static constexpr int32_t kMaxWidth = 1 << 20;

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

  bool failed() const { return state_ == State::kFailed; }

 private:
  enum class State {
    kIdle,    // no image open: SetSize starts one
    kOpen,    // rows are taken up to the height
    kFailed,  // the callback gave no buffer: the rest of this image is dropped
  };

  static void DataOut(unsigned char *start, size_t length, void *self);
  void Emit(const uint8_t *bytes, size_t length);
  void EncodeRow(const uint8_t *row, size_t available);
  void ReportLast();
  void Fail(const char *why);

  int32_t pageWidth_;
  EncoderOutputFn callback_;
  void *callbackArg_;

  State state_ = State::kIdle;
  jbg85_enc_state jbig_{};
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t rowsDone_ = 0;
  size_t rowBytes_ = 0;
  uint8_t lastByteMask_ = 0xff;
  std::vector<uint8_t> lines_;  // the current row and the two before it, for the context model

  void *buffer_ = nullptr;  // the buffer handed out last, or null
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
};

}  // namespace varnel
