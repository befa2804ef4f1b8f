// Image documents through MuPDF's image readers: PNG, JPEG, TIFF, PNM, BMP, GIF, JPEG 2000, JBIG2
// and the others it knows, each image (or each image of a multi-image TIFF, PNM, BMP or JBIG2
// file) reduced to 8-bit gray or RGB, transparency composed over white paper.
#include <algorithm>
#include <cstring>

#include "documents.h"
#include "host_error.h"
#include "image_claims.h"
#include "mupdf_context.h"

using qelbase::FailureKind;
using qelbase::HostError;

namespace qelinputs {
namespace {

// What decoding one image may hold at its peak: the pixels with an alpha byte each, twice
// (a conversion keeps the original beside its result), and a margin for the reader's own tables.
constexpr size_t MaxImageDecodeBytes = size_t{MaxImagePixels} * 4 * 2 + (size_t{16} << 20);

// What the samples of one image may take as its coding has them, which MuPDF's readers hold
// whole: the largest image the bound on pixels lets through, in 8-bit samples with alpha. An
// image of finer samples is refused beyond it, by its header.
constexpr uint64_t MaxDecodedBytes = MaxImagePixels * 4;

// An image's size as its reader found it, and whether it is beyond the bound.
struct ImageFault : MuFault {
  bool tooLarge = false;
  int width = 0, height = 0;
};

bool WithinBound(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= MaxImagePixels && height <= MaxImagePixels &&
         width * height <= MaxImagePixels;
}

bool WithinBound(int width, int height) {
  return width > 0 && height > 0 && WithinBound(uint64_t(width), uint64_t(height));
}

// The images the file holds: several for the formats that keep more than one.
int CountImages(fz_context *ctx, const std::vector<uint8_t> &bytes, int format, MuFault &fault) {
  int count = 1;
  fz_var(count);
  fz_try(ctx) {
    switch (format) {
      case FZ_IMAGE_TIFF: count = fz_load_tiff_subimage_count(ctx, bytes.data(), bytes.size()); break;
      case FZ_IMAGE_PNM: count = fz_load_pnm_subimage_count(ctx, bytes.data(), bytes.size()); break;
      case FZ_IMAGE_BMP: count = fz_load_bmp_subimage_count(ctx, bytes.data(), bytes.size()); break;
      case FZ_IMAGE_JBIG2:
        count = fz_load_jbig2_subimage_count(ctx, bytes.data(), bytes.size());
        break;
      default: break;
    }
  }
  fz_catch(ctx) { fault.Catch(ctx); }
  return count;
}

fz_pixmap *LoadSubimage(fz_context *ctx, const std::vector<uint8_t> &bytes, int format, int i) {
  switch (format) {
    case FZ_IMAGE_TIFF: return fz_load_tiff_subimage(ctx, bytes.data(), bytes.size(), i);
    case FZ_IMAGE_PNM: return fz_load_pnm_subimage(ctx, bytes.data(), bytes.size(), i);
    case FZ_IMAGE_BMP: return fz_load_bmp_subimage(ctx, bytes.data(), bytes.size(), i);
    default: return fz_load_jbig2_subimage(ctx, bytes.data(), bytes.size(), i);
  }
}

// Decodes image i to a pixmap in gray or RGB, perhaps with alpha. The only image of a file is
// measured from its header by MuPDF before anything is decoded; the images of a multi-image
// file were measured by their own headers before (DecodeImages), and are measured again once
// decoded, their decoding bounded by the caller's thread limit.
fz_pixmap *Decode(fz_context *ctx, const std::vector<uint8_t> &bytes, int format, int i, int count,
                  ImageFault &fault) {
  fz_buffer *buffer = nullptr;
  fz_image *image = nullptr;
  fz_pixmap *pixmap = nullptr;
  fz_pixmap *converted = nullptr;
  fz_var(buffer);
  fz_var(image);
  fz_var(pixmap);
  fz_var(converted);
  fz_try(ctx) {
    if (count == 1) {
      buffer = fz_new_buffer_from_shared_data(ctx, bytes.data(), bytes.size());
      image = fz_new_image_from_buffer(ctx, buffer);
      fault.width = image->w;
      fault.height = image->h;
      if (!WithinBound(image->w, image->h)) {
        fault.tooLarge = true;
        break;  // leaves the fz_try block
      }
      pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    } else {
      pixmap = LoadSubimage(ctx, bytes, format, i);
      fault.width = pixmap->w;
      fault.height = pixmap->h;
    }
    if (pixmap->colorspace != nullptr && fz_colorspace_is_indexed(ctx, pixmap->colorspace)) {
      converted = fz_convert_indexed_pixmap_to_base(ctx, pixmap);
      fz_drop_pixmap(ctx, pixmap);
      pixmap = converted;
      converted = nullptr;
    }
    const enum fz_colorspace_type type =
        pixmap->colorspace ? fz_colorspace_type(ctx, pixmap->colorspace) : FZ_COLORSPACE_NONE;
    if (type != FZ_COLORSPACE_GRAY && type != FZ_COLORSPACE_RGB) {
      converted = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), nullptr, nullptr,
                                    fz_default_color_params, 1);
      fz_drop_pixmap(ctx, pixmap);
      pixmap = converted;
      converted = nullptr;
    }
  }
  fz_always(ctx) {
    fz_drop_image(ctx, image);
    fz_drop_buffer(ctx, buffer);
  }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, pixmap);
    pixmap = nullptr;
    fault.Catch(ctx);
  }
  return pixmap;
}

