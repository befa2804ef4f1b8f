// The handlers that QelInitialize writes into the host's table. Their slots and types are the
// interface's (qelrender/qelrender.h); qel_entry.cpp checks each prototype against its type.
#pragma once

#include <cstdint>

#include "entry/job_context.h"
#include "qelrender/qelrender.h"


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
