// Helpers that the configuration loaders share; not part of the module's interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/config_key_table.h"

// ParseSymbolicValue over at most length bytes of text, stopping early at a zero byte, for values
// that lie inside a larger image (an INI file, the OEM data) and are not terminated there.
uint32_t ParseSymbolicSpan(const char *text, size_t length);

// Stores the low 8, 16 or 32 bits of value into an integer row's field. 0 and nothing stored when
// the row's width is none of these.
int32_t ConfigStoreInteger(RenderConfig *record, const ConfigKeyEntry *entry, uint32_t value);
