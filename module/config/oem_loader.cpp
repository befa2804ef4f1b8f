// The driver's OEM data, in either of its two forms: a list of zero-terminated key=value strings
// announced by a "modelName=" entry, or the driver's fixed-layout structure. Neither form is ever
// read beyond the byte count the host gave.
#include <cstring>

#include "config/config_internal.h"
#include "config/config_key_table.h"
#include "config/oem_loader.h"
#include "qelrender/host_services.h"

namespace {

constexpr uint32_t ValueBufferSize = 260;

// The entry for key in the list: the first string that begins with key and '='. A string that
// reaches the end of the data without its terminator ends there.
bool OemFindEntry(const char *key, const void *data, uint32_t count, const char **value,
                  size_t *valueLength) {
  const auto *bytes = static_cast<const char *>(data);
  const size_t keyLength = std::strlen(key);
  size_t start = 0;
  while (start < count) {
    const char *text = bytes + start;
    const size_t left = count - start;
    const void *zero = std::memchr(text, '\0', left);
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char *>(zero) - text) : left;
    if (length > keyLength && std::memcmp(text, key, keyLength) == 0 && text[keyLength] == '=') {
      *value = text + keyLength + 1;
      *valueLength = length - keyLength - 1;
      return true;
    }
    start += length + 1;
  }
  return false;
}

// ---- The structure form ------------------------------------------------------------------------
// Byte offsets of the driver's structure; each field is applied only when the count covers it.
constexpr uint32_t OemColorFormat = 232;
constexpr uint32_t OemScreening = 236;
constexpr uint32_t OemTextOption = 238;
constexpr uint32_t OemImageOption = 302;
constexpr uint32_t OemGraphicsOption = 366;
constexpr uint32_t OemGeneralOption = 430;
constexpr uint32_t OemOptionBlockSize = 64;
constexpr uint32_t OemProfile = 494;       // sProfile, then the 200-byte profile_name
constexpr uint32_t OemScreen = 696;        // sScreen, then the 200-byte screen_name
constexpr uint32_t OemNameSize = 200;
constexpr uint32_t OemXResolution = 898;
constexpr uint32_t OemYResolution = 900;
constexpr uint32_t OemContrast = 902;
constexpr uint32_t OemBrightness = 904;

