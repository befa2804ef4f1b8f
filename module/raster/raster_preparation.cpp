// The raster state of a document, made at every start of document from the settled settings:
// both tone curve sets and the three halftone screens.
#include "raster/raster.h"

int32_t PrepareRaster(ScreenSet *screens, ToneCurves *tones, const RenderConfig *config) {
  screens->format = ScreenFormatTemplate;
  BuildToneCurves(tones, config);
  if (LoadScreens(screens, config) != STATUS_OK) return STATUS_FAILED;
  // The host's loader may have written into the block; the document starts from the template.
  screens->format = ScreenFormatTemplate;
  return STATUS_OK;
}
