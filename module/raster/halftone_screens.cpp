// Not built yet: placeholder bodies so that every step links.
#include "entry/handlers.h"
#include "raster/raster.h"
const ScreenFormatBlock ScreenFormatTemplate = {{0x6000, 0, 8, 1, 0, 2, 1}};
int32_t LoadScreens(JobContext *, const char *) { return STATUS_OK; }
int32_t HalftoneBand(JobContext *, int32_t, void *, void *) { return STATUS_NO_SCREEN; }
int32_t HalftoneTaggedBand(JobContext *, void *, const uint8_t *, void *, void *) { return STATUS_NO_SCREEN; }
