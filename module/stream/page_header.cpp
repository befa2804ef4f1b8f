// The page header: StartPage makes sure the page image encoders exist and are wide enough for
// the paper, then composes the PJL SET lines that describe the page (source, media, paper name
// and size in dots, resolution). Lines go straight to the stream, or wait in the page's header
// text while blank pages are suppressed.
#include "qelrender/host_services.h"
#include "platform/platform.h"
#include "stream/stream.h"

namespace {

// The paper, media type and media source tables are the interface's (qelrender/qelrender.h),
// which hosts read to offer the same names.

// The lookups of a source code or media name that no row lists fall back to these.
constexpr const char *DefaultMediaSource = QelDefaultMediaSource;
constexpr const char *DefaultMediaType = MediaTypeMap[0].pjlName;

char AsciiLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool EqualsIgnoringAsciiCase(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  return *a == *b;
}

// Makes the encoders anew for a page wider than the one before, one per plane, while writeError
// is clear; a plane the loop does not reach keeps its encoder.
void SizeEncoders(JobContext *c, const int32_t *dpi, int32_t paperWidth) {
  if (paperWidth <= c->page.paperSize.cx) return;
  uint32_t planes = c->document.bColorJob != 0 ? MaxPlanes : 1;
  int32_t widthDots = ScaleThousandths(dpi[0], paperWidth, 0);
  for (uint32_t plane = 0; plane < planes && c->output.writeError == 0; ++plane) {
    if (c->images.encoders[plane] != nullptr) HostEncoderDestroy(c->images.encoders[plane]);
    c->images.encoders[plane] =
        HostEncoderCreate(widthDots, 0, &EncoderOutputCallback, &c->images.planeChains[plane]);
    if (c->images.encoders[plane] == nullptr) c->output.writeError |= 1u;
  }
}

}  // namespace

int32_t ScaleThousandths(int32_t dpi, int32_t thousandths, int32_t rounding) {
  // Signed 32-bit arithmetic that wraps instead of overflowing, quotient truncated toward zero.
  auto product = static_cast<int32_t>(static_cast<uint32_t>(dpi) * static_cast<uint32_t>(thousandths) +
                                      static_cast<uint32_t>(rounding));
  return product / 1000;
}

const char *LookupPaperName(const int32_t *paper) {
  const QelPaper *row = QelMatchPaper(paper[0], paper[1]);
  return row != nullptr ? row->pjlName : nullptr;
}

const char *LookupMediaSource(int32_t source) {
  for (const QelMediaSource &row : MediaSourceMap) {
    if (row.code == source) return row.pjlName;
  }
  return nullptr;
}

const char *LookupMediaType(const char *name) {
  if (name == nullptr) return nullptr;
  for (const QelMediaType &row : MediaTypeMap) {
    if (EqualsIgnoringAsciiCase(row.driverName, name)) return row.pjlName;
  }
  return nullptr;
}

int32_t ComposePageHeader(JobContext *c, const int32_t *dpi, const int32_t *paper, int16_t source,
                          const char *mediaType, int32_t /*unused*/, int32_t copies) {
  c->page.pageDpi.cx = dpi[0];
  c->page.pageDpi.cy = dpi[1];
  SizeEncoders(c, dpi, paper[0]);
  c->page.intake.rowPhase = 0;

  if (c->page.bPageOpen != 0) WriteOrHold(c, HeldText::Page, "%s", PageEndLine);
  c->page.bPageOpen = 1;
  if (c->page.bFlipPending != 0) {
    c->page.bFlipPending = 0;
    WriteOrHold(c, HeldText::Page, "@PJL SET MANUALDUPLEX=FLIPSIDE\r\n");
  }
  WriteOrHold(c, HeldText::Page, "@PJL SET PAGESTATUS=START\r\n");
  WriteOrHold(c, HeldText::Page, "@PJL SET COPIES=%d\r\n", copies);

  const char *sourceValue = LookupMediaSource(source);
  WriteOrHold(c, HeldText::Page, "@PJL SET MEDIASOURCE=%s\r\n",
                 sourceValue != nullptr ? sourceValue : DefaultMediaSource);
  const char *typeValue = LookupMediaType(mediaType);
  WriteOrHold(c, HeldText::Page, "@PJL SET MEDIATYPE=%s\r\n",
                 typeValue != nullptr ? typeValue : DefaultMediaType);

  c->page.paperSize.cx = paper[0];
  c->page.paperSize.cy = paper[1];
  const char *paperName = LookupPaperName(paper);
  if (paperName != nullptr && c->document.bCustomPaperOn != 1) {
    WriteOrHold(c, HeldText::Page, "@PJL SET PAPER=%s\r\n", paperName);
  } else {
    WriteOrHold(c, HeldText::Page, "@PJL SET PAPER=CUSTOM\r\n");
  }
  // In the order the host passes the pair: landscape paper gives a wider than long page.
  WriteOrHold(c, HeldText::Page, "@PJL SET PAPERWIDTH=%d\r\n", ScaleThousandths(dpi[0], paper[0], 500));
  WriteOrHold(c, HeldText::Page, "@PJL SET PAPERLENGTH=%d\r\n", ScaleThousandths(dpi[1], paper[1], 500));
  if (dpi[0] == 1200) {
    WriteOrHold(c, HeldText::Page, "@PJL SET RESOLUTION=1200\r\n");
  } else {
    WriteOrHold(c, HeldText::Page, "@PJL SET RESOLUTION=600\r\n");
  }
  return StatusOf(c);
}

int32_t StartPage(JobContext *c, const int32_t *dpi, const int32_t *paper, int16_t source,
                  const char *mediaType, int32_t unused, int32_t copies) {
  // A page started again without its EndPage keeps the buffer it already holds; what was held
  // in it for the unended page is dropped with it.
  if (c->page.PageHeaderText == nullptr) {
    c->page.PageHeaderText = static_cast<char *>(QelAlloc(HeaderTextSize));
    if (c->page.PageHeaderText == nullptr) return STATUS_JOB_ERROR;
  }
  c->page.PageHeaderText[0] = '\0';
  c->page.pageHeaderLen = 0;
  return ComposePageHeader(c, dpi, paper, source, mediaType, unused, copies);
}
