// SymbolTable: the symbolic names of setting values (qelrender/setting_symbols.h) as the value
// parser searches them, and the parser.
#pragma once

#include <cstdint>

#include "qelrender/qelrender.h"

using SymbolEntry = QelSettingSymbol;
constexpr uint32_t SymbolCount = static_cast<uint32_t>(QelSettingSymbolCount);
// SymbolCount rows, then one row with a null name.
extern const SymbolEntry SymbolTable[SymbolCount + 1];

// Numbers and symbolic names joined by '|' or blanks, ORed into one value. Never fails.
uint32_t ParseSymbolicValue(const char *text);
