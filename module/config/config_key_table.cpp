// Not built yet: placeholder bodies so that every step links.
#include "config/render_config.h"
const ConfigKeyEntry ConfigKeyTable[ConfigKeyCount] = {};
