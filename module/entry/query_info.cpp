// Not built yet: placeholder bodies so that every step links.
#include "entry/handlers.h"
int32_t QueryInfo(JobContext *, uint32_t, uint32_t, const void *, uint32_t *, void *) { return STATUS_NOT_SUPPORTED; }
int32_t NotifyEvent(JobContext *, int32_t) { return STATUS_OK; }
