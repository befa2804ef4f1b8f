// PNM images, P1 to P6: a header of whitespace-separated numbers with '#' comments, then the
// samples, as text (P1 to P3) or binary (P4 to P6). A file may hold several images one after
// another; each becomes a page.
#include <cctype>
#include <string>

#include "documents.h"
#include "host_error.h"

using qelbase::FailureKind;
using qelbase::HostError;

namespace qelinputs {
namespace {

// Largest image taken, so that a damaged header cannot ask for gigabytes.
constexpr uint64_t MaxSamples = uint64_t{1} << 30;

class PnmReader {
 public:
  PnmReader(const std::vector<uint8_t> &bytes, const std::string &name)
      : bytes_(bytes), name_(name) {}

  bool AtEnd() {
    SkipSpace();
    return pos_ >= bytes_.size();
  }

  RasterImage Image() {
    const size_t start = pos_;
    if (pos_ + 2 > bytes_.size() || bytes_[pos_] != 'P' || bytes_[pos_ + 1] < '1' ||
        bytes_[pos_ + 1] > '6') {
      Fail(start, "not a PNM image (no P1 to P6 magic number)");
    }
    const int kind = bytes_[pos_ + 1] - '0';
    pos_ += 2;
    RasterImage image;
    image.width = Number("width");
    image.height = Number("height");
    const bool bitmap = kind == 1 || kind == 4;
    const uint32_t maxValue = bitmap ? 1 : Number("maximum value");
    if (image.width == 0 || image.height == 0) Fail(start, "the image has no pixels");
    if (maxValue == 0 || maxValue > 65535) Fail(start, "maximum value out of range 1 to 65535");
    image.channels = (kind == 3 || kind == 6) ? 3 : 1;
    const uint64_t samples = uint64_t{image.width} * image.height * image.channels;
    if (samples > MaxSamples) Fail(start, "the image is too large");
    const bool binary = kind >= 4;
    // Every sample takes at least a byte (a bit for P4), so the bytes left bound the image.
    const uint64_t needed = kind == 4 ? uint64_t{(image.width + 7) / 8} * image.height
                                      : samples * (binary && maxValue > 255 ? 2 : 1);
    if (binary) {
      // One whitespace byte ends the header; the samples follow it directly.
      if (pos_ >= bytes_.size() || !std::isspace(bytes_[pos_])) {
        Fail(pos_, "no whitespace after the header");
      }
      ++pos_;
    }
    if (needed > bytes_.size() - std::min(pos_, bytes_.size())) {
      Fail(pos_, "the image data is truncated");
    }
    image.samples.resize(samples);
    if (kind == 4) {
      const size_t rowBytes = (image.width + 7) / 8;
      for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
          const uint8_t byte = bytes_[pos_ + y * rowBytes + x / 8];
          // A set bit is black; the most significant bit is the leftmost pixel.
          image.samples[size_t(y) * image.width + x] = (byte & (0x80 >> (x % 8))) ? 0 : 255;
        }
      }
      pos_ += rowBytes * image.height;
      return image;
    }
    for (uint64_t i = 0; i < samples; ++i) {
      uint32_t value;
      if (kind == 1) {
        SkipSpace();
        if (pos_ >= bytes_.size()) Fail(pos_, "the image data is truncated");
        const uint8_t c = bytes_[pos_++];
        if (c != '0' && c != '1') Fail(pos_ - 1, "a P1 pixel is neither 0 nor 1");
        image.samples[i] = c == '1' ? 0 : 255;
        continue;
      }
      if (!binary) {
        value = Number("sample");
      } else if (maxValue > 255) {
        value = uint32_t{bytes_[pos_]} << 8 | bytes_[pos_ + 1];
        pos_ += 2;
      } else {
        value = bytes_[pos_++];
      }
      if (value > maxValue) Fail(pos_ - 1, "a sample exceeds the maximum value");
      image.samples[i] = static_cast<uint8_t>((value * 255 + maxValue / 2) / maxValue);
    }
    return image;
  }

 private:
  [[noreturn]] void Fail(size_t offset, const std::string &why) {
    throw HostError(FailureKind::Input,
                    name_ + ": corrupt PNM image at byte " + std::to_string(offset) + ": " + why);
  }

  void SkipSpace() {
    while (pos_ < bytes_.size()) {
      if (bytes_[pos_] == '#') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
      } else if (std::isspace(bytes_[pos_])) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  uint32_t Number(const char *what) {
    SkipSpace();
    const size_t start = pos_;
    uint64_t value = 0;
    while (pos_ < bytes_.size() && std::isdigit(bytes_[pos_])) {
      value = value * 10 + (bytes_[pos_++] - '0');
      if (value > 0xffffffu) Fail(start, std::string(what) + " out of range");
    }
    if (pos_ == start) {
      Fail(start, pos_ >= bytes_.size() ? std::string("the image ends before its ") + what
                                        : std::string("expected the ") + what);
    }
    return static_cast<uint32_t>(value);
  }

  const std::vector<uint8_t> &bytes_;
  const std::string &name_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<RasterImage> DecodePnm(const std::vector<uint8_t> &bytes, const std::string &name) {
  PnmReader reader(bytes, name);
  std::vector<RasterImage> images;
  do {
    images.push_back(reader.Image());
  } while (!reader.AtEnd());
  return images;
}

}  // namespace qelinputs
