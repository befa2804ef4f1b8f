// Not built yet: placeholder bodies so that every step links.
#include "config/render_config.h"
int32_t QelConfigApplyINI(const char *, const char *, RenderConfig *) { return 0; }
