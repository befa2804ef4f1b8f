// Not built yet: placeholder bodies so that every step links.
#include "entry/handlers.h"
#include "stream/pjl_stream.h"
int32_t StartPage(JobContext *, const int32_t *, const int32_t *, int16_t, const char *, int32_t, int32_t) { return STATUS_OK; }
int32_t ComposePageHeader(JobContext *, const int32_t *, const int32_t *, int16_t, const char *, int32_t, int32_t) { return STATUS_OK; }
const char *LookupPaperName(const int32_t *) { return nullptr; }
const char *LookupMediaSource(int32_t) { return nullptr; }
const char *LookupMediaType(const char *) { return nullptr; }
