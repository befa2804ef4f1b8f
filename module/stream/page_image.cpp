// Page image assembly: sizing the encoders for the image, writing each plane's chain as
// IMAGELEN-announced chunks followed by the page's DOTCOUNT, the page end, blank-page
// suppression with its held job and page headers, and the empty sheets of manual duplex.
#include "qelrender/encoder_records.h"
#include "qelrender/host_services.h"
#include "platform/platform.h"
#include "raster/raster.h"
#include "stream/stream.h"

namespace {

bool DropsBlankImage(const JobContext *c) {
  return c->document.bSkipBlankOn != 0 && c->page.intake.dotCount == 0;
}

// Gives the image size to the encoders of planes 0 to planeCount - 1; a missing encoder marks
// writeError and stops there.
void SizePlanes(JobContext *c, int32_t width, int32_t height) {
  EncoderSizeBlock block{};
  block.width = width;
  block.height = height;
  for (uint32_t plane = 0; plane < c->images.planeCount; ++plane) {
    if (c->images.encoders[plane] == nullptr) {
      c->output.writeError |= 1u;
      return;
    }
    HostEncoderSetSize(c->images.encoders[plane], &block, static_cast<int32_t>(sizeof block));
  }
}

// A four-plane image: bands reach only the first plane's encoder, so the first plane carries
// the page and the other planes' output is released unwritten.
void KeepFirstPlaneOnly(JobContext *c) {
  for (uint32_t plane = 1; plane < MaxPlanes; ++plane) {
    ReleasePlaneChain(&c->images.planeChains[plane]);
  }
  c->images.planeCount = 1;
}

}  // namespace

void FlushPlaneChain(PlaneChain *chain, JobContext *c) {
  if (chain->allocFailed != 0) {
    // Part of the image found no memory: writing the rest would pass a broken image off as a
    // good one. The image is dropped and the job reports it.
    ReleasePlaneChain(chain);
    c->output.writeError |= 1u;
    return;
  }
  while (chain->head != nullptr) {
    ImageChunk *chunk = chain->head;
    chain->head = chunk->next;
    if (chain->head == nullptr) chain->tail = nullptr;

    // Lines held back while blank pages are suppressed go out in front of the first chunk: the
    // job-level ones once per document, the page header once per page.
    if (c->document.jobHeaderLen > 0) {
      OutputWrite(c, c->document.JobHeaderText, static_cast<uint32_t>(c->document.jobHeaderLen));
      c->document.jobHeaderLen = 0;
    }
    if (c->page.pageHeaderLen > 0) {
      OutputWrite(c, c->page.PageHeaderText, static_cast<uint32_t>(c->page.pageHeaderLen));
      c->page.pageHeaderLen = 0;
    }
    if (DropsBlankImage(c)) chunk->used = 0;
    if (chunk->used != 0) {
      OutputPrintf(c, "@PJL SET IMAGELEN=%d\r\n", static_cast<int32_t>(chunk->used));
      OutputWrite(c, ChunkPayload(chunk), chunk->used);
    }
    QelFree(chunk);
  }
  OutputPrintf(c, "@PJL SET DOTCOUNT=%d\r\n", c->page.intake.dotCount);
}

int32_t ProcessBand(JobContext *c, HostBitmap *band) {
  IntakeBand(&c->page.intake, c->document.bTonerSaveOn != 0, band);
  // Without a first-plane encoder (its creation failed and writeError says so) the band has
  // nowhere to go; the host is not handed an empty encoder.
  if (c->images.encoders[0] != nullptr) {
    const void *firstRow = band->hasData != 0 ? band->data : nullptr;
    HostEncoderWrite(c->images.encoders[0], firstRow, band->dataRows, band->stride);
  }
  return STATUS_OK;
}

int32_t WriteBand(JobContext *c, HostBitmap *band) {
  // Compared as a whole word: gray 1-bit combined with a tag-plane bit is refused too.
  if (band->format != PXR_FORMAT_GRAY1) return STATUS_BAD_FORMAT;
  return ProcessBand(c, band);
}

int32_t SetImageArea(JobContext *c, int32_t fourPlanes, const int32_t *rect) {
  // right and bottom lie just outside the image.
  auto width = static_cast<int32_t>(static_cast<uint32_t>(rect[2]) - static_cast<uint32_t>(rect[0]));
  auto height = static_cast<int32_t>(static_cast<uint32_t>(rect[3]) - static_cast<uint32_t>(rect[1]));
  c->images.planeCount = fourPlanes != 0 ? MaxPlanes : 1;
  SizePlanes(c, width, height);
  return StatusOf(c);
}

int32_t EndPageImage(JobContext *c) {
  uint32_t planes = c->images.planeCount <= MaxPlanes ? c->images.planeCount : MaxPlanes;
  for (uint32_t plane = 0; plane < planes; ++plane) {
    if (c->images.encoders[plane] != nullptr) HostEncoderFinish(c->images.encoders[plane]);
  }
  if (planes == MaxPlanes) KeepFirstPlaneOnly(c);
  for (PlaneChain &chain : c->images.planeChains) {
    if (chain.head != nullptr || chain.allocFailed != 0) FlushPlaneChain(&chain, c);
  }
  return StatusOf(c);
}

int32_t EndPage(JobContext *c) {
  c->page.bPageOpen = 0;
  // A header still held (the page gave no image chunk) is discarded with its buffer.
  QelFree(c->page.PageHeaderText);
  c->page.PageHeaderText = nullptr;
  c->page.pageHeaderLen = 0;
  if (!DropsBlankImage(c)) OutputPrintf(c, "%s", PageEndLine);
  c->page.intake.dotCount = 0;
  return STATUS_OK;
}

int32_t WriteBlankImage(JobContext *c) {
  if (c->document.bSkipBlankOn != 0) return STATUS_OK;
  if (c->document.bManualDuplexOn != 0) OutputPrintf(c, "@PJL SET PURPOSE=MANUALDUPLEXEMPTYPAPER\r\n");

  int32_t width = ScaleThousandths(c->page.pageDpi.cx, c->page.paperSize.cx, 500);
  int32_t height = ScaleThousandths(c->page.pageDpi.cy, c->page.paperSize.cy, 500);
  c->images.planeCount = 1;
  SizePlanes(c, width, height);
  if (c->output.writeError != 0) return STATUS_JOB_ERROR;

  HostBitmap band{};
  band.format = PXR_FORMAT_GRAY1;
  band.width = width;
  band.height = height;
  band.word20 = 1;
  band.bitsPerPixel = 1;
  band.hasData = 0;
  band.dataWidth = width;
  band.dataRows = height;
  // Twice the byte length of a 32-bit-aligned row: the host reads it as the band's stride.
  band.stride = ((static_cast<uint32_t>(width) + 31u) & ~31u) / 4u;
  if (height > 0) ProcessBand(c, &band);
  return EndPageImage(c);
}

int32_t InsertBlankPage(JobContext *c, const int32_t *dpi, const int32_t *paper, int16_t source,
                        const char *mediaType, int32_t unused, int32_t copies) {
  if (c->document.bSkipBlankOn != 0) return STATUS_OK;
  // With suppression off every header line goes straight out: no header buffer is needed. The
  // page is left open; its end comes with whatever follows.
  int32_t status = ComposePageHeader(c, dpi, paper, source, mediaType, unused, copies);
  if (status != STATUS_OK) return status;
  return WriteBlankImage(c);
}
