// The documents qelprint reads: PDF (rasterised by poppler), PNG, PNM (P1 to P6, several images
// in one file), and the built-in test page. Images are scaled to fit the paper, keeping their
// proportions, and centred.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "page_source.h"

namespace qelhost {

// The paper an image is printed on when none is asked for: Letter.
inline constexpr PaperSize DefaultImagePaper{8500, 11000};

// Opens the file at path ("-": standard input), recognising its format by its first bytes.
// Throws HostError (Input) naming the file and the reason: missing, unreadable, unsupported,
// corrupt, or an encrypted PDF.
std::unique_ptr<PageSource> OpenDocument(const std::string &path);
// The same for bytes already read; name is used in messages.
std::unique_ptr<PageSource> OpenDocumentBytes(std::vector<uint8_t> bytes, const std::string &name);

// A page of our own design on the given paper: gray ramps in 16 and 256 steps, fine lines of
// 1, 2 and 4 dots, a resolution wedge, solid black and white areas, colour patches, labels.
std::unique_ptr<PageSource> MakeTestPage(PaperSize paper);

// An 8-bit image with 1 (gray, 0 black) or 3 (red, green, blue) channels.
struct RasterImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 1;
  std::vector<uint8_t> samples;  // rows of width * channels bytes
};

// Decoders behind OpenDocument, open for tests. Each throws HostError (Input) with the name.
std::vector<RasterImage> DecodePnm(const std::vector<uint8_t> &bytes, const std::string &name);
RasterImage DecodePng(const std::vector<uint8_t> &bytes, const std::string &name);
std::unique_ptr<PageSource> MakeImageDocument(std::vector<RasterImage> images, std::string name);

}  // namespace qelhost
