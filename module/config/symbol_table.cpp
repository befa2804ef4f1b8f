// Not built yet: placeholder bodies so that every step links.
#include "config/render_config.h"
const SymbolEntry SymbolTable[SymbolCount + 1] = {};
