// PNG output of decoded page images.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "atomic_output.h"
#include "bilevel_image.h"
#include "host_error.h"

namespace qelhost {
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

// Runs libpng between setjmp and its longjmp; holds no object with a destructor.
bool EncodePng(PngSink &sink, const BilevelImage &image, const png_byte *const *rows, int dpiX,
               int dpiY) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  png_set_IHDR(png, info, image.width, image.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Dots per inch to dots per metre, rounded.
  png_set_pHYs(png, info, static_cast<png_uint_32>((dpiX * 10000 + 127) / 254),
               static_cast<png_uint_32>((dpiY * 10000 + 127) / 254), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // The page image marks black with a set bit; PNG gray marks black with 0.
  png_set_invert_mono(png);
  png_write_rows(png, const_cast<png_bytepp>(rows), image.height);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WriteBilevelPng(const std::string &path, const BilevelImage &image, int dpiX, int dpiY) {
  if (image.width == 0 || image.height == 0) {
    throw HostError(FailureKind::Output, path + ": the page image is empty");
  }
  AtomicOutput output(path);
  std::vector<const png_byte *> rows(image.height);
  for (uint32_t y = 0; y < image.height; ++y) rows[y] = image.bits.data() + y * image.stride;
  PngSink sink{&output};
  const bool encoded = EncodePng(sink, image, rows.data(), dpiX, dpiY);
  if (sink.error != 0) {
    throw HostError(FailureKind::Output, path + ": " + std::strerror(sink.error));
  }
  if (!encoded) {
    throw HostError(FailureKind::Output, path + ": cannot write PNG: " + sink.message);
  }
  output.Commit();
}

}  // namespace qelhost
