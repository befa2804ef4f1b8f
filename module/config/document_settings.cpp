// The settings a document prints with: the driver's OEM data over the job's settings, then the
// resolutions the printer takes.
#include "config/document_settings.h"
#include "config/oem_loader.h"

void SettleDocumentSettings(RenderConfig *config, const void *oemData, uint32_t oemSize) {
  // What the OEM data could not set is no failure; it may also set bIgnoreOEM for later documents.
  if (config->bIgnoreOEM == 0 && oemData != nullptr && oemSize != 0) {
    QelConfigApplyOEM(oemData, oemSize, config);
  }
  // The printer takes 600 dpi rows only, and 600, 1200 or 2400 dots across.
  config->szDpi.cy = 600;
  if (config->szDpi.cx != 600 && config->szDpi.cx != 1200 && config->szDpi.cx != 2400) {
    config->szDpi.cx = 600;
  }
}
