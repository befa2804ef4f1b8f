// The job stream: its handlers (job framing, page header, page image), the buffered writer in
// front of HostWrite, and the internal steps of job framing, page headers, page image assembly
// and the encoders' output chains.
#pragma once

#include <cstdint>

#include "qelrender/host_bitmap.h"
#include "qelrender/qelrender.h"
#include "stream/job_context.h"

// ---- Handlers ----------------------------------------------------------------------------------
// Their slots and types are the interface's (qelrender/qelrender.h); entry/qel_entry.cpp checks
// each prototype against its type.

// Job framing.
void TerminateJob(JobContext *c);
int32_t StartDoc(JobContext *c, void *unused1, int32_t colorJob, int32_t unused2, int32_t unused3,
                 uint32_t oemSize, const void *oemData);
int32_t EndDoc(JobContext *c);
int32_t StartJob(JobContext *c);
int32_t EndJob(JobContext *c);
int32_t StartJobEx(JobContext *c, const void *jobRecord);

// Page header and page image.
int32_t StartPage(JobContext *c, const int32_t *dpi, const int32_t *paper, int16_t source,
                  const char *mediaType, int32_t unused, int32_t copies);
int32_t InsertBlankPage(JobContext *c, const int32_t *dpi, const int32_t *paper, int16_t source,
                        const char *mediaType, int32_t unused, int32_t copies);
int32_t SetImageArea(JobContext *c, int32_t fourPlanes, const int32_t *rect);
int32_t WriteBand(JobContext *c, HostBitmap *band);
int32_t WriteBlankImage(JobContext *c);
int32_t EndPageImage(JobContext *c);
int32_t EndPage(JobContext *c);

// ---- Internal steps ----------------------------------------------------------------------------

// Output writer. Every byte of the job stream goes through these. The handlers answer the host
// in status codes; these internal steps answer true when the job's stream is still whole (no
// write has failed), and false once writeError is set.
bool OutputWrite(JobContext *c, const void *bytes, uint32_t count);
bool OutputPrintf(JobContext *c, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void OutputFlush(JobContext *c);

constexpr uint32_t OutputPrintfLimit = 512;

// The handlers' answer after their writes: STATUS_JOB_ERROR once any write of the job has
// failed (writeError), STATUS_OK before.
inline int32_t StatusOf(const JobContext *c) {
  return c->output.writeError != 0 ? STATUS_JOB_ERROR : STATUS_OK;
}

// The line that closes a page, whichever handler closes it.
inline constexpr const char *PageEndLine = "@PJL SET PAGESTATUS=END\r\n";

// Where a header line waits while blank pages are suppressed: with the document's job-level
// lines (JobHeaderText) or with the page's header (PageHeaderText). FlushPlaneChain writes what
// waits in front of the first image chunk; a blank page drops its page header unwritten.
enum class HeldText { Job, Page };

// One header line, formatted (under OutputPrintfLimit bytes): while blank pages are suppressed
// and the held text exists, appended to it (HeaderTextSize bytes, kept zero-terminated);
// otherwise written to the stream at once. A line that does not fit marks writeError rather
// than reach the stream cut.
void WriteOrHold(JobContext *c, HeldText held, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Page header composer shared by StartPage and InsertBlankPage.
int32_t ComposePageHeader(JobContext *c, const int32_t *dpi, const int32_t *paper, int16_t source,
                          const char *mediaType, int32_t unused, int32_t copies);
// Size in dots of a length in thousandths of an inch: (dpi * thousandths + rounding) / 1000 in
// signed 32-bit arithmetic, quotient truncated toward zero. Rounding 500 gives the page header's
// PAPERWIDTH and PAPERLENGTH; 0 the encoders' width.
int32_t ScaleThousandths(int32_t dpi, int32_t thousandths, int32_t rounding);
// PaperTable name for a paper pair within tolerance, or null.
const char *LookupPaperName(const int32_t *paper);
const char *LookupMediaSource(int32_t source);
const char *LookupMediaType(const char *name);

// Encoder output chains.
void EncoderOutputCallback(void *callbackArg, void **buffer, uint32_t *count);
constexpr uint32_t FirstChunkCapacity = 65556;
constexpr uint32_t ChunkCapacity = 65536;
void FlushPlaneChain(PlaneChain *chain, JobContext *c);
void ReleasePlaneChain(PlaneChain *chain);

// Band intake (raster/) on the page's counters, then the band to the first plane's encoder.
int32_t ProcessBand(JobContext *c, HostBitmap *band);

// Release of host objects, shared by the end handlers and QelDeinitialize.
void ReleaseEncoders(JobContext *c);

// Document preparation, run by StartDoc: the settings the document prints with (config/), then
// its tone curves and screens (raster/). STATUS_FAILED when the screens could not be loaded.
int32_t PrepareDocument(JobContext *c, const void *oemData, uint32_t oemSize);
