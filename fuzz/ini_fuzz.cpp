// The INI reader and QelConfigApplyINI on any file: the lookups, the scanners over the loaded
// image, and every row of the key table applied from the file's first section.
#include <cstring>
#include <string>

#include "config/config.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "recording_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static qelfuzz::ScratchFile file("qel-ini-fuzz");
  qeltest::host().Reset();
  QelFailAllocationAt(0);
  const char *path = file.Write(data, size);

  // The first section's name, found by the scanners over the loaded image.
  char *image = nullptr;
  uint32_t length = 0;
  std::string section = "default";
  if (IniFileRead(&image, &length, path) != 0) {
    const char *position = image;
    uint32_t remaining = length;
    uint32_t nameLength = 0;
    if (IniNextSection(&position, &remaining, &nameLength) != 0) {
      section.assign(position, nameLength);
      uint32_t keyLength = 0;
      while (IniNextKey(&position, &remaining, &keyLength) != 0) {
        uint32_t valueLength = 0;
        (void)IniValueSpan(&position, &remaining, &valueLength);
      }
    }
    QelFree(image);
  }

  RenderConfig config;
  std::memset(&config, 0, sizeof config);
  ConfigSetDefaults(&config);
  (void)QelConfigApplyINI(path, section.c_str(), &config);
  char value[16];
  (void)IniGetString(path, section.c_str(), "dpi.x", value, sizeof value, nullptr);
  int32_t number = 0;
  (void)IniGetNumber(path, section.c_str(), "tonersave", &number);
  if (QelLiveAllocations() != 0) __builtin_trap();  // a file image left behind
  return 0;
}
