// Not built yet: placeholder bodies so that every step links.
#include "entry/handlers.h"
#include "stream/pjl_stream.h"
void TerminateJob(JobContext *) {}
int32_t StartDoc(JobContext *, void *, int32_t, int32_t, int32_t, uint32_t, const void *) { return STATUS_OK; }
int32_t EndDoc(JobContext *) { return STATUS_OK; }
int32_t StartJob(JobContext *) { return STATUS_OK; }
int32_t EndJob(JobContext *) { return STATUS_OK; }
int32_t StartJobEx(JobContext *, const void *) { return STATUS_OK; }
void ReleaseEncoders(JobContext *) {}
