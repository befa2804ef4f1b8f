// Not built yet beyond its first step: the driver's OEM data. The resolution, tone curves and
// screens come with the colour work.
#include "config/render_config.h"
#include "stream/pjl_stream.h"

int32_t PrepareDocument(JobContext *c, const void *oemData, uint32_t oemSize) {
  // The OEM data may set bIgnoreOEM itself; later documents then skip it.
  if (c->config.bIgnoreOEM == 0 && oemData != nullptr && oemSize != 0) {
    QelConfigApplyOEM(oemData, oemSize, &c->config);
  }
  return STATUS_OK;
}
