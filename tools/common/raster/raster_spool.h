// CUPS and PWG raster (and Apple raster as PAPPL hands it over) as a document of pages: every
// page header checked once, here, and the pages kept in an unlinked spool file until the last one
// is in, so that the page count is known and the page loop can take the pages in any order
// (manual duplex prints the backs last). The CUPS filter and the printer application read their
// raster through this one reader; they differ only in their policy (RasterPolicy).
//
// The spool holds each page at an offset it keeps, as the rows that have marks, each as the span
// of its marks only (row_span.h), already in the order of the sheet's pixels: a gray row (every
// marked pixel with equal red, green and blue, and every row of gray or black raster) one byte a
// pixel, a colour row blue, green and red; a run of rows alike once. White rows take nothing, a
// page is found by its offset, and reading is linear in the pages however they are taken. The
// rows are read many at a time where the stream sends them as they are, and their marks found
// on a thread of the reader's own while the next are read. A page without a colour row
// is drawn as gray marks (PageSource::MarkPixelBytes 1), one with colour as blue, green and red
// (3), so the band pipeline converts only what has marks.
//
// A stream may also be read behind the job (ReadBehind): a thread of the spool's own reads it
// while the pages that have arrived whole are printed, so that the first page leaves while the
// print server still renders the last.
#pragma once

#include <cups/raster.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_error.h"
#include "page_source.h"
#include "raster_header.h"

namespace qelraster {

class RasterSpool : public qelbase::PageSource {
 public:
  // The spool file is made in `directory` and unlinked at once. Throws HostError (Output) when it
  // cannot be made.
  RasterSpool(const std::string &directory, std::string name, RasterPolicy policy);
  ~RasterSpool() override;  // stops a reading behind where it is
  RasterSpool(const RasterSpool &) = delete;
  RasterSpool &operator=(const RasterSpool &) = delete;

  // Reads a whole raster stream from fd (which stays the caller's). Throws HostError: Input for
  // a page the policy refuses or a stream cut short, Output when the spool cannot be written,
  // Canceled once `canceled` says so (asked after every page, and where the stream ends early:
  // a cancelling print server ends the programs before this one too).
  void ReadStream(int fd, const qelbase::CancelCheck &canceled);
  // Reads the stream as ReadStream does, on a thread of the spool's own, while the caller prints
  // the pages that have arrived (Arrived); fd stays the caller's until the spool is gone. What
  // ends the reading early is thrown by Arrived for the first page it did not bring, or Canceled
  // when `canceled` says so by then, as the cancel cuts the stream short too. The spool's
  // end stops the reading where it is (the rest of the stream is left unread). Throws HostError
  // (Output) when the thread cannot be started.
  void ReadBehind(int fd, qelbase::CancelCheck canceled);

  // A page as it arrives line by line (the printer application's raster callbacks): its header,
  // checked (the page before it ends); its lines, y from 0 in order, where a line skipped is
  // white; its end, which makes the lines not written white. Throws as ReadStream.
  void StartPage(const cups_page_header2_t &header);
  void WriteLine(uint32_t y, const uint8_t *line);
  void EndPage();

  const RasterPage &Page(int page) const;

