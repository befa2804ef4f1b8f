// Not built yet: placeholder bodies so that every step links.
#include "stream/pjl_stream.h"
int32_t PrepareDocument(JobContext *, const void *, uint32_t) { return STATUS_OK; }
