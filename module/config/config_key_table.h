// ConfigKeyTable: one row for each line of qelrender/setting_rows.h, in the order the loaders
// apply them, with the field's offset and width in RenderConfig; the defaults made from the same
// rows, and the log line of a row's value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/config_record.h"

enum : uint32_t {
  ConfigTypeFlags = 1,   // flags, enumerations, booleans
  ConfigTypeNumber = 2,  // plain numbers; read, stored and logged exactly like flags
  ConfigTypeString = 3,  // text
};
static_assert(ConfigTypeFlags == static_cast<uint32_t>(QelSettingKind::Flags) &&
              ConfigTypeNumber == static_cast<uint32_t>(QelSettingKind::Number) &&
              ConfigTypeString == static_cast<uint32_t>(QelSettingKind::Text));

struct ConfigKeyEntry;

// Interprets a row's value text instead of the loader storing it. valueText is a 260-byte buffer
// of the loader's that the handler may write into. Nonzero when the field was changed.
typedef int32_t (*ConfigHandler)(RenderConfig *record, const ConfigKeyEntry *entry, char *valueText);

struct ConfigKeyEntry {
  uint32_t type;
  const char *displayName;
  uint64_t offset;
  uint64_t size;
  const char *key;
  ConfigHandler handler;
};
static_assert(offsetof(ConfigKeyEntry, type) == 0);
static_assert(offsetof(ConfigKeyEntry, displayName) == 8);
static_assert(offsetof(ConfigKeyEntry, offset) == 16);
static_assert(offsetof(ConfigKeyEntry, size) == 24);
static_assert(offsetof(ConfigKeyEntry, key) == 32);
static_assert(offsetof(ConfigKeyEntry, handler) == 40);
static_assert(sizeof(ConfigKeyEntry) == 48);

constexpr uint32_t ConfigKeyCount = static_cast<uint32_t>(QelSettingKeyCount);
extern const ConfigKeyEntry ConfigKeyTable[ConfigKeyCount];

// Stores every row's built-in default (QelSettingKeys' text, read as the loaders read a value)
// into a zero-filled record.
void ConfigSetDefaults(RenderConfig *record);

// Logs one row's field as it now stands; applied marks a value just set from the input.
void ConfigLogValue(const char *tag, const RenderConfig *record, const ConfigKeyEntry *entry,
                    int32_t applied);

// The handlers of the rows whose value is a mode of a field (QEL_SETTING_MODE rows).
int32_t ConfigHandleTrim(RenderConfig *record, const ConfigKeyEntry *entry, char *valueText);
int32_t ConfigHandleTagPlane(RenderConfig *record, const ConfigKeyEntry *entry, char *valueText);
