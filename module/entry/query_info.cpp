// The host's information queries and event notices.
#include <cstddef>
#include <cstring>

#include "config/config.h"
#include "entry/handlers.h"
#include "qelrender/query_records.h"

namespace {

// The host's answer buffer and request record carry no alignment promise: fields go in by copy.
template <typename T>
void PutField(void *answer, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t *>(answer) + offset, &value, sizeof value);
}

// A too-small answer buffer gets the needed size back and is left untouched.
bool AnswerFits(uint32_t *answerSize, uint32_t needed) {
  // The size is the buffer's capacity on entry and the needed size on refusal, so the host can
  // retry with a larger buffer.
  if (*answerSize >= needed) return true;
  *answerSize = needed;
  return false;
}

// A capacity of 8 gets four bytes written and the size lowered to 4; a capacity of 2 gets only the
// size 4 back.
int32_t AnswerWord(uint32_t *answerSize, void *answer, uint32_t value) {
  if (!AnswerFits(answerSize, sizeof value)) return STATUS_BUFFER_TOO_SMALL;
  PutField(answer, 0, value);
  *answerSize = sizeof value;
  return STATUS_OK;
}

// Support is tested before size, so with transparency off the host is not told a size to allocate.
int32_t AnswerWatermarkPattern(const JobContext *c, uint32_t *answerSize, void *answer) {
  if (c->document.bWMTransparentOn == 0) return STATUS_NOT_SUPPORTED;
  if (!AnswerFits(answerSize, sizeof(WatermarkPattern))) return STATUS_BUFFER_TOO_SMALL;
  WatermarkPattern pattern{};
  pattern.width = 32;
  pattern.height = 32;
  pattern.bytesPerRow = 4;
  // Each byte is 00000101, so two of every eight bits are set; 32 bits across make the 4 bytes per
  // row.
  std::memset(pattern.bits, 0x05, sizeof pattern.bits);
  std::memcpy(answer, &pattern, sizeof pattern);
  return STATUS_OK;  // this answer leaves the answer size as the host gave it
}

int32_t AnswerRenderFormat(const JobContext *c, uint32_t requestSize, const void *request,
                           uint32_t *answerSize, void *answer) {
  // Checked before the request, so a host can learn the answer size even with a short request.
  if (!AnswerFits(answerSize, sizeof(RenderFormatAnswer))) return STATUS_BUFFER_TOO_SMALL;
  if (requestSize < RenderFormatRequestMinSize) {
    *answerSize = sizeof(RenderFormatAnswer);
    return STATUS_BAD_INPUT_SIZE;
  }
  // These two request bytes go back to the host unchanged.
  uint16_t echo;
  std::memcpy(&echo, static_cast<const uint8_t *>(request) + 4, sizeof echo);
  uint32_t mediaFlags = c->config.ulMediaFlags;
  // The bit is added to a local copy: configured flags of 0x1 are answered as 0x5, while the
  // setting itself stays 0x1.
  if (c->halftone.screenFormat.words[0] != 0) mediaFlags |= 0x4;
  PutField(answer, offsetof(RenderFormatAnswer, one0), uint8_t{1});
  PutField(answer, offsetof(RenderFormatAnswer, one1), uint8_t{1});
  PutField(answer, offsetof(RenderFormatAnswer, requestEcho), echo);
  PutField(answer, offsetof(RenderFormatAnswer, mediaFlags), mediaFlags);
  PutField(answer, offsetof(RenderFormatAnswer, dpiX), c->config.szDpi.cx);
  PutField(answer, offsetof(RenderFormatAnswer, dpiY), c->config.szDpi.cy);
  PutField(answer, offsetof(RenderFormatAnswer, screenFormat), c->halftone.screenFormat);
  *answerSize = sizeof(RenderFormatAnswer);
  return STATUS_OK;
}

}  // namespace

int32_t QueryInfo(JobContext *c, uint32_t type, uint32_t requestSize, const void *request,
                  uint32_t *answerSize, void *answer) {
  switch (type) {
    case QUERY_CAPS: {
      // The manual-duplex bit follows the job's current state, not the configured one: it is
      // cleared first, then set again only if manual duplex is on.
      uint32_t caps = c->config.ulCaps & ~uint32_t{QEL_CAPS_MANUAL_DUPLEX};
      if (c->document.bManualDuplexOn != 0) caps |= QEL_CAPS_MANUAL_DUPLEX;
      return AnswerWord(answerSize, answer, caps);
    }
    case QUERY_WATERMARK_PATTERN:
      return AnswerWatermarkPattern(c, answerSize, answer);
    case QUERY_OPTIONS:
      return AnswerWord(answerSize, answer, c->config.ulOptions);
    case QUERY_RENDER_FORMAT:
      return AnswerRenderFormat(c, requestSize, request, answerSize, answer);
    case QUERY_SIZE_ONLY: {
      // Capacity must be compared before the next line overwrites it. The answer buffer is never
      // written, even when it is large enough.
      const bool fits = *answerSize >= SizeOnlyAnswerSize;
      *answerSize = SizeOnlyAnswerSize;
      return fits ? STATUS_OK : STATUS_BUFFER_TOO_SMALL;
    }
    case QUERY_BRUSH_SCALE_DPI:
      return AnswerWord(answerSize, answer, c->config.uBrushScaleDpi);
    case QUERY_PEN_SCALE_DPI:
      return AnswerWord(answerSize, answer, c->config.uPenScaleDpi);
    default:
      // An unknown query leaves both the answer and its size untouched.
      return STATUS_NOT_SUPPORTED;
  }
}

// Events other than 1 are accepted and ignored.
int32_t NotifyEvent(JobContext *c, int32_t event) {
  if (event == 1) c->page.bFlipPending = 1;  // the next page header carries the manual-duplex flip
  return STATUS_OK;
}
