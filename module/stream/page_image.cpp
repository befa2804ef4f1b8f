// Not built yet: placeholder bodies so that every step links.
#include "entry/handlers.h"
#include "stream/pjl_stream.h"
int32_t InsertBlankPage(JobContext *, const int32_t *, const int32_t *, int16_t, const char *, int32_t, int32_t) { return STATUS_OK; }
int32_t SetImageArea(JobContext *, int32_t, const int32_t *) { return STATUS_OK; }
int32_t WriteBlankImage(JobContext *) { return STATUS_OK; }
int32_t EndPageImage(JobContext *) { return STATUS_OK; }
int32_t EndPage(JobContext *) { return STATUS_OK; }
void FlushPlaneChain(PlaneChain *, JobContext *) {}
