// Job framing: the handlers that open and close the job and its documents, and the job-level
// lines of the stream (the opening UEL, every document's job header, the job end and the
// closing UEL). The end handlers release the host objects the job still holds.
#include <cstring>

#include "qelrender/host_services.h"
#include "platform/platform.h"
#include "stream/stream.h"

namespace {

// The value of a FILENAME or USERNAME line. Both come from outside the module (settings, driver
// data, the system); a control byte or DEL in them could end the line early or smuggle an escape
// sequence into the printer's stream, so each becomes '_'. Bytes from 0x80 up pass unchanged.
void CopyLineValue(char (&dest)[PathTextSize], const char *source) {
  size_t length = strnlen(source, PathTextSize - 1);
  for (size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(source[i]);
    dest[i] = (byte < 0x20 || byte == 0x7F) ? '_' : source[i];
  }
  dest[length] = '\0';
}

void WriteJobEnd(JobContext *c, bool pageEndOwed) {
  ReleaseScreens(&c->halftone);
  ReleaseEncoders(c);
  if (pageEndOwed) OutputPrintf(c, "%s", PageEndLine);
  OutputPrintf(c, "@PJL EOJ\r\n");
  OutputPrintf(c, "\033%%-12345X\r\n");
  OutputFlush(c);
}

}  // namespace

int32_t PrepareDocument(JobContext *c, const void *oemData, uint32_t oemSize) {
  SettleDocumentSettings(&c->config, oemData, oemSize);
  return PrepareRaster(&c->halftone, &c->tones, &c->config);
}

void ReleaseEncoders(JobContext *c) {
  for (void *&encoder : c->images.encoders) {
    if (encoder == nullptr) continue;
    HostEncoderDestroy(encoder);
    encoder = nullptr;
  }
}

int32_t StartJob(JobContext *c) {
  OutputPrintf(c, "\033%%-12345X@PJL\r\n");
  return StatusOf(c);
}

int32_t StartJobEx(JobContext *c, const void * /*jobRecord*/) { return StartJob(c); }

int32_t StartDoc(JobContext *c, void * /*unused1*/, int32_t colorJob, int32_t /*unused2*/,
                 int32_t /*unused3*/, uint32_t oemSize, const void *oemData) {
  // A document started again without its EndDoc keeps the header buffer it already holds.
  if (c->document.JobHeaderText == nullptr) {
    c->document.JobHeaderText = static_cast<char *>(QelAlloc(HeaderTextSize));
    if (c->document.JobHeaderText == nullptr) return STATUS_JOB_ERROR;
  }
  c->document.JobHeaderText[0] = '\0';
  c->document.jobHeaderLen = 0;
  c->document.bColorJob = colorJob;

  if (PrepareDocument(c, oemData, oemSize) != STATUS_OK) return STATUS_FAILED;

  const RenderConfig &r = c->config;
  c->document.bSkipBlankOn = r.bIgnoreBlankPage;
  c->document.bManualDuplexOn = r.bManualDuplex;
  c->document.bTonerSaveOn = r.bTonerSave;
  c->document.bCustomPaperOn = r.iscustompaper;
  c->document.bWMTransparentOn = r.bWMTransparent;

  PlatformTime now{};
  if (PlatformLocalTime(&now) != 0) {
    OutputPrintf(c, "@PJL SET TIMESTAMP=%04d/%02d/%02d %02d:%02d:%02d\r\n", now.year, now.month,
                 now.day, now.hour, now.minute, now.second);
  }
  char docName[PathTextSize];
  CopyLineValue(docName, r.cPrintJobDocName);
  OutputPrintf(c, "@PJL SET FILENAME=%s\r\n", docName);

  // The job-level lines after FILENAME wait for the document's first page image while blank
  // pages are suppressed.
  (void)PlatformGetUserName(c->document.cUserName, PathTextSize);
  char userName[PathTextSize];
  CopyLineValue(userName, c->document.cUserName);
  WriteOrHold(c, HeldText::Job, "@PJL SET COMPRESS=JBIG\r\n");
  WriteOrHold(c, HeldText::Job, "@PJL SET USERNAME=%s\r\n", userName);
  WriteOrHold(c, HeldText::Job, "@PJL SET COVER=%s\r\n", "OFF");
  WriteOrHold(c, HeldText::Job, "@PJL SET HOLD=%s\r\n", "OFF");
  // Write failures show in the later handlers' results, not in this one.
  return STATUS_OK;
}

int32_t EndDoc(JobContext *c) {
  QelFree(c->document.JobHeaderText);
  c->document.JobHeaderText = nullptr;
  c->document.jobHeaderLen = 0;
  if (c->page.bPageOpen != 0) {
    c->page.bPageOpen = 0;
    if (c->document.bSkipBlankOn == 0 || c->page.intake.dotCount != 0) {
      OutputPrintf(c, "%s", PageEndLine);
    }
  }
  // The next document's first page counts as wider than any before it: new encoders.
  c->page.paperSize.cx = 0;
  c->page.paperSize.cy = 0;
  ReleaseScreens(&c->halftone);
  return StatusOf(c);
}

int32_t EndJob(JobContext *c) {
  // A page still open is closed whether or not it was blank: the job must end well formed.
  WriteJobEnd(c, c->page.bPageOpen != 0);
  return StatusOf(c);
}

void TerminateJob(JobContext *c) { WriteJobEnd(c, true); }
