#include <cstring>

#include "config/config_internal.h"
#include "config/config_key_table.h"

int32_t ConfigStoreInteger(RenderConfig *record, const ConfigKeyEntry *entry, uint32_t value) {
  auto *field = reinterpret_cast<uint8_t *>(record) + entry->offset;
  switch (entry->size) {
    case 1:
      field[0] = static_cast<uint8_t>(value);
      return 1;
    case 2: {
      uint16_t low = static_cast<uint16_t>(value);
      std::memcpy(field, &low, sizeof low);
      return 1;
    }
    case 4:
      std::memcpy(field, &value, sizeof value);
      return 1;
    default:
      return 0;
  }
}
