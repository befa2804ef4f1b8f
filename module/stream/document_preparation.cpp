// Document preparation, run by StartDoc before it copies the job-feature settings: the driver's
// OEM data, the resolution, both tone curve sets and the three halftone screens.
#include "config/render_config.h"
#include "raster/raster.h"
#include "stream/pjl_stream.h"

int32_t PrepareDocument(JobContext *c, const void *oemData, uint32_t oemSize) {
  RenderConfig &config = c->config;
  // What the OEM data could not set is no failure; it may also set bIgnoreOEM for later documents.
  if (config.bIgnoreOEM == 0 && oemData != nullptr && oemSize != 0) {
    QelConfigApplyOEM(oemData, oemSize, &config);
  }
  c->screenFormat = ScreenFormatTemplate;

  // The printer takes 600 dpi rows only, and 600, 1200 or 2400 dots across.
  config.szDpi.cy = 600;
  if (config.szDpi.cx != 600 && config.szDpi.cx != 1200 && config.szDpi.cx != 2400) {
    config.szDpi.cx = 600;
  }

  BuildToneCurveSet(&c->toneBase, config.sContrast, config.sBrightness);
  const int32_t darker = config.sBrightness - 25;
  BuildToneCurveSet(&c->toneDark, config.sContrast, static_cast<int16_t>(darker > -50 ? darker : -50));

  if (LoadScreens(c, config.cHalftone) != STATUS_OK) return STATUS_FAILED;
  // The host's loader may have written into the block; the document starts from the template.
  c->screenFormat = ScreenFormatTemplate;
  return STATUS_OK;
}