// Pixels of gray or RGB, perhaps with a premultiplied alpha byte last, to 8-bit samples over
// white paper: a colour c of coverage a shows as c + (255 - a).
RasterImage Compose(const fz_pixmap &pixmap) {
  RasterImage image;
  image.width = static_cast<uint32_t>(pixmap.w);
  image.height = static_cast<uint32_t>(pixmap.h);
  image.channels = static_cast<uint32_t>(pixmap.n - pixmap.alpha);
  image.samples.resize(size_t{image.width} * image.height * image.channels);
  uint8_t *out = image.samples.data();
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t *in = pixmap.samples + ptrdiff_t(y) * pixmap.stride;
    if (!pixmap.alpha) {
      out = std::copy(in, in + size_t{image.width} * image.channels, out);
      continue;
    }
    for (uint32_t x = 0; x < image.width; ++x, in += pixmap.n) {
      const int paper = 255 - in[image.channels];
      for (uint32_t c = 0; c < image.channels; ++c) {
        *out++ = static_cast<uint8_t>(std::min(255, in[c] + paper));
      }
    }
  }
  return image;
}

}  // namespace

bool IsImageFile(const std::vector<uint8_t> &bytes) {
  unsigned char head[8] = {};
  std::memcpy(head, bytes.data(), std::min(bytes.size(), sizeof head));
  MuContexts contexts("image");
  return fz_recognize_image_format(contexts.Base(), head) != FZ_IMAGE_UNKNOWN;
}

