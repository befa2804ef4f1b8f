// The raster state of a document, made at every start of document from the settled settings:
// both tone curve sets and the three halftone screens.
#include "raster/raster.h"

int32_t PrepareRaster(ScreenSet *halftone, ToneCurves *tones, const RenderConfig *config) {
  halftone->screenFormat = ScreenFormatTemplate;
  BuildToneCurves(tones, config);
  if (LoadScreens(halftone, config) != STATUS_OK) return STATUS_FAILED;
  // The host's loader may have written into the block; the document starts from the template.
  halftone->screenFormat = ScreenFormatTemplate;
  return STATUS_OK;
}
