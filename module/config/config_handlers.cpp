// The two rows whose value is a mode rather than the field itself: trim adjusts the trimming
// bits of ulCaps, tagPlane the tag bits of ulOptions. Both run after the plain row of the same
// field, so a whole-field value is set first and then adjusted.
#include "config/config_key_table.h"
#include "config/symbol_table.h"
#include "qelrender/host_services.h"

namespace {

constexpr uint32_t TrimBits = QEL_CAPS_TRIM_BAND | QEL_CAPS_TRIM_AREA | QEL_CAPS_TRIM_PAGE;
constexpr uint32_t TagBits = QEL_OPTION_TAG2 | QEL_OPTION_TAG4 | QEL_OPTION_TAG24;

void LogRejected(const char *tag, const ConfigKeyEntry *entry, const char *valueText) {
  HostLog(QEL_LOG_ERROR, tag, "%s is not a valid value for %s",
          valueText != nullptr ? valueText : "<null>", entry->displayName);
}

}  // namespace

// Trimming modes: 0 none, 1 page (0x100), 2 area (0x80), 3 band (0x1). Modes 2 and 3 keep the
// wider bits that are already set; a field already in the wanted state is not written.
int32_t ConfigHandleTrim(RenderConfig *record, const ConfigKeyEntry *entry, char *valueText) {
  const uint32_t mode = ParseSymbolicValue(valueText);
  const uint32_t caps = record->ulCaps;
  uint32_t wanted;
  switch (mode) {
    case 0:
      wanted = caps & ~TrimBits;
      break;
    case 1:
      wanted = (caps & ~(QEL_CAPS_TRIM_BAND | QEL_CAPS_TRIM_AREA)) | QEL_CAPS_TRIM_PAGE;
      break;
    case 2:
      wanted = (caps & ~QEL_CAPS_TRIM_BAND) | QEL_CAPS_TRIM_AREA;
      break;
    case 3:
      wanted = caps | QEL_CAPS_TRIM_BAND;
      break;
    default:
      LogRejected("ConfigHandleTrim", entry, valueText);
      return 0;
  }
  if (wanted == caps) return 0;
  record->ulCaps = wanted;
  return 1;
}

// Tag plane depths 2, 4 and 24 bits select one of three option bits and clear the other two.
// The result reports only whether the wanted bit was newly set.
int32_t ConfigHandleTagPlane(RenderConfig *record, const ConfigKeyEntry *entry, char *valueText) {
  const uint32_t depth = ParseSymbolicValue(valueText);
  uint32_t bit;
  switch (depth) {
    case 0:
      return 0;
    case 2:
      bit = QEL_OPTION_TAG2;
      break;
    case 4:
      bit = QEL_OPTION_TAG4;
      break;
    case 24:
      bit = QEL_OPTION_TAG24;
      break;
    default:
      LogRejected("ConfigHandleTagPlane", entry, valueText);
      return 0;
  }
  record->ulOptions &= ~(TagBits & ~bit);
  if ((record->ulOptions & bit) != 0) return 0;
  record->ulOptions |= bit;
  return 1;
}