std::vector<RasterImage> DecodeImages(const std::vector<uint8_t> &bytes, const std::string &name) {
  const auto fail = [&name](const std::string &reason) {
    throw HostError(FailureKind::Input, name + ": " + reason);
  };
  MuContexts contexts(name);
  fz_context *ctx = contexts.Base();
  unsigned char head[8] = {};
  std::memcpy(head, bytes.data(), std::min(bytes.size(), sizeof head));
  const int format = fz_recognize_image_format(ctx, head);
  if (format == FZ_IMAGE_UNKNOWN) fail("not an image MuPDF reads");
  // JPEG 2000 and JBIG2 decoders allocate for the size claimed before reading any data: the
  // claim is checked first.
  if (format == FZ_IMAGE_JPX || format == FZ_IMAGE_JBIG2) {
    const std::optional<ImageClaim> claim = format == FZ_IMAGE_JPX
                                                ? JpxClaim(bytes.data(), bytes.size())
                                                : Jbig2Claim(bytes.data(), bytes.size());
    if (claim && !WithinBound(claim->width, std::max<uint64_t>(claim->height, 1))) {
      fail(std::to_string(claim->width) + " x " + std::to_string(claim->height) +
           " pixels is more than the " + std::to_string(MaxImagePixels) +
           " that the printer's largest page has dots");
    }
  }
  if (format == FZ_IMAGE_JBIG2) {
    if (const std::optional<Jbig2Symbols> symbols =
            Jbig2SymbolsBeyondTheirData(bytes.data(), bytes.size())) {
      fail("corrupt image: a symbol dictionary of " + std::to_string(symbols->bytes) +
           " bytes claims " + std::to_string(symbols->claimed) +
           " symbols, more than its bytes can code");
    }
  }
  // The claims of every image the file holds, by their own headers, before any is decoded.
  const auto check = [&](const ImageClaim &claim, int index) {
    const std::string which = index > 0 ? "image " + std::to_string(index) + ": " : "";
    if (!WithinBound(claim.width, claim.height)) {
      fail(which + std::to_string(claim.width) + " x " + std::to_string(claim.height) +
           " pixels is more than the " + std::to_string(MaxImagePixels) +
           " that the printer's largest page has dots");
    }
    if (DecodedBytes(claim) > MaxDecodedBytes) {
      fail(which + std::to_string(claim.width) + " x " + std::to_string(claim.height) +
           " pixels of " + std::to_string(claim.components) + " samples of " +
           std::to_string(claim.bits) + " bits take " + std::to_string(DecodedBytes(claim)) +
           " bytes to decode, more than the " + std::to_string(MaxDecodedBytes) +
           " of the largest image in 8-bit samples with alpha");
    }
  };
  if (format == FZ_IMAGE_PNG) {
    if (const std::optional<ImageClaim> claim = PngClaim(bytes.data(), bytes.size())) check(*claim, 0);
  }
  if (format == FZ_IMAGE_TIFF) {
    std::vector<ImageClaim> claims;
    if (!EachTiffClaim(bytes.data(), bytes.size(), [&](const ImageClaim &claim) {
          claims.push_back(claim);
          return true;
        })) {
      fail("corrupt image: its image directories overlap beyond what its bytes hold");
    }
    for (size_t i = 0; i < claims.size(); ++i) {
      check(claims[i], claims.size() > 1 ? static_cast<int>(i + 1) : 0);
    }
  }
  MuFault countFault;
  const int count = CountImages(ctx, bytes, format, countFault);
  if (countFault.failed) fail("corrupt image: " + std::string(countFault.message));
  if (count <= 0) fail("the file holds no image");
  std::vector<RasterImage> images;
  for (int i = 0; i < count; ++i) {
    ImageFault fault;
    fz_pixmap *decoded = nullptr;
    {
      MuThreadLimit limit(MaxImageDecodeBytes);
      decoded = Decode(ctx, bytes, format, i, count, fault);
    }
    const std::string which = count > 1 ? "image " + std::to_string(i + 1) + ": " : "";
    const auto drop = [ctx, decoded] { fz_drop_pixmap(ctx, decoded); };
    if (fault.tooLarge || (decoded != nullptr && !WithinBound(decoded->w, decoded->h))) {
      drop();
      fail(which + std::to_string(fault.width) + " x " + std::to_string(fault.height) +
           " pixels is more than the " + std::to_string(MaxImagePixels) +
           " that the printer's largest page has dots");
    }
    if (decoded == nullptr) {
      if (fault.OutOfMemory()) {
        fail(which + "the image needs more than " + std::to_string(MaxImageDecodeBytes >> 20) +
             " MiB to decode");
      }
      fail(which + "corrupt image: " + fault.message);
    }
    try {
      images.push_back(Compose(*decoded));
    } catch (...) {
      drop();
      throw;
    }
    drop();
  }
  return images;
}

}  // namespace qelinputs
