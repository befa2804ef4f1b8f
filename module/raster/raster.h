// Raster and colour services: band intake, tone curves and colour conversion, halftone screens.
#pragma once

#include <cstdint>

#include "entry/job_context.h"
#include "qelrender/host_bitmap.h"

// Band intake: toner save, trailing-bit mask and dot count, then the first plane's encoder.
int32_t ProcessBand(JobContext *c, HostBitmap *band);

// Tone curves.
void BuildToneCurveSet(ToneCurveSet *set, int16_t contrast, int16_t brightness);

// Halftone screens.
int32_t LoadScreens(JobContext *c, const char *halftoneFile);
extern const ScreenFormatBlock ScreenFormatTemplate;
