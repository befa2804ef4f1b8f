// The driver's OEM data, in either of its two forms: a list of zero-terminated key=value strings
// announced by a "modelName=" entry, or the driver's fixed-layout structure. Neither form is ever
// read beyond the byte count the host gave.
#include <cstring>

#include "config/config_internal.h"
#include "config/qel_constants.h"
#include "config/render_config.h"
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

struct OptionBlock {
  uint32_t offset;
  uint32_t object;  // PXR_OBJECT_* element of uIntents and bK
  const char *format;
};

constexpr OptionBlock OptionBlocks[] = {
    {OemTextOption, PXR_OBJECT_TEXT, "dwTextOption=%d,%d -> uIntent=%d, bK=%d"},
    {OemImageOption, PXR_OBJECT_IMAGE, "dwImageOption=%d,%d -> uIntent=%d, bK=%d"},
    {OemGraphicsOption, PXR_OBJECT_GRAPHICS, "dwGraphicsOption=%d,%d -> uIntent=%d, bK=%d"},
    {OemGeneralOption, PXR_OBJECT_IMAGE_GRAY, "dwGeneralOption=%d,%d -> uIntent=%d, bK=%d"},
};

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
  const char *const tag = "QelConfigApplyStructOEM";
  if (count >= OemColorFormat + 4) {
    uint32_t format = ReadU32(bytes, OemColorFormat);
    record->uFormat = format;
    HostLog(QEL_LOG_TRACE, tag, "dwColorFormat=%08X -> uFormat=%08X", format, record->uFormat);
  }
  if (count >= OemScreening + 2) {
    int16_t screening = ReadS16(bytes, OemScreening);
    if (screening == 2) record->bErrDiff = 1;
    HostLog(QEL_LOG_TRACE, tag, "sScreening=%hd -> bUseErrDiff=%d", screening, record->bErrDiff);
  }
  for (const OptionBlock &block : OptionBlocks) {
    if (count < block.offset + OemOptionBlockSize) break;
    // Option word: the low two bits are the rendering intent, the other bits are not used.
    uint32_t option = ReadU32(bytes, block.offset);
    uint32_t preserveK = ReadU32(bytes, block.offset + 4);
    record->uIntents[block.object] = option & 0x3u;
    record->bK[block.object] = static_cast<int32_t>(preserveK);
    HostLog(QEL_LOG_TRACE, tag, block.format, static_cast<int32_t>(option),
            static_cast<int32_t>(preserveK), static_cast<int32_t>(record->uIntents[block.object]),
            record->bK[block.object]);
  }
  if (count >= OemProfile + 2 + OemNameSize) {
    int16_t profile = ReadS16(bytes, OemProfile);
    if (profile == 2) {
      const uint8_t *name = bytes + OemProfile + 2;
      std::memcpy(record->cProfile, name, OemNameSize);
      record->bCmm = 1;
      HostLog(QEL_LOG_TRACE, tag, "sProfile=%hd, profile_name=%s -> bCmm=%d, cProfile=%s", profile,
              OemName(name).text, 1, record->cProfile);
    } else {
      record->bCmm = profile == 1 ? 0 : 1;
      HostLog(QEL_LOG_TRACE, tag, "sProfile=%hd,  -> bCmm=%d", profile, record->bCmm);
    }
  }
  if (count >= OemScreen + 2 + OemNameSize) {
    int16_t screen = ReadS16(bytes, OemScreen);
    if (screen == 1) {
      const uint8_t *name = bytes + OemScreen + 2;
      std::memcpy(record->cHalftone, name, OemNameSize);
      HostLog(QEL_LOG_TRACE, tag, "sScreen=%hd, screen_name=%s -> cHalftone=%s", screen,
              OemName(name).text, record->cHalftone);
    }
  }
  if (count >= OemXResolution + 2) {
    int16_t x = ReadS16(bytes, OemXResolution);
    record->szDpi.cx = x;
    record->szDpi.cy = x;
    HostLog(QEL_LOG_TRACE, tag, "sXResolution=%hd  -> szDpi.cx=%ld, szDpi.cy=%ld", x,
            static_cast<long>(record->szDpi.cx), static_cast<long>(record->szDpi.cy));
  }
  if (count >= OemYResolution + 2) {
    int16_t y = ReadS16(bytes, OemYResolution);
    record->szDpi.cy = y;
    HostLog(QEL_LOG_TRACE, tag, "sYResolution=%hd  -> szDpi.cx=%ld, szDpi.cy=%ld", y,
            static_cast<long>(record->szDpi.cx), static_cast<long>(record->szDpi.cy));
  }
  if (count >= OemContrast + 2) {
    record->sContrast = ReadS16(bytes, OemContrast);
    HostLog(QEL_LOG_TRACE, tag, "sContrast=%hd", record->sContrast);
  }
  if (count >= OemBrightness + 2) {
    record->sBrightness = ReadS16(bytes, OemBrightness);
    HostLog(QEL_LOG_TRACE, tag, "sBrightness=%hd", record->sBrightness);
  }
}
