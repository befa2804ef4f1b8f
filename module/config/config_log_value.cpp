#include <cstring>

#include "config/config_key_table.h"
#include "qelrender/host_services.h"

void ConfigLogValue(const char *tag, const RenderConfig *record, const ConfigKeyEntry *entry,
                    int32_t applied) {
  const char marker = applied != 0 ? '*' : ' ';
  const auto *field = reinterpret_cast<const uint8_t *>(record) + entry->offset;
  if (entry->type != ConfigTypeFlags && entry->type != ConfigTypeNumber) {
    // Text fields always end in a zero byte: every loader terminates within the field.
    HostLog(QEL_LOG_TRACE, tag, "%c%s=\"%s\"", marker, entry->displayName,
            reinterpret_cast<const char *>(field));
    return;
  }
  switch (entry->size) {
    case 1: {
      uint8_t value = field[0];
      // The bits appear in hex and again as a signed number: 0xFF logs as FF (-1).
      HostLog(QEL_LOG_TRACE, tag, "%c%s=%02X (%d)", marker, entry->displayName, value,
              static_cast<int8_t>(value));
      break;
    }
    case 2: {
      uint16_t value;
      // Copied out because the byte pointer promises no alignment for a wider read.
      std::memcpy(&value, field, sizeof value);
      HostLog(QEL_LOG_TRACE, tag, "%c%s=%04X (%d)", marker, entry->displayName, value,
              static_cast<int16_t>(value));
      break;
    }
    case 4: {
      uint32_t value;
      std::memcpy(&value, field, sizeof value);
      HostLog(QEL_LOG_TRACE, tag, "%c%s=%08X (%d)", marker, entry->displayName, value,
              static_cast<int32_t>(value));
      break;
    }
    default:
      HostLog(QEL_LOG_ERROR, tag, " %s: Cannot handle %d-byte integral type", entry->displayName,
              static_cast<int>(entry->size));
      break;
  }
}
