// The output writer: every byte of the job stream passes through OutputWrite on its way to
// HostWrite. Short PJL lines are staged in the output record's 2048-byte buffer; large image
// chunks go to the host from the caller's memory once the staged bytes ahead of them are out.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qelrender/host_services.h"
#include "platform/platform.h"
#include "stream/stream.h"

namespace {

void HandOver(JobContext *c, const uint8_t *bytes, uint32_t count) {
  c->output.writeError |= static_cast<uint32_t>(HostWrite(c->output.hostJob, bytes, count));
}

}  // namespace

bool OutputWrite(JobContext *c, const void *bytes, uint32_t count) {
  const auto *data = static_cast<const uint8_t *>(bytes);
  uint32_t remaining = count;

  // Top up a partly filled buffer, or stage a short write into an empty one. A write of 2048
  // bytes or more into an empty buffer is not staged here: it goes out below without a copy.
  if (c->output.outputFill < OutputBufferSize && (c->output.outputFill > 0 || remaining < OutputBufferSize)) {
    uint32_t room = OutputBufferSize - c->output.outputFill;
    uint32_t staged = remaining < room ? remaining : room;
    std::memcpy(c->output.OutputBuffer + c->output.outputFill, data, staged);
    c->output.outputFill += staged;
    data += staged;
    remaining -= staged;
  }
  if (remaining == 0) return c->output.writeError == 0;

  if (c->output.outputFill == OutputBufferSize) {
    HandOver(c, c->output.OutputBuffer, OutputBufferSize);
    c->output.outputFill = 0;
    // A failed job keeps staging what fits but drops what would follow a full buffer.
    if (c->output.writeError != 0) return false;
  }
  if (remaining > OutputBufferSize) {
    HandOver(c, data, remaining);
  } else {
    std::memcpy(c->output.OutputBuffer, data, remaining);
    c->output.outputFill = remaining;
  }
  return c->output.writeError == 0;
}

namespace {

// Formats into buffer (size bytes). The length of the whole formatted text, or -1 when the
// format cannot be rendered.
int32_t FormatInto(char *buffer, size_t size, const char *format, va_list args) {
  int n = std::vsnprintf(buffer, size, format, args);
  return n < 0 ? -1 : n;
}

}  // namespace

bool OutputPrintf(JobContext *c, const char *format, ...) {
  char line[OutputPrintfLimit];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int32_t length = FormatInto(line, sizeof line, format, args);
  va_end(args);

  bool result;
  if (length < 0) {
    // Nothing sensible can be written; the job reports the loss instead of going on silently.
    c->output.writeError |= 1u;
    result = false;
  } else if (static_cast<uint32_t>(length) < sizeof line) {
    result = OutputWrite(c, line, static_cast<uint32_t>(length));
  } else {
    // Longer than the line buffer: format it whole into a block of its own rather than cut it.
    size_t size = static_cast<size_t>(length) + 1;
    auto *block = static_cast<char *>(QelAlloc(size));
    if (block == nullptr) {
      c->output.writeError |= 1u;
      result = false;
    } else {
      int32_t formattedAgain = FormatInto(block, size, format, again);
      if (formattedAgain == length) {
        result = OutputWrite(c, block, static_cast<uint32_t>(length));
      } else {
        c->output.writeError |= 1u;
        result = false;
      }
      QelFree(block);
    }
  }
  va_end(again);
  return result;
}

void OutputFlush(JobContext *c) {
  if (c->output.outputFill == 0) return;
  HandOver(c, c->output.OutputBuffer, c->output.outputFill);
  c->output.outputFill = 0;
}

namespace {

// Appends a formatted line of length bytes (and its terminating zero) to a held text.
void HoldLine(JobContext *c, char *text, int32_t *length, const char *line, int32_t lineLength) {
  if (*length < 0 || static_cast<uint32_t>(*length) >= HeaderTextSize) {
    c->output.writeError |= 1u;
    return;
  }
  size_t room = HeaderTextSize - static_cast<uint32_t>(*length);
  if (static_cast<size_t>(lineLength) >= room) {
    // The held lines are bounded well below the buffer; a line that does not fit would be a
    // cut line in the stream, so the job reports it rather than write it short.
    c->output.writeError |= 1u;
    return;
  }
  std::memcpy(text + *length, line, static_cast<size_t>(lineLength) + 1);
  *length += lineLength;
}

}  // namespace

void WriteOrHold(JobContext *c, HeldText held, const char *format, ...) {
  char line[OutputPrintfLimit];
  va_list args;
  va_start(args, format);
  int32_t n = FormatInto(line, sizeof line, format, args);
  va_end(args);
  // Every header line is short (the longest, USERNAME, under 300 bytes); one that is not is a
  // fault of the job, not something to cut.
  if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
    c->output.writeError |= 1u;
    return;
  }
  bool page = held == HeldText::Page;
  char *text = page ? c->page.PageHeaderText : c->document.JobHeaderText;
  int32_t *length = page ? &c->page.pageHeaderLen : &c->document.jobHeaderLen;
  if (c->document.bSkipBlankOn != 0 && text != nullptr) {
    HoldLine(c, text, length, line, n);
  } else {
    OutputWrite(c, line, static_cast<uint32_t>(n));
  }
}
