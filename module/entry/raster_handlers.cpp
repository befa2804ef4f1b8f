// The colour and halftone handlers: each hands raster/ the job's tone curves or screens and the
// settings, and the host's job handle to its screen services.
#include "entry/handlers.h"
#include "qelrender/host_services.h"
#include "raster/raster.h"

int32_t ConvertPixel(JobContext *c, uint32_t format, const uint8_t *flags, void * /*unused*/,
                     const uint8_t *srcPixel, uint8_t *out) {
  // Only a gray destination format gets a byte; the flags byte is read, never changed.
  if ((format & PXR_FORMAT_GRAY_MASK) != 0) *out = ConvertPixelToGray(&c->tones, *flags, srcPixel);
  return STATUS_OK;
}

int32_t ConvertBitmap(JobContext *c, uint32_t flags, const HostBitmap *src, HostBitmap *dst) {
  ConvertColourBitmap(&c->tones, c->config.bCmm, flags, src, dst);
  return STATUS_OK;
}

int32_t HalftoneBand(JobContext *c, int32_t flags, void *arg1, void *arg2) {
  void *screen = PickScreen(&c->halftone, &c->config, static_cast<uint32_t>(flags));
  if (screen == nullptr) return STATUS_NO_SCREEN;
  return HostScreenApply(screen, c->output.hostJob, arg1, arg2);
}

int32_t HalftoneTaggedBand(JobContext *c, void * /*unused*/, const uint8_t *tag, void *arg1,
                           void *arg2) {
  // Only the tag's first byte holds the object flags.
  void *screen = PickScreen(&c->halftone, &c->config, tag[0]);
  if (screen == nullptr) return STATUS_NO_SCREEN;
  return HostScreenApplyTagged(screen, c->output.hostJob, arg1, arg2);
}
