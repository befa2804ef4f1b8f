// PNG input through libpng: every colour type and depth, reduced to 8-bit gray or RGB, with
// transparency composed over white paper.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "documents.h"
#include "host_error.h"

namespace qelhost {
namespace {

// Bounds the decoded buffer at 1 GiB, one byte a sample: 20000 x 17000 RGB (1.02 billion) passes,
// 40000 x 30000 RGB (3.6 billion) is refused.
constexpr uint64_t MaxSamples = uint64_t{1} << 30;

// State shared by Decode and libpng's callbacks. The message starts zeroed and copies stop one
// byte short, so it stays terminated.
struct PngSource {
  const std::vector<uint8_t> *bytes;
  size_t pos = 0;
  char message[200] = {};
};

// pos never passes the size, so the subtraction cannot wrap. png_error does not return, so a short
// read copies nothing.
void PngRead(png_structp png, png_bytep data, png_size_t length) {
  auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
  if (source->bytes->size() - source->pos < length) png_error(png, "the file is truncated");
  std::memcpy(data, source->bytes->data() + source->pos, length);
  source->pos += length;
}

// libpng forbids returning from here; the text is saved first, then control jumps to the setjmp in
// Decode.
void PngError(png_structp png, png_const_charp message) {
  auto *source = static_cast<PngSource *>(png_get_error_ptr(png));
  std::strncpy(source->message, message, sizeof source->message - 1);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Runs libpng between setjmp and its longjmp; holds no object with a destructor. The image's
// buffer is sized between the two passes through the header.
bool Decode(PngSource &source, RasterImage &image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Volatile, so that after a longjmp the cleanup sees the array allocated since setjmp; while
  // still null, delete[] does nothing.
  png_bytep *volatile rows = nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  // Palette entries become RGB, gray below 8 bits becomes 8-bit, and tRNS becomes alpha.
  png_set_expand(png);
  png_set_strip_16(png);
  png_color_16 white{};
  white.red = white.green = white.blue = white.gray = 0xffff;
  if (png_get_valid(png, info, PNG_INFO_tRNS) ||
      (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA)) {
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 65535.0);
  }
  png_set_interlace_handling(png);
  // Makes the info describe the transformed rows, so the channel count read below is that of the
  // output, not of the file.
  png_read_update_info(png, info);
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  image.channels = png_get_channels(png, info);
  if (image.channels != 1 && image.channels != 3) {
    std::strncpy(source.message, "unexpected channel layout", sizeof source.message - 1);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Checked before the resize, in 64 bits, so a huge header allocates nothing here.
  if (uint64_t{image.width} * image.height * image.channels > MaxSamples) {
    std::strncpy(source.message, "the image is too large", sizeof source.message - 1);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  image.samples.resize(size_t{image.width} * image.height * image.channels);
  rows = new png_bytep[image.height];
  for (uint32_t y = 0; y < image.height; ++y) {
    rows[y] = image.samples.data() + size_t{y} * image.width * image.channels;
  }
  // Interlaced images are filled in over several passes, which is why all row pointers must exist
  // at once.
  png_read_image(png, rows);
  // Reads on to the end chunk, so a file cut off after its pixels still fails.
  png_read_end(png, nullptr);
  delete[] rows;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

RasterImage DecodePng(const std::vector<uint8_t> &bytes, const std::string &name) {
  PngSource source{&bytes};
  RasterImage image;
  if (!Decode(source, image)) {
    // The message is empty when libpng gave up without reporting an error.
    throw HostError(FailureKind::Input, name + ": corrupt PNG image: " +
                                            (source.message[0] ? source.message : "unreadable"));
  }
  return image;
}

}  // namespace qelhost
