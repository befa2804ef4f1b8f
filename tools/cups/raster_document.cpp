/*
 * Copies a raster stream into an unlinked temporary file, checking each page header on the way,
 * and later fills bands of sheet pixels from that copy. The constructor does all the copying, so
 * pages_ is complete before a caller can ask for a page. RenderRows then reads the spool through
 * one RasterReader, whose place currentPage_ and nextRow_ record under readMutex_, and Rewind
 * starts it over for another page or an earlier row.
 */
#include "raster_document.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host_error.h"

namespace qelcups {

namespace {

using qelhost::FailureKind;
using qelhost::HostError;

[[noreturn]] void ThrowSystem(const std::string &what) {
  throw HostError(FailureKind::Output, what + ": " + std::strerror(errno));
}

// An unlinked temporary file under TMPDIR (the print server gives every job its own).
int OpenSpoolFile() {
  const char *tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                     "/rastertoqel-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) ThrowSystem(name);
  // With the name gone, the file lasts only as long as its descriptor, so closing spool_ is all
  // the cleanup needed.
  unlink(name.c_str());
  return fd;
}

}  // namespace

RasterDocument::RasterDocument(int input, std::string name, int32_t jobCopies,
                               const qelhost::CancelCheck &canceled)
    : spool_(OpenSpoolFile()), name_(std::move(name)) {
  // A constructor that throws gets no destructor call, so the descriptor is closed here before the
  // error goes on.
  try {
    Spool(input, jobCopies, canceled);
  } catch (...) {
    close(spool_);
    throw;
  }
}

RasterDocument::~RasterDocument() {
  reader_.reset();
  close(spool_);
}

void RasterDocument::Spool(int input, int32_t jobCopies, const qelhost::CancelCheck &canceled) {
  const auto stop = [&] { return canceled && canceled(); };
  RasterReader reader(input);
  // The server's renderer writes its raster uncompressed; the spool keeps it compressed.
  std::unique_ptr<cups_raster_t, decltype(&cupsRasterClose)> out(
      cupsRasterOpen(spool_, CUPS_RASTER_WRITE_COMPRESSED), &cupsRasterClose);
  if (!out) throw HostError(FailureKind::Output, "cannot write the raster spool");
  cups_page_header2_t header;
  while (reader.NextPage(header)) {
    const int number = static_cast<int>(pages_.size()) + 1;
    try {
      pages_.push_back(MapPageHeader(header, jobCopies));
      const PageSetup &page = pages_.back();
      if (cupsRasterWriteHeader2(out.get(), &header) == 0) ThrowSystem("raster spool");
      for (int32_t row = 0; row < page.rasterHeight; ++row) {
        const std::span<const uint8_t> pixels = reader.ReadRow(page);
        if (cupsRasterWritePixels(out.get(), const_cast<uint8_t *>(pixels.data()),
                                  page.bytesPerLine) != page.bytesPerLine) {
          ThrowSystem("raster spool");
        }
      }
    } catch (const HostError &e) {
      // A cancel can cut the stream mid-page, so it is asked about first and wins over the read
      // error. Of the rest, only an Input error is reworded, to gain its page number, counted from
      // 1.
      if (stop()) throw HostError(FailureKind::Canceled, "the job was cancelled");
      if (e.kind() != FailureKind::Input) throw;
      throw HostError(FailureKind::Input, "page " + std::to_string(number) + ": " + e.what());
    }
    if (stop()) throw HostError(FailureKind::Canceled, "the job was cancelled");
  }
  // The server's cancel ends the filters before this one too: the stream may end at a page's end.
  if (stop()) throw HostError(FailureKind::Canceled, "the job was cancelled");
}

qelhost::PaperSize RasterDocument::PageSize(int page) const {
  const PageSetup &setup = Page(page);
  return {setup.paper[0], setup.paper[1]};
}

std::optional<qelhost::PageMedia> RasterDocument::Media(int page) const {
  const PageSetup &setup = Page(page);
  return qelhost::PageMedia{setup.source, setup.mediaType, setup.copies};
}

void RasterDocument::Rewind(int page) {
  reader_.reset();
  if (lseek(spool_, 0, SEEK_SET) != 0) ThrowSystem("raster spool");
  reader_ = std::make_unique<RasterReader>(spool_);
  cups_page_header2_t header;
  // For page 2 this reads headers 0, 1 and 2 and the rows of pages 0 and 1, which leaves the
  // reader at the first row of page 2.
  for (int i = 0; i <= page; ++i) {
    if (!reader_->NextPage(header)) throw HostError(FailureKind::Input, "the raster stream changed while printing");
    if (i < page) reader_->FinishPage(Page(i));
  }
  currentPage_ = page;
  nextRow_ = 0;
}

void RasterDocument::RenderRows(int page, const qelhost::RasterLayout &layout, int32_t firstRow,
                                int32_t rows, uint8_t *pixels, size_t stride) {
  const PageSetup &setup = Page(page);
  // Rows are copied dot for dot, never scaled, so both resolutions have to match.
  if (layout.dpiX != setup.dpi[0] || layout.dpiY != setup.dpi[1]) {
    throw HostError(FailureKind::Input, "page " + std::to_string(page + 1) + " is rendered at " +
                    std::to_string(setup.dpi[0]) + "x" + std::to_string(setup.dpi[1]) +
                    " dpi, but the module prints it at " + std::to_string(layout.dpiX) + "x" +
                    std::to_string(layout.dpiY));
  }
  const std::lock_guard lock(readMutex_);
  // currentPage_ starts at -1, so the first call rewinds too. With nextRow_ at 128, a band from
  // row 256 reads on through the gap, while one from row 64 starts over.
  if (page != currentPage_ || firstRow < nextRow_) Rewind(page);
  reader_->FillRows(setup, layout.width, firstRow, rows,
                    {pixels, static_cast<std::size_t>(rows) * stride}, stride);
  nextRow_ = firstRow + rows;
}

}  // namespace qelcups
