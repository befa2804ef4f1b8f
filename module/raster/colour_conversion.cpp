// Not built yet: placeholder bodies so that every step links.
#include "entry/handlers.h"
int32_t ConvertPixel(JobContext *, uint32_t, const uint8_t *, void *, const uint8_t *, uint8_t *) { return STATUS_OK; }
int32_t ConvertBitmap(JobContext *, uint32_t, const HostBitmap *, HostBitmap *) { return STATUS_OK; }
