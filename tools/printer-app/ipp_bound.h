// The bound on an IPP message that qelprinter reads: how deep collections nest and how long its
// attribute section is, checked byte by byte as the message arrives, before libcups's reader (which
// recurses once per nested collection on the client thread's stack) has seen the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelprinter {

class IppMessageBound {
 public:
  // Collections inside collections: as deep as libcups's own reader accepts from 2.4.x on; no
  // attribute of IPP Everywhere nests more than three.
  static constexpr int MaxDepth = 10;
  // The header and attributes, document data not counted: far above any request a client sends
  // and any answer the server gives its own sub-commands.
  static constexpr size_t MaxBytes = size_t{4} << 20;

  // Takes the next bytes of the message in order; false once they break a bound (Why says which),
  // and for every byte after that.
  bool Take(const uint8_t *bytes, size_t count);
  // The end-of-attributes tag was seen: the rest is document data.
  bool AtEnd() const { return field_ == Field::Done; }
  const char *Why() const { return why_; }

 private:
  enum class Field { Header, Tag, ExtensionTag, NameLength, Name, ValueLength, Value, Done };
  bool TakeByte(uint8_t byte);
  void Start(Field field, size_t bytes);
  void TagRead();
  bool ValueLengthRead();

  Field field_ = Field::Header;
  size_t left_ = 8;      // bytes still to come of the current field
  uint32_t number_ = 0;  // the big-endian number of a length or extension field so far
  uint32_t tag_ = 0;     // the value tag of the attribute being read
  int depth_ = 0;
  size_t total_ = 0;
  const char *why_ = nullptr;
};

}  // namespace qelprinter
