// Not built yet: placeholder bodies so that every step links.
#include "raster/raster.h"
void BuildToneCurveSet(ToneCurveSet *, int16_t, int16_t) {}
