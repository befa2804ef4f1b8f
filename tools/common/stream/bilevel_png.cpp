// PNG output of decoded page images.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "atomic_output.h"
#include "bilevel_image.h"
#include "host_error.h"

using qelbase::FailureKind;
using qelbase::HostError;

namespace qelstream {
namespace {

struct PngSink {
  AtomicOutput *output;
  int error = 0;
  char message[200] = {};
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto *sink = static_cast<PngSink *>(png_get_io_ptr(png));
  if (sink->error == 0) sink->error = sink->output->Write({data, length});
}

void PngFlush(png_structp) {}

void PngError(png_structp png, png_const_charp message) {
  auto *sink = static_cast<PngSink *>(png_get_error_ptr(png));
  std::strncpy(sink->message, message, sizeof sink->message - 1);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The picture's rows, one at a time: `depth` bits a pixel, gray, 0 black.
struct PictureRows {
  uint32_t width = 0, height = 0;
  int depth = 1;
  const png_byte *(*row)(void *context, uint32_t y) = nullptr;
  void *context = nullptr;
};

// Runs libpng between setjmp and its longjmp; holds no object with a destructor.
bool EncodePng(PngSink &sink, const PictureRows &rows, int dpiX, int dpiY) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  png_set_IHDR(png, info, rows.width, rows.height, rows.depth, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Dots per inch to dots per metre, rounded.
  png_set_pHYs(png, info, static_cast<png_uint_32>((dpiX * 10000 + 127) / 254),
               static_cast<png_uint_32>((dpiY * 10000 + 127) / 254), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (uint32_t y = 0; y < rows.height; ++y) {
    png_write_row(png, rows.row(rows.context, y));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The page image's rows as 1-bit gray: the image marks black with a set bit, PNG with 0.
struct DotRows {
  const BilevelImage *image;
  std::vector<png_byte> row;

  static const png_byte *Row(void *context, uint32_t y) {
    auto *self = static_cast<DotRows *>(context);
    const uint8_t *in = self->image->bits.data() + y * self->image->stride;
    for (size_t i = 0; i < self->row.size(); ++i) self->row[i] = static_cast<png_byte>(~in[i]);
    return self->row.data();
  }
};

// The page image's rows with `across` dots to a pixel, as 8-bit gray: black where every dot is
// black, white where none is, gray 128 between.
struct SquareRows {
  const BilevelImage *image;
  uint32_t across;
  std::vector<png_byte> row;

  static const png_byte *Row(void *context, uint32_t y) {
    auto *self = static_cast<SquareRows *>(context);
    const BilevelImage &image = *self->image;
    const uint8_t *in = image.bits.data() + y * image.stride;
    for (size_t x = 0; x < self->row.size(); ++x) {
      const uint32_t first = static_cast<uint32_t>(x) * self->across;
      const uint32_t end = std::min(first + self->across, image.width);
      uint32_t black = 0;
      for (uint32_t dot = first; dot < end; ++dot) black += (in[dot / 8] >> (7 - dot % 8)) & 1u;
      self->row[x] = black == 0 ? 255 : black == end - first ? 0 : 128;
    }
    return self->row.data();
  }
};

}  // namespace

void WriteBilevelPng(const std::string &path, const BilevelImage &image, int dpiX, int dpiY,
                     PngPixels pixels) {
  if (image.width == 0 || image.height == 0) {
    throw HostError(FailureKind::Output, path + ": the page image is empty");
  }
  AtomicOutput output(path);
  PngSink sink{&output};
  // Square pixels need a whole number of dots across to one down.
  const bool square = pixels == PngPixels::Square && dpiY > 0 && dpiX > dpiY && dpiX % dpiY == 0;
  bool encoded;
  if (square) {
    const uint32_t across = static_cast<uint32_t>(dpiX / dpiY);
    SquareRows rows{&image, across, std::vector<png_byte>((image.width + across - 1) / across)};
    encoded = EncodePng(sink, {static_cast<uint32_t>(rows.row.size()), image.height, 8,
                               &SquareRows::Row, &rows},
                        dpiY, dpiY);
  } else {
    DotRows rows{&image, std::vector<png_byte>(image.stride)};
    encoded = EncodePng(sink, {image.width, image.height, 1, &DotRows::Row, &rows}, dpiX, dpiY);
  }
  if (sink.error != 0) {
    throw HostError(FailureKind::Output, path + ": " + std::strerror(sink.error));
  }
  if (!encoded) {
    throw HostError(FailureKind::Output, path + ": cannot write PNG: " + sink.message);
  }
  output.Commit();
}

}  // namespace qelstream
