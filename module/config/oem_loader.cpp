// Not built yet: placeholder bodies so that every step links.
#include "config/render_config.h"
void QelConfigApplyOEM(const void *, uint32_t, RenderConfig *) {}
int32_t OemHasModelName(const void *, uint32_t) { return 0; }
int32_t OemGetNumber(const char *, const void *, uint32_t, uint32_t *) { return 0; }
int32_t OemGetString(const char *, const void *, uint32_t, char *, uint32_t) { return 0; }
void QelConfigApplyStringOEM(const void *, uint32_t, RenderConfig *) {}
void QelConfigApplyStructOEM(const void *, uint32_t, RenderConfig *) {}
