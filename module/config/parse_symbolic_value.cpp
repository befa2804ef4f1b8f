// Not built yet: placeholder bodies so that every step links.
#include "config/render_config.h"
uint32_t ParseSymbolicValue(const char *) { return 0; }
