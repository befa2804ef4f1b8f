#include <cstring>

#include "config/config_internal.h"
#include "config/config_key_table.h"
#include "config/ini_reader.h"
#include "qelrender/host_services.h"

namespace {
constexpr uint32_t ValueBufferSize = 260;
}

int32_t QelConfigApplyINI(const char *path, const char *section, RenderConfig *record) {
  if (path == nullptr || path[0] == '\0') {
    HostLog(QEL_LOG_WARNING, "QelConfigApplyINI", "NULL or zero-length .INI file name");
    return 0;
  }
  if (IniSectionExists(path, section) == 0) {
    HostLog(QEL_LOG_WARNING, "QelConfigApplyINI",
            ".INI file does not contain given section; filename: %s, section: %s", path,
            section != nullptr ? section : "");
    return 0;
  }
  // Every row is tried, whatever happened to the rows before it; each lookup reads the file anew.
  for (const ConfigKeyEntry &entry : ConfigKeyTable) {
    char value[ValueBufferSize];
    int32_t applied = 0;
    auto *field = reinterpret_cast<char *>(record) + entry.offset;
    // A handler takes precedence over the row's type, and its nonzero result counts as applied.
    if (entry.handler != nullptr) {
      if (IniGetString(path, section, entry.key, value, sizeof value, nullptr) != 0) {
        applied = entry.handler(record, &entry, value) != 0 ? 1 : 0;
      }
    } else if (entry.type == ConfigTypeFlags || entry.type == ConfigTypeNumber) {
      int32_t number = 0;
      if (IniGetNumber(path, section, entry.key, &number) != 0) {
        applied = ConfigStoreInteger(record, &entry, static_cast<uint32_t>(number));
        if (applied == 0) {
          HostLog(QEL_LOG_ERROR, "QelConfigApplyINI", "Cannot handle integer of size %d",
                  static_cast<int>(entry.size));
        }
      }
    } else if (IniGetString(path, section, entry.key, value, sizeof value, nullptr) != 0) {
      size_t length = std::strlen(value);
      // Cuts the text to leave room for the terminator: a 32-byte field keeps 31 characters.
      if (length > entry.size - 1) length = entry.size - 1;
      std::memcpy(field, value, length);
      field[length] = '\0';
      applied = 1;
    }
    ConfigLogValue("QelConfigApplyINI", record, &entry, applied);
    // Only ever set here, so one applied row is enough.
    if (applied != 0) record->bApplied = 1;
  }
  return 1;
}
