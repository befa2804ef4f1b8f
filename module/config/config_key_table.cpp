// ConfigKeyTable, expanded from the settings' rows (qelrender/setting_rows.h): each row's field
// gives its display name, offset and width, and the row's own offset is checked against the
// record's layout. The defaults are the rows' default texts, stored as the loaders store a value.
#include <cstddef>
#include <cstring>

#include "config/config_internal.h"
#include "config/config_key_table.h"
#include "config/symbol_table.h"
#include "qelrender/qelrender.h"

namespace {

#define QEL_FIELD(field) offsetof(RenderConfig, field), sizeof(RenderConfig::field)

}  // namespace

constexpr ConfigKeyEntry ConfigKeyTable[ConfigKeyCount] = {
#define QEL_SETTING(field, offset, key, kind, defaultText) \
  {static_cast<uint32_t>(QelSettingKind::kind), #field, QEL_FIELD(field), key, nullptr},
#define QEL_SETTING_MODE(field, offset, key, kind, defaultText, handler, label)                 \
  {static_cast<uint32_t>(QelSettingKind::kind), #field " (" label ")", QEL_FIELD(field), key, \
   &ConfigHandle##handler},
#include "qelrender/setting_rows.h"
};

#undef QEL_FIELD

// The layout of the record is fixed: each row's offset is the field's.
#define QEL_SETTING(field, offset, key, kind, defaultText)                                 \
  static_assert(offsetof(RenderConfig, field) == (offset), "the offset of " key " moved");
#include "qelrender/setting_rows.h"

namespace {
constexpr bool SameKey(const char *a, const char *b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}
// QelSettingKeys is made from the same rows; this holds the two expansions to one another.
constexpr bool KeysMatchInterface() {
  for (uint32_t i = 0; i < ConfigKeyCount; ++i) {
    if (!SameKey(ConfigKeyTable[i].key, QelSettingKeys[i].name)) return false;
    if (ConfigKeyTable[i].type != static_cast<uint32_t>(QelSettingKeys[i].kind)) return false;
  }
  return true;
}
static_assert(KeysMatchInterface(), "QelSettingKeys must list ConfigKeyTable's keys and kinds");

constexpr uint32_t ValueBufferSize = 260;
}  // namespace

void ConfigSetDefaults(RenderConfig *record) {
  for (uint32_t i = 0; i < ConfigKeyCount; ++i) {
    const ConfigKeyEntry &entry = ConfigKeyTable[i];
    const char *text = QelSettingKeys[i].defaultText;
    if (entry.handler != nullptr) {
      // A handler may write into its value text, as it may into a loader's buffer.
      char value[ValueBufferSize];
      std::strncpy(value, text, sizeof value - 1);
      value[sizeof value - 1] = '\0';
      entry.handler(record, &entry, value);
    } else if (entry.type == ConfigTypeFlags || entry.type == ConfigTypeNumber) {
      ConfigStoreInteger(record, &entry, ParseSymbolicValue(text));
    } else {
      auto *field = reinterpret_cast<char *>(record) + entry.offset;
      size_t length = std::strlen(text);
      if (length > entry.size - 1) length = entry.size - 1;
      std::memcpy(field, text, length);
      field[length] = '\0';
    }
  }
}
