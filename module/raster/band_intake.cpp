// Not built yet: placeholder bodies so that every step links.
#include "entry/handlers.h"
#include "raster/raster.h"
int32_t WriteBand(JobContext *, HostBitmap *) { return STATUS_OK; }
int32_t ProcessBand(JobContext *, HostBitmap *) { return STATUS_OK; }
