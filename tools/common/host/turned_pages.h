// A document's pages turned by 180 degrees on their sheets, for the backs of a manual duplex
// bound on the short edge: the person turns the stack over its long edge, so a back printed as
// it comes would stand upside down against its front. Row r of a turned page is row
// height - 1 - r of the page as its source renders it, read from right to left; the sheet, its
// media and everything else of the page stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "page_source.h"

namespace qelhost {

class TurnedPages final : public qelbase::PageSource {
 public:
  explicit TurnedPages(qelbase::PageSource &source) : source_(source) {}
  qelbase::PageSource &Source() const { return source_; }

  std::string Name() const override { return source_.Name(); }
  int PageCount() const override { return source_.PageCount(); }
  bool Streams() const override { return source_.Streams(); }
  bool Arrived(int page) override { return source_.Arrived(page); }
  qelbase::PaperSize PageSize(int page) const override { return source_.PageSize(page); }
  qelbase::PageSizing Sizing(int page) const override { return source_.Sizing(page); }
  std::optional<qelbase::PageMedia> Media(int page) const override { return source_.Media(page); }
  // The source's rows mirrored: a band is rendered from the rows it turns into, and turned.
  void RenderRows(int page, const qelbase::RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override;
  uint32_t MarkPixelBytes(int page) const override { return source_.MarkPixelBytes(page); }
  uint32_t BandMarkPixelBytes(int page, const qelbase::RasterLayout &layout, int32_t firstRow,
                              int32_t rows) override;
  void RenderMarks(int page, const qelbase::RasterLayout &layout, int32_t firstRow, int32_t rows,
                   uint32_t pixelBytes, uint8_t *pixels, size_t stride) override;
  bool RowsInOrder() const override { return source_.RowsInOrder(); }
  void Cancel() override { source_.Cancel(); }

 private:
  qelbase::PageSource &source_;
};

// Turns rows [0, rows) of `width` pixels of pixelBytes bytes each, `stride` bytes apart, by 180
// degrees in place: the last pixel of the last row first. Bytes past a row's pixels stay.
void TurnRows(uint8_t *pixels, size_t stride, int32_t width, int32_t rows, uint32_t pixelBytes);

}  // namespace qelhost