// Fields are little-endian and unaligned in the host's data.
uint32_t ReadU32(const uint8_t *data, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

int16_t ReadS16(const uint8_t *data, uint32_t offset) {
  int16_t value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

// A structure name as text up to its terminator within its 200 bytes, for the log lines.
struct OemName {
  char text[OemNameSize + 1];
  explicit OemName(const uint8_t *name) {
    std::memcpy(text, name, OemNameSize);
    text[OemNameSize] = '\0';
  }
};

constexpr const char *StructTag = "QelConfigApplyStructOEM";

// One field of the structure: applied when the count covers its size bytes from offset. The
// rows lie in the structure's order and each ends after the one before, so a short structure
// applies a leading run of them.
struct StructRow {
  uint32_t offset;
  uint32_t size;
  void (*apply)(const StructRow &row, const uint8_t *field, RenderConfig *record);
  uint32_t object;   // option rows: the PXR_OBJECT_* element of uIntents and bK
  const char *name;  // option rows: the field's name in the log line
};

void ApplyColorFormat(const StructRow &, const uint8_t *field, RenderConfig *record) {
  uint32_t format = ReadU32(field, 0);
  record->uFormat = format;
  HostLog(QEL_LOG_TRACE, StructTag, "dwColorFormat=%08X -> uFormat=%08X", format, record->uFormat);
}

void ApplyScreening(const StructRow &, const uint8_t *field, RenderConfig *record) {
  int16_t screening = ReadS16(field, 0);
  if (screening == 2) record->bErrDiff = 1;
  HostLog(QEL_LOG_TRACE, StructTag, "sScreening=%hd -> bUseErrDiff=%d", screening,
          record->bErrDiff);
}

// A 64-byte option block: the option word, whose low two bits are the rendering intent (the
// other bits are not used), then the preserve-black word.
void ApplyOption(const StructRow &row, const uint8_t *field, RenderConfig *record) {
  uint32_t option = ReadU32(field, 0);
  uint32_t preserveK = ReadU32(field, 4);
  record->uIntents[row.object] = option & 0x3u;
  record->bK[row.object] = static_cast<int32_t>(preserveK);
  HostLog(QEL_LOG_TRACE, StructTag, "%s=%d,%d -> uIntent=%d, bK=%d", row.name,
          static_cast<int32_t>(option), static_cast<int32_t>(preserveK),
          static_cast<int32_t>(record->uIntents[row.object]), record->bK[row.object]);
}

// sProfile, then the profile name: 2 names the profile, 1 turns colour management off.
void ApplyProfile(const StructRow &, const uint8_t *field, RenderConfig *record) {
  int16_t profile = ReadS16(field, 0);
  if (profile == 2) {
    const uint8_t *name = field + 2;
    std::memcpy(record->cProfile, name, OemNameSize);
    record->bCmm = 1;
    HostLog(QEL_LOG_TRACE, StructTag, "sProfile=%hd, profile_name=%s -> bCmm=%d, cProfile=%s",
            profile, OemName(name).text, 1, record->cProfile);
  } else {
    record->bCmm = profile == 1 ? 0 : 1;
    HostLog(QEL_LOG_TRACE, StructTag, "sProfile=%hd,  -> bCmm=%d", profile, record->bCmm);
  }
}

// sScreen, then the screen name: only 1 names a halftone file; any other value changes nothing.
void ApplyScreen(const StructRow &, const uint8_t *field, RenderConfig *record) {
  int16_t screen = ReadS16(field, 0);
  if (screen != 1) return;
  const uint8_t *name = field + 2;
  std::memcpy(record->cHalftone, name, OemNameSize);
  HostLog(QEL_LOG_TRACE, StructTag, "sScreen=%hd, screen_name=%s -> cHalftone=%s", screen,
          OemName(name).text, record->cHalftone);
}

// The x resolution sets both; the y resolution, next in the structure, then sets its own.
void ApplyXResolution(const StructRow &, const uint8_t *field, RenderConfig *record) {
  int16_t x = ReadS16(field, 0);
  record->szDpi.cx = x;
  record->szDpi.cy = x;
  HostLog(QEL_LOG_TRACE, StructTag, "sXResolution=%hd  -> szDpi.cx=%ld, szDpi.cy=%ld", x,
          static_cast<long>(record->szDpi.cx), static_cast<long>(record->szDpi.cy));
}

void ApplyYResolution(const StructRow &, const uint8_t *field, RenderConfig *record) {
  int16_t y = ReadS16(field, 0);
  record->szDpi.cy = y;
  HostLog(QEL_LOG_TRACE, StructTag, "sYResolution=%hd  -> szDpi.cx=%ld, szDpi.cy=%ld", y,
          static_cast<long>(record->szDpi.cx), static_cast<long>(record->szDpi.cy));
}

void ApplyContrast(const StructRow &, const uint8_t *field, RenderConfig *record) {
  record->sContrast = ReadS16(field, 0);
  HostLog(QEL_LOG_TRACE, StructTag, "sContrast=%hd", record->sContrast);
}

void ApplyBrightness(const StructRow &, const uint8_t *field, RenderConfig *record) {
  record->sBrightness = ReadS16(field, 0);
  HostLog(QEL_LOG_TRACE, StructTag, "sBrightness=%hd", record->sBrightness);
}

constexpr StructRow StructRows[] = {
    {OemColorFormat, 4, &ApplyColorFormat, 0, nullptr},
    {OemScreening, 2, &ApplyScreening, 0, nullptr},
    {OemTextOption, OemOptionBlockSize, &ApplyOption, PXR_OBJECT_TEXT, "dwTextOption"},
    {OemImageOption, OemOptionBlockSize, &ApplyOption, PXR_OBJECT_IMAGE, "dwImageOption"},
    {OemGraphicsOption, OemOptionBlockSize, &ApplyOption, PXR_OBJECT_GRAPHICS, "dwGraphicsOption"},
    {OemGeneralOption, OemOptionBlockSize, &ApplyOption, PXR_OBJECT_IMAGE_GRAY, "dwGeneralOption"},
    {OemProfile, 2 + OemNameSize, &ApplyProfile, 0, nullptr},
    {OemScreen, 2 + OemNameSize, &ApplyScreen, 0, nullptr},
    {OemXResolution, 2, &ApplyXResolution, 0, nullptr},
    {OemYResolution, 2, &ApplyYResolution, 0, nullptr},
    {OemContrast, 2, &ApplyContrast, 0, nullptr},
    {OemBrightness, 2, &ApplyBrightness, 0, nullptr},
};

constexpr bool RowsEndInOrder() {
  for (size_t i = 1; i < sizeof StructRows / sizeof StructRows[0]; ++i) {
    if (StructRows[i].offset < StructRows[i - 1].offset + StructRows[i - 1].size) return false;
  }
  return true;
}
static_assert(RowsEndInOrder(), "the structure's rows must follow one another");

}  // namespace

int32_t OemHasModelName(const void *data, uint32_t count) {
  const char *value = nullptr;
  size_t valueLength = 0;
  return OemFindEntry("modelName", data, count, &value, &valueLength) ? 1 : 0;
}

int32_t OemGetNumber(const char *key, const void *data, uint32_t count, uint32_t *value) {
  const char *text = nullptr;
  size_t length = 0;
  if (!OemFindEntry(key, data, count, &text, &length)) return 0;
  *value = ParseSymbolicSpan(text, length);
  return 1;
}

int32_t OemGetString(const char *key, const void *data, uint32_t count, char *dest,
                     uint32_t destSize) {
  const char *text = nullptr;
  size_t length = 0;
  if (!OemFindEntry(key, data, count, &text, &length)) return 0;
  if (dest == nullptr || destSize == 0) return 1;
  if (length > destSize) length = destSize;
  std::memcpy(dest, text, length);
  std::memset(dest + length, 0, destSize - length);
  return 1;
}

void QelConfigApplyOEM(const void *data, uint32_t count, RenderConfig *record) {
  if (OemHasModelName(data, count) != 0) {
    QelConfigApplyStringOEM(data, count, record);
  } else {
    QelConfigApplyStructOEM(data, count, record);
  }
}

void QelConfigApplyStringOEM(const void *data, uint32_t count, RenderConfig *record) {
  uint32_t ignore = 0;
  if (OemGetNumber("ignoreOem", data, count, &ignore) != 0) {
    record->bIgnoreOEM = static_cast<int32_t>(ignore);
  }
  if (record->bIgnoreOEM != 0) {
    HostLog(QEL_LOG_WARNING, "QelConfigApplyStringOEM",
            "bIgnoreOEM is TRUE, ignoring this OEM data");
    return;
  }
  for (const ConfigKeyEntry &entry : ConfigKeyTable) {
    int32_t applied = 0;
    auto *field = reinterpret_cast<char *>(record) + entry.offset;
    if (entry.handler != nullptr) {
      const char *text = nullptr;
      size_t length = 0;
      if (OemFindEntry(entry.key, data, count, &text, &length)) {
        char value[ValueBufferSize];
        if (length > ValueBufferSize - 1) length = ValueBufferSize - 1;
        std::memcpy(value, text, length);
        value[length] = '\0';
        applied = entry.handler(record, &entry, value) != 0 ? 1 : 0;
      }
    } else if (entry.type == ConfigTypeFlags || entry.type == ConfigTypeNumber) {
      if (entry.size == 1 || entry.size == 2 || entry.size == 4) {
        uint32_t number = 0;
        if (OemGetNumber(entry.key, data, count, &number) != 0) {
          applied = ConfigStoreInteger(record, &entry, number);
        }
      } else {
        HostLog(QEL_LOG_ERROR, "QelConfigApplyStringOEM", "Cannot handle integer of size %d",
                static_cast<int>(entry.size));
      }
    } else if (OemGetString(entry.key, data, count, field, static_cast<uint32_t>(entry.size)) != 0) {
      field[entry.size - 1] = '\0';
      applied = 1;
    }
    ConfigLogValue("QelConfigApplyStringOEM", record, &entry, applied);
  }
}

void QelConfigApplyStructOEM(const void *data, uint32_t count, RenderConfig *record) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  if (record->bIgnoreOEM != 0) {
    // Under the list loader's tag: both messages about bIgnoreOEM share it.
    HostLog(QEL_LOG_WARNING, "QelConfigApplyStringOEM",
            "Applying OEM datato config even though bIgnoreOEM is TRUE!");
  }
  for (const StructRow &row : StructRows) {
    if (count < row.offset + row.size) break;
    row.apply(row, bytes + row.offset, record);
  }
}
