// The handlers that QelInitialize writes into the host's table. The job stream's handlers are
// stream/'s (stream/stream.h); the ones below hand raster/ the records it needs, and answer
// the host's queries and events. Their slots and types are the interface's
// (qelrender/qelrender.h); qel_entry.cpp checks each prototype against its type.
#pragma once

#include <cstdint>

#include "qelrender/qelrender.h"
#include "stream/job_context.h"
#include "stream/stream.h"

// Raster and colour services (which of them may run on several threads: qelrender/qelrender.h).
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
