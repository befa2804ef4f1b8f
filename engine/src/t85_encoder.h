// The engine's T.85 bit-stream encoder: one JBIG bi-level image entity (ITU-T T.85) per image,
// written straight into the output buffers of its owner. The stream is the one every T.85 reader
// of our printers takes: the 20-byte header, stripes of 128 rows ended by SDNORM that keep the
// coder's probability states and the rows above across stripes, typical prediction on, the
// three-row template without adaptive-template moves, fixed height.
//
// Speed comes from two facts of halftoned pages: most pixels are white with a white template
// (context 0), coded as a run in a few steps; and most other pixels are an MPS that needs no
// renormalisation, one load, one subtraction and one test. Bytes and carries are out of line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel {

// Where the encoder's bytes go: [next, end) is room handed out by the owner. Refill is called
// when a byte must go out and the room is used up; it must leave room (a discarding area, when
// the owner has none to give).
class T85Output {
 public:
  uint8_t *next = nullptr;
  uint8_t *end = nullptr;
  virtual void Refill() = 0;

 protected:
  ~T85Output() = default;
};

class T85Encoder {
 public:
  static constexpr uint32_t StripeRows = 128;
  // The entries of a run of free pixels in a line's plan: RunToken, then the run's length,
  // its lower 16 bits and its upper 16.
  static constexpr size_t RunEntries = 3;

  // A new image of width x height dots (both at least 1). Nothing is written until the first row.
  void Start(uint32_t width, uint32_t height, T85Output *output);
  // Rows of the image, (width + 7) / 8 bytes each: the leftmost pixel in the most significant bit,
  // a set bit black. Of the last byte only the pixels inside the width are read. A null row is
  // white. Rows past the height are ignored.
  void EncodeRow(const uint8_t *row);
  uint32_t rowsDone() const { return rowsDone_; }
  // Where the bytes go from now on. An encoder is copied with its whole state (rows, contexts,
  // coder), so that a copy goes on exactly where the original was, into another output.
  void SetOutput(T85Output *output) { output_ = output; }

 private:
  // The QM coder's registers as in the T.82 encoder: A the interval size, C its base, ct the
  // shifts left before the next bytes (WideBytes of them at once, one at a time at the end of
  // a stripe), a byte held back for a carry (-1: none) and a count of held 0xff bytes.
  struct Coder {
    uint32_t a;
    uint64_t c;
    int32_t ct;
    int32_t buffer;
    uint32_t heldFf;
  };

  void PutByte(uint8_t byte) {
    if (output_->next == output_->end) output_->Refill();
    *output_->next++ = byte;
  }
  void PutBytes(const uint8_t *bytes, size_t count);
  static constexpr int32_t WideBytes = 4;
  void ByteOut(Coder &coder, uint32_t temp);
  void BytesOut(Coder &coder);
  void Narrow(Coder &coder);
  void Renormalise(Coder &coder);
  void EncodeSlow(Coder &coder, uint32_t symbol);
  void EncodeRun(Coder &coder, uint32_t symbol, uint32_t count);
  void NextState(uint32_t symbol, uint64_t entry);
  void EncodeLine(Coder &coder, const uint8_t *line, const uint8_t *above, const uint8_t *above2);
  void EncodeLineWide(Coder &coder, const uint8_t *line, const uint8_t *above,
                      const uint8_t *above2);
  template <typename ChunkSymbols>
  void PlanLine(Coder &coder, const uint8_t *line, const uint8_t *above, const uint8_t *above2,
                ChunkSymbols chunkSymbols);
  void CodePlan(Coder &coder, const uint16_t *plan, uint16_t *planEnd);
  void Flush(Coder &coder);
  void WriteHeader();

  T85Output *output_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t rowBytes_ = 0;
  uint32_t rowsDone_ = 0;
  uint32_t stripeRow_ = 0;      // rows done in the current stripe
  bool typicalBefore_ = false;  // the last line was typical (equal to the one above)
  bool wideLines_ = false;      // plans are made with AVX-512 VBMI
  Coder coder_{};
  // Per context and pixel value (index symbol = context << 1 | pixel), what coding that symbol
  // needs: bits 0-15 the context's Qe and bit 17 whether the symbol is the LPS, so that the low
  // word is what an MPS subtracts from A, and for the LPS NotMps + Qe, more than A can be, so
  // that the one test of the common case fails; bits 32-35 the shifts that renormalise an A of
  // Qe; bits 40-47 the context's state index and MPS as 2 * state + MPS, bits 48-55 that pair
  // after this symbol renormalises. The two entries of a context change together, from a table.
  static constexpr uint32_t NotMps = 0x20000;
  // A line's plan (plan_), the order in which its pixels are coded: symbols, and runs of free
  // pixels, RunEntries each, and EndToken at its end. The tokens' entries in coding_ are always
  // NotMps, so that they leave the common case as an LPS does.
  static constexpr uint16_t RunToken = 2048;
  static constexpr uint16_t EndToken = 2049;
  alignas(16) uint64_t coding_[2048 + 2] = {};
  // Three rows (current, above, two above) in turn, each with PadBefore zero bytes before and
  // PadAfter after its pixels, so that 64-bit windows may be loaded across both edges.
  std::vector<uint8_t> rows_;
  size_t rowStride_ = 0;
  std::vector<uint16_t> plan_;
};

}  // namespace varnel
