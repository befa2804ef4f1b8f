// Reading a job stream: the UEL framing, the PJL lines and the image bytes that each IMAGELEN
// line announces, each with its byte offset from the start of the stream. The reader checks the
// bytes only; what the lines mean is the inspector's business.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qelstream {

struct StreamItem {
  enum class Kind {
    JobStart,   // "\x1b%-12345X@PJL\r\n"
    JobEnd,     // "\x1b%-12345X\r\n"
    Line,       // one "@PJL ..." line; text without its CR LF
    ImageData,  // the bytes that the IMAGELEN line before announced
  };
  Kind kind = Kind::Line;
  uint64_t offset = 0;  // of the item's first byte
  std::string_view text;
  std::span<const uint8_t> data;
};

class JobStreamReader {
 public:
  explicit JobStreamReader(std::span<const uint8_t> stream) : stream_(stream) {}

  // The next item; false at the end of the stream. Throws StreamError on bytes that do not belong
  // in a job stream, a truncated line or image, or a stream that ends inside a job.
  bool Next(StreamItem &item);

  // Longest PJL line taken, CR LF included; the module's lines are far shorter.
  static constexpr size_t MaxLineLength = 512;

 private:
  std::string_view TakeLine(uint64_t start);

  std::span<const uint8_t> stream_;
  uint64_t pos_ = 0;
  bool inJob_ = false;
  uint64_t jobOffset_ = 0;
  uint64_t pendingImage_ = 0;  // bytes owed to the last IMAGELEN line
  bool imagePending_ = false;
};

// The value of "@PJL SET NAME=value" when the line sets NAME, else an empty view and false.
bool PjlSetValue(std::string_view line, std::string_view name, std::string_view &value);

}  // namespace qelstream
