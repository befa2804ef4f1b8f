// The print server's raster stream as one document of pages for the shared page loop. The
// stream is read once up front into a compressed spool file, so that every page header is
// checked before the job starts and the page count is known (manual duplex prints the pages out
// of order); the loop's rows are then read from the spool.
#pragma once

#include "job_printer.h"
#include "page_source.h"
#include "raster_page.h"
#include "raster_reader.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qelcups {

class RasterDocument : public qelhost::PageSource {
 public:
  // Reads the raster stream from input (which stays the caller's) into a spool file under
  // TMPDIR. Throws HostError: Input for a page the driver cannot print or a stream cut short,
  // Output when the spool cannot be written, Canceled once `canceled` says so (after a page, or
  // where the stream ends early: the server ends the filters before it, too).
  RasterDocument(int input, std::string name, int32_t jobCopies,
                 const qelhost::CancelCheck &canceled);
  ~RasterDocument() override;
  RasterDocument(const RasterDocument &) = delete;
  RasterDocument &operator=(const RasterDocument &) = delete;

  std::string Name() const override { return name_; }
  int PageCount() const override { return static_cast<int>(pages_.size()); }
  qelhost::PaperSize PageSize(int page) const override;
  std::optional<qelhost::PageMedia> Media(int page) const override;
  void RenderRows(int page, const qelhost::RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override;
  // The spool is read front to back; rows asked for out of order read it again from the start.
  bool RowsInOrder() const override { return true; }

  const PageSetup &Page(int page) const { return pages_.at(static_cast<std::size_t>(page)); }

 private:
  void Spool(int input, int32_t jobCopies, const qelhost::CancelCheck &canceled);
  // Opens the spool anew and reads up to the start of page's raster.
  void Rewind(int page);

  int spool_ = -1;
  std::string name_;
  std::vector<PageSetup> pages_;
  std::mutex readMutex_;  // one reader of the spool at a time; the fields below are its
  std::unique_ptr<RasterReader> reader_;
  int currentPage_ = -1;
  int32_t nextRow_ = 0;
};

}  // namespace qelcups
