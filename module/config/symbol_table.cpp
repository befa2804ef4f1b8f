// The symbolic names that a setting's value may use (qelrender/setting_symbols.h), in the order
// ParseSymbolicValue searches them, ended by a row with a null name.
#include "config/symbol_table.h"

const SymbolEntry SymbolTable[SymbolCount + 1] = {
#define QEL_SYMBOL(name, value) {name, value},
#include "qelrender/setting_symbols.h"
    {nullptr, 0},
};
