/*
 * Drives the module as a host does: Init has QelInitialize fill the handler table and ctx, and
 * each wrapper then casts its slot to the handler's signature and calls it with ctx. Init must
 * therefore come before any wrapper, and a test that releases ctx itself has to null it before
 * TearDown. The free functions build the text that a correct stream should hold, for comparison
 * with what the recording host received.
 */
#include "job_fixture.h"


namespace qeltest {

// An address used for comparison only. A slot that still holds it was not filled by QelInitialize
// and must not be called.
void *const JobFixture::marker = reinterpret_cast<void *>(0x5107'5107);

Band::Band(int32_t width, int32_t height, uint8_t fill, uint32_t stride) {
  // Rounds the row up to whole 32-bit words: 5100 pixels give 5131 / 32 = 160 words, or 640 bytes.
  if (stride == 0) stride = static_cast<uint32_t>(((width + 31) / 32) * 4);
  rows.assign(static_cast<size_t>(stride) * static_cast<size_t>(height > 0 ? height : 0), fill);
  // The bitmap refers to the storage of rows, so rows must not be resized and must outlive the
  // bitmap's use. A height of zero or less leaves rows empty and gives a null pointer.
  bitmap = HostBand(PXR_FORMAT_GRAY1, 1, 0, width, height, stride,
                    rows.empty() ? nullptr : rows.data());
}

// Built with height 0 so that no rows are allocated; the real height is then put back, giving a
// band that claims its rows but has no data.
Band Band::White(int32_t width, int32_t height) {
  Band band(width, 0, 0);
  band.bitmap.hasData = 0;
  band.bitmap.height = height;
  band.bitmap.dataRows = height;
  band.bitmap.data = nullptr;
  return band;
}

void JobFixture::SetUp() {
  host().Reset();
#if defined(QEL_FAULT_INJECTION)
  // A fault armed by an earlier test would otherwise fire in this one.
  QelFailAllocationAt(0);
#endif
  // Covers the four extra entries behind the handler slots too, so a test can tell if
  // QelInitialize writes past its table.
  for (void *&slot : table) slot = marker;
}

void JobFixture::TearDown() {
  // The context must go before the leak checks, since its own blocks and encoders would count as
  // leaks.
  if (ctx != nullptr) {
    QelDeinitialize(ctx);
    ctx = nullptr;
  }
  if (checkLeaks) {
#if defined(QEL_FAULT_INJECTION)
    EXPECT_EQ(QelLiveAllocations(), 0) << "the module leaked memory blocks";
#endif
    EXPECT_EQ(host().LiveEncoders(), 0) << "encoders left undestroyed";
    EXPECT_EQ(host().LiveScreens(), 0) << "screens left undestroyed";
  }
}

int32_t JobFixture::Init(const char *initString) {
  // Overwrites ctx, so a context from an earlier call has to be deinitialised first.
  return QelInitialize(initString, hostJob, table, &ctx);
}

// The cast is unchecked: F must match the handler's real signature exactly, or the call is
// undefined behaviour.
template <typename F>
static F Slot(void *const *table, uint32_t slot) {
  return reinterpret_cast<F>(table[slot]);
}

void JobFixture::TerminateJob() { Slot<void (*)(JobContext *)>(table, SLOT_TERMINATE_JOB)(ctx); }

int32_t JobFixture::WriteBand(HostBitmap *band) {
  return Slot<int32_t (*)(JobContext *, HostBitmap *)>(table, SLOT_WRITE_BAND)(ctx, band);
}

int32_t JobFixture::ConvertPixel(uint32_t format, uint8_t flags, const uint8_t *srcPixel,
                                 uint8_t *out) {
  using Fn = int32_t (*)(JobContext *, uint32_t, const uint8_t *, void *, const uint8_t *, uint8_t *);
  // The handler takes the flags by pointer, so it gets the address of this function's copy, which
  // is valid only during the call.
  return Slot<Fn>(table, SLOT_CONVERT_PIXEL)(ctx, format, &flags, nullptr, srcPixel, out);
}

int32_t JobFixture::ConvertBitmap(uint32_t flags, const HostBitmap *src, HostBitmap *dst) {
  using Fn = int32_t (*)(JobContext *, uint32_t, const HostBitmap *, HostBitmap *);
  return Slot<Fn>(table, SLOT_CONVERT_BITMAP)(ctx, flags, src, dst);
}

int32_t JobFixture::StartDoc(int32_t colorJob, uint32_t oemSize, const void *oemData) {
  using Fn = int32_t (*)(JobContext *, void *, int32_t, int32_t, int32_t, uint32_t, const void *);
  // The null pointer and the two zeros are fixed; tests can vary just the colour flag and the OEM
  // data.
  return Slot<Fn>(table, SLOT_START_DOC)(ctx, nullptr, colorJob, 0, 0, oemSize, oemData);
}

int32_t JobFixture::EndDoc() { return Slot<int32_t (*)(JobContext *)>(table, SLOT_END_DOC)(ctx); }
int32_t JobFixture::StartJob() { return Slot<int32_t (*)(JobContext *)>(table, SLOT_START_JOB)(ctx); }
int32_t JobFixture::EndJob() { return Slot<int32_t (*)(JobContext *)>(table, SLOT_END_JOB)(ctx); }

int32_t JobFixture::SetImageArea(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 int32_t fourPlanes) {
  // The handler expects left, top, right, bottom in this order, and the plane flag in front of the
  // rectangle.
  const int32_t rect[4] = {left, top, right, bottom};
  using Fn = int32_t (*)(JobContext *, int32_t, const int32_t *);
  return Slot<Fn>(table, SLOT_SET_IMAGE_AREA)(ctx, fourPlanes, rect);
}

int32_t JobFixture::WriteBlankImage() {
  return Slot<int32_t (*)(JobContext *)>(table, SLOT_WRITE_BLANK_IMAGE)(ctx);
}

int32_t JobFixture::EndPageImage() {
  return Slot<int32_t (*)(JobContext *)>(table, SLOT_END_PAGE_IMAGE)(ctx);
}

int32_t JobFixture::QueryInfo(uint32_t type, uint32_t requestSize, const void *request,
                              uint32_t *answerSize, void *answer) {
  using Fn = int32_t (*)(JobContext *, uint32_t, uint32_t, const void *, uint32_t *, void *);
  return Slot<Fn>(table, SLOT_QUERY_INFO)(ctx, type, requestSize, request, answerSize, answer);
}

using PageFn = int32_t (*)(JobContext *, const int32_t *, const int32_t *, int16_t, const char *,
                           int32_t, int32_t);

int32_t JobFixture::StartPage(int32_t dpiX, int32_t dpiY, int32_t paperW, int32_t paperL,
                              int16_t source, const char *media, int32_t copies) {
  // Resolution and paper size travel as width-first pairs. Paper is in thousandths of an inch:
  // 8500 at 600 dpi is 8500 * 600 / 1000 = 5100 pixels.
  const int32_t dpi[2] = {dpiX, dpiY};
  const int32_t paper[2] = {paperW, paperL};
  return Slot<PageFn>(table, SLOT_START_PAGE)(ctx, dpi, paper, source, media, 0, copies);
}

int32_t JobFixture::InsertBlankPage(int32_t dpiX, int32_t dpiY, int32_t paperW, int32_t paperL,
                                    int16_t source, const char *media, int32_t copies) {
  const int32_t dpi[2] = {dpiX, dpiY};
  const int32_t paper[2] = {paperW, paperL};
  return Slot<PageFn>(table, SLOT_INSERT_BLANK_PAGE)(ctx, dpi, paper, source, media, 0, copies);
}

int32_t JobFixture::EndPage() { return Slot<int32_t (*)(JobContext *)>(table, SLOT_END_PAGE)(ctx); }

int32_t JobFixture::HalftoneBand(int32_t flags, void *arg1, void *arg2) {
  using Fn = int32_t (*)(JobContext *, int32_t, void *, void *);
  return Slot<Fn>(table, SLOT_HALFTONE_BAND)(ctx, flags, arg1, arg2);
}

int32_t JobFixture::HalftoneTaggedBand(const uint8_t *tag, void *arg1, void *arg2) {
  using Fn = int32_t (*)(JobContext *, void *, const uint8_t *, void *, void *);
  return Slot<Fn>(table, SLOT_HALFTONE_TAGGED_BAND)(ctx, nullptr, tag, arg1, arg2);
}

int32_t JobFixture::NotifyEvent(int32_t event) {
  return Slot<int32_t (*)(JobContext *, int32_t)>(table, SLOT_NOTIFY_EVENT)(ctx, event);
}

int32_t JobFixture::StartJobEx(const void *record) {
  return Slot<int32_t (*)(JobContext *, const void *)>(table, SLOT_START_JOB_EX)(ctx, record);
}

// Works on a copy and does not flush, so text still buffered in the module is absent unless the
// caller flushes first.
std::string JobFixture::Stream() const {
  static const std::string key = "@PJL SET TIMESTAMP=";
  std::string out = host().stream;
  for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    size_t valueStart = at + key.size();
    size_t end = out.find("\r\n", valueStart);
    // A line cut off before its end keeps its raw value.
    if (end == std::string::npos) break;
    out.replace(valueStart, end - valueStart, "<time>");
  }
  return out;
}

// Later steps run even after a failure, so the page is still ended; keep lets only the first bad
// status through.
int32_t JobFixture::PrintPage(std::vector<HostBitmap *> bands) {
  int32_t status = StartPage();
  auto keep = [&status](int32_t s) {
    if (status == STATUS_OK) status = s;
  };
  keep(SetImageArea(0, 0, 5100, 6600));
  for (HostBitmap *band : bands) keep(WriteBand(band));
  keep(EndPageImage());
  keep(EndPage());
  return status;
}

std::string JobHeader(const std::string &docName) {
  return "@PJL SET TIMESTAMP=<time>\r\n"
         "@PJL SET FILENAME=" + docName + "\r\n" + JobFeatureLines();
}

std::string JobFeatureLines() {
  // Zeroed, so the name reads as empty if the call writes nothing. The real user name is asked for
  // because the module's output depends on the account running the tests.
  char user[PathTextSize] = {};
  (void)PlatformGetUserName(user, PathTextSize);
  return std::string("@PJL SET COMPRESS=JBIG\r\n"
                     "@PJL SET USERNAME=") + user + "\r\n"
         "@PJL SET COVER=OFF\r\n"
         "@PJL SET HOLD=OFF\r\n";
}

// The data follows its length line directly and has no line break after it. With start 0 and
// chunks 65556 and 4444, the second chunk's pattern begins at byte 65556. An empty list gives the
// DOTCOUNT line alone.
std::string ImageLines(int encoderId, uint64_t start, const std::vector<uint32_t> &chunks,
                       int32_t dots) {
  std::string out;
  for (uint32_t size : chunks) {
    out += "@PJL SET IMAGELEN=" + std::to_string(size) + "\r\n";
    out += RecordingHost::Pattern(encoderId, start, size);
    start += size;
  }
  return out + "@PJL SET DOTCOUNT=" + std::to_string(dots) + "\r\n";
}

// Matches StartPage's defaults, where source 257 becomes TRAY1 and "Plain" becomes PAPER; changing
// those defaults means changing this text.
std::string LetterHeader600(int copies) {
  return "@PJL SET PAGESTATUS=START\r\n"
         "@PJL SET COPIES=" + std::to_string(copies) + "\r\n"
         "@PJL SET MEDIASOURCE=TRAY1\r\n"
         "@PJL SET MEDIATYPE=PAPER\r\n"
         "@PJL SET PAPER=LETTER\r\n"
         "@PJL SET PAPERWIDTH=5100\r\n"
         "@PJL SET PAPERLENGTH=6600\r\n"
         "@PJL SET RESOLUTION=600\r\n";
}

}  // namespace qeltest
