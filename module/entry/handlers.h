// The handlers that QelInitialize writes into the host's table, and their slots.
#pragma once

#include <cstdint>

#include "entry/job_context.h"
#include "host/host_bitmap.h"

enum : uint32_t {
  SLOT_TERMINATE_JOB = 0,
  SLOT_WRITE_BAND = 1,
  SLOT_CONVERT_PIXEL = 2,
  SLOT_CONVERT_BITMAP = 3,
  SLOT_START_DOC = 4,
  SLOT_END_DOC = 5,
  SLOT_START_JOB = 7,
  SLOT_END_JOB = 8,
  SLOT_SET_IMAGE_AREA = 9,
  SLOT_WRITE_BLANK_IMAGE = 10,
  SLOT_END_PAGE_IMAGE = 11,
  SLOT_QUERY_INFO = 12,
  SLOT_START_PAGE = 13,
  SLOT_INSERT_BLANK_PAGE = 14,
  SLOT_END_PAGE = 15,
  SLOT_HALFTONE_BAND = 16,
  SLOT_HALFTONE_TAGGED_BAND = 17,
  SLOT_NOTIFY_EVENT = 19,
  SLOT_START_JOB_EX = 26,
  HandlerSlotCount = 27,  // the host's table holds at least this many slots
};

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
int32_t WriteBlankImage(JobContext *c);
int32_t EndPageImage(JobContext *c);
int32_t EndPage(JobContext *c);

// Raster and colour services.
//
// Threads: ConvertBitmap and HalftoneBand (and ConvertPixel) only read the job's settings,
// tone curves and screens, which change only in StartDoc. Between StartDoc and EndDoc a host
// may call them from several threads at once, for different bitmaps, and at the same time as
// the page calls (StartPage, SetImageArea, WriteBand, WriteBlankImage, EndPageImage, EndPage,
// InsertBlankPage, NotifyEvent, QueryInfo) on its one job thread; the host's screen apply must
// allow the same. No call of a job may overlap StartDoc, EndDoc, StartJob, EndJob, TerminateJob
// or QelDeinitialize, and every other handler stays on one thread at a time.
int32_t WriteBand(JobContext *c, HostBitmap *band);
int32_t ConvertPixel(JobContext *c, uint32_t format, const uint8_t *flags, void *unused,
                     const uint8_t *srcPixel, uint8_t *out);
int32_t ConvertBitmap(JobContext *c, uint32_t flags, const HostBitmap *src, HostBitmap *dst);
int32_t HalftoneBand(JobContext *c, int32_t flags, void *arg1, void *arg2);
int32_t HalftoneTaggedBand(JobContext *c, void *unused, const uint8_t *tag, void *arg1,
                           void *arg2);

// Information queries and events.
int32_t QueryInfo(JobContext *c, uint32_t type, uint32_t requestSize, const void *request,
                  uint32_t *answerSize, void *answer);
int32_t NotifyEvent(JobContext *c, int32_t event);