  std::string Name() const override { return name_; }
  // Every page begun; while the stream is read behind, the pages arrived whole.
  int PageCount() const override;
  bool Streams() const override { return behind_.joinable(); }
  bool Arrived(int page) override;
  qelbase::PaperSize PageSize(int page) const override { return Page(page).paper; }
  std::optional<qelbase::PageMedia> Media(int page) const override { return Page(page).media; }
  // The raster placed on the layout's sheet by the policy, white where it does not reach.
  // Throws HostError (Input) for a layout at another resolution than a page printed dot for dot.
  void RenderRows(int page, const qelbase::RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override;
  // 1 for a page without colour, else 3; RenderMarks draws what RenderRows would, but white.
  uint32_t MarkPixelBytes(int page) const override;
  void RenderMarks(int page, const qelbase::RasterLayout &layout, int32_t firstRow, int32_t rows,
                   uint32_t pixelBytes, uint8_t *pixels, size_t stride) override;
  // Each page is read front to back; rows above the last asked for read it again from the
  // nearest row of its index at or above them (IndexRows), as a back turned for the short
  // edge asks for its bands from the bottom up.
  bool RowsInOrder() const override { return true; }

  // The rows between two entries of a page's index of where its rows lie in the spool.
  static constexpr uint32_t IndexRows = 256;

 private:
  struct Spooled {
    RasterPage page;
    uint64_t offset;     // of the page's first row in the spool file
    uint64_t end;        // past its last row
    bool colour = false; // some row has a pixel whose red, green and blue differ
    // The first spooled row at or after every IndexRows-th raster row that has one: its raster
    // row and its offset in the spool, in the order of the rows.
    std::vector<std::pair<uint32_t, uint64_t>> index;
    uint32_t nextIndexed = 0;  // the raster row of the next entry, while the page is written
  };
  // A row as the spool holds it, before its bytes: raster rows [y, y + rows), all alike, their
  // marked pixels [first, end), pixelBytes (1 gray, 3 blue, green and red) bytes each.
  struct RowHeader {
    uint32_t y, rows, first, end, pixelBytes;
  };
  // A page of the deque, found under its lock; the page stays where it is.
  const Spooled &SpooledPage(int page) const;
  // The marked span of a raster row, spooled; a white row is left out.
  void SpoolRow(uint32_t y, const uint8_t *line);
  void Flush();
  // Draws the page's rows onto `pixels`, pixelBytes (1, 3 or 4) a pixel; only marked pixels are
  // written.
  void Draw(int page, const qelbase::RasterLayout &layout, int32_t firstRow, int32_t rows,
            uint8_t *pixels, size_t stride, uint32_t pixelBytes);
  // The spooled rows of the page being read that hold raster row y or come first after it, read on from
  // the last one found: nullptr past the page's last. Rows above the last one asked for read
  // the page again from the last entry of its index at or above them.
  const RowHeader *RowAtOrAfter(int page, uint32_t y);
  // Makes `bytes` of the page being read available from readPos_; HostError (Input) if the
  // spool ends first.
  void Fill(size_t bytes);

  int fd_ = -1;
  std::string name_;
  RasterPolicy policy_;
  // Pages stay where they are as more come (a deque), so that a page arrived is read while
  // the next is written; pagesMutex_ guards the deque itself, arrived_ and the reading's end.
  std::deque<Spooled> pages_;
  mutable std::mutex pagesMutex_;
  std::condition_variable pageArrived_;
  int arrived_ = 0;           // pages ended
  bool readingBehind_ = false;  // the thread of ReadBehind is still reading
  std::exception_ptr readFailure_;  // what ended that reading early
  qelbase::CancelCheck behindCanceled_;  // the reading's cancel check, asked again when it fails
  int stopPipe_[2] = {-1, -1};      // written to stop the reading where it is
  std::thread behind_;
  // The page being written: whether it is open, the lines written so far, where the spool ends
  // and the bytes not yet written to it.
  bool writing_ = false;
  uint32_t linesWritten_ = 0;
  uint64_t spoolEnd_ = 0;
  std::vector<uint8_t> pending_;
  // Where in pending_ the page's last row begins, which the next row extends when it is alike;
  // SIZE_MAX when the row before was white or the page is ended.
  size_t lastRow_ = SIZE_MAX;
  std::vector<uint8_t> gray_;  // a row's gray or colour bytes, as spooled
  // The page being read, one reader at a time: the bytes read ahead of it and where they
  // stand, the row found last and the raster row last asked for.
  std::mutex readMutex_;
  int readPage_ = -1;
  uint64_t readAt_ = 0;  // the spool offset of readBuffer_'s end
  std::vector<uint8_t> readBuffer_;
  size_t readPos_ = 0, readLen_ = 0;
  RowHeader held_{};
  bool holding_ = false;
  uint32_t lastAsked_ = 0;
};

}  // namespace qelraster
