// Not built yet: placeholder bodies so that every step links.
#include "config/render_config.h"
void ConfigLogValue(const char *, const RenderConfig *, const ConfigKeyEntry *, int32_t) {}
