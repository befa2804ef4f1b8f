// The documents qelprint reads, through MuPDF: PDF and the other page formats MuPDF opens (EPUB,
// FB2, MOBI, CBZ, SVG), PostScript and EPS through Ghostscript's PDF (postscript.h), the images it reads (PNG, JPEG, TIFF, PNM, BMP, GIF, JPEG 2000, JBIG2,
// ...; several images in one TIFF or PNM file), and the built-in test page. The Windows build,
// which has no MuPDF, reads PNM with a decoder of its own. Pages and images are laid on their
// sheets by PlacePage (page_placement.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_error.h"
#include "page_placement.h"
#include "page_source.h"
#include "paper_catalogue.h"

namespace qelinputs {

// Bounds of the readers, from what the printer can use. A document that asks for more is refused
// with a message when it is opened (or, for a page's contents, when the page is rendered).
//
// An image has at most as many pixels as that raster has dots (10200 x 8400): more could not
// show. The header is checked before anything is decoded.
inline constexpr uint64_t MaxImagePixels =
    uint64_t{qelbase::MaxDpiX * qelbase::MaxPaperWidth / 1000} *
    (qelbase::MaxDpiY * qelbase::MaxPaperLength / 1000);
// A page's sides, in points: 1 to 14400 (200 inches), the range PDF itself allows, and more than
// any paper; a page larger than its sheet is scaled down to it (page_placement.h).
inline constexpr int MinPagePoints = 1, MaxPagePoints = 14400;
// The pages of one document: the page loop plans every page of a job before it starts (its
// sheet, its bands, about 1 KiB a page with MuPDF's page tree), so that a document of this many
// takes some 100 MB. Books and manuals have a few thousand pages; a document of more is refused
// when it is opened, its page count read from its page tree alone.
inline constexpr int MaxDocumentPages = 100000;
// What opening a document, or interpreting one page into its display list, may allocate.
inline constexpr size_t MaxPageListBytes = size_t{256} << 20;
// The display lists kept for pages being printed: at most 8 pages and 64 MiB (the newest list
// stays whatever its size).
inline constexpr size_t CachedPageLists = 8;
inline constexpr size_t CachedListBytes = size_t{64} << 20;

// How a document is opened: the password of an encrypted PDF, and what a damaged document that
// MuPDF repairs comes to.
struct DocumentOptions {
  std::string password;  // tried when the document needs one; empty: none
  bool strict = false;   // refuse a document MuPDF had to repair
  // Receives the one warning line of a repaired document (without a prefix); none: dropped.
  std::vector<std::string> *warnings = nullptr;
  // Asked while Ghostscript converts a PostScript document (postscript.h).
  qelbase::CancelCheck canceled;
};

// Opens the file at path ("-": standard input), recognising its format by its first bytes.
// Throws HostError (Input) naming the file and the reason: missing, unreadable, unsupported,
// corrupt, too large, an encrypted PDF without its password (or with a wrong one), or with
// options.strict a PDF MuPDF had to repair. The PageSource renders different pages and bands on
// several threads at once.
std::unique_ptr<qelbase::PageSource> OpenDocument(const std::string &path,
                                                  const DocumentOptions &options = {});
// The same for bytes already read; name is used in messages.
std::unique_ptr<qelbase::PageSource> OpenDocumentBytes(std::vector<uint8_t> bytes,
                                                       const std::string &name,
                                                       const DocumentOptions &options = {});

// A page of our own design on the given paper: gray ramps in 16 and 256 steps, fine lines of
// 1, 2 and 4 dots, a resolution wedge, solid black and white areas, colour patches, labels.
std::unique_ptr<qelbase::PageSource> MakeTestPage(qelbase::PaperSize paper);

// An 8-bit image with 1 (gray, 0 black) or 3 (red, green, blue) channels.
struct RasterImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 1;
  std::vector<uint8_t> samples;  // rows of width * channels bytes
};

// Decoders behind OpenDocument, open for tests. Each throws HostError (Input) with the name.
// DecodeImages reads every image format MuPDF knows, one RasterImage per image in the file.
bool IsImageFile(const std::vector<uint8_t> &bytes);
std::vector<RasterImage> DecodeImages(const std::vector<uint8_t> &bytes, const std::string &name);
std::vector<RasterImage> DecodePnm(const std::vector<uint8_t> &bytes, const std::string &name);
std::unique_ptr<qelbase::PageSource> MakeImageDocument(std::vector<RasterImage> images,
                                                       std::string name);

}  // namespace qelinputs
