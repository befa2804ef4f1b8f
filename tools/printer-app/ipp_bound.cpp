/*
 * Walks an IPP message as a state machine whose state outlives each call, so the bytes may be
 * split between calls at any point. Take checks the total and hands each byte to TakeByte, which
 * counts down the current field and, at its last byte, picks the next one through Start. Only tags
 * and lengths are interpreted; names and values are just counted past. A broken bound is kept in
 * why_ and ends the walk for good.
 */
#include "ipp_bound.h"

namespace qelprinter {
namespace {

constexpr uint32_t EndOfAttributes = 0x03;
constexpr uint32_t FirstValueTag = 0x10;
constexpr uint32_t Extension = 0x7f;
constexpr uint32_t BeginCollection = 0x34;
constexpr uint32_t EndCollection = 0x37;

}  // namespace

bool IppMessageBound::Take(const uint8_t *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (why_ != nullptr) return false;
    // Document data after the end tag does not count towards MaxBytes.
    if (field_ == Field::Done) return true;
    if (++total_ > MaxBytes) {
      why_ = "IPP message longer than the server accepts";
      return false;
    }
    if (!TakeByte(bytes[i])) return false;
  }
  return why_ == nullptr;
}

void IppMessageBound::Start(Field field, size_t bytes) {
  field_ = field;
  left_ = bytes;
  number_ = 0;
}

void IppMessageBound::TagRead() {
  if (tag_ == EndOfAttributes) {
    Start(Field::Done, 0);
  } else if (tag_ < FirstValueTag) {
    Start(Field::Tag, 1);  // a group tag: the next attribute follows
  } else {
    Start(Field::NameLength, 2);
  }
}

bool IppMessageBound::ValueLengthRead() {
  // Ten open collections pass, the eleventh is refused.
  if (tag_ == BeginCollection && ++depth_ > MaxDepth) {
    why_ = "IPP collections nested deeper than the server accepts";
    return false;
  }
  if (tag_ == EndCollection && depth_ > 0) --depth_;
  // An empty value goes straight to the next tag: a Value field of 0 bytes would make --left_ wrap
  // around.
  if (number_ == 0) {
    Start(Field::Tag, 1);
  } else {
    Start(Field::Value, number_);
  }
  return true;
}

bool IppMessageBound::TakeByte(uint8_t byte) {
  // Big-endian: the length bytes 0x01 0x02 give 258.
  number_ = (number_ << 8) | byte;
  --left_;
  switch (field_) {
    case Field::Header:
      if (left_ == 0) Start(Field::Tag, 1);
      return true;
    case Field::Tag:
      if (byte == Extension) {
        Start(Field::ExtensionTag, 4);
      } else {
        tag_ = byte;
        TagRead();
      }
      return true;
    case Field::ExtensionTag:
      if (left_ == 0) {
        tag_ = number_;
        Start(Field::NameLength, 2);
      }
      return true;
    case Field::NameLength:
      if (left_ == 0) {
        if (number_ == 0) {
          Start(Field::ValueLength, 2);
        } else {
          Start(Field::Name, number_);
        }
      }
      return true;
    case Field::Name:
      if (left_ == 0) Start(Field::ValueLength, 2);
      return true;
    case Field::ValueLength:
      return left_ != 0 || ValueLengthRead();
    case Field::Value:
      if (left_ == 0) Start(Field::Tag, 1);
      return true;
    case Field::Done:
      return true;
  }
  return true;
}

}  // namespace qelprinter
