// Not built yet: placeholder bodies so that every step links.
#include "config/render_config.h"
int32_t ConfigHandleTrim(RenderConfig *, const ConfigKeyEntry *, char *) { return 0; }
int32_t ConfigHandleTagPlane(RenderConfig *, const ConfigKeyEntry *, char *) { return 0; }
