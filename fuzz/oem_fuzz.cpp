// The OEM data loaders on any bytes: both forms through QelConfigApplyOEM (the list form when
// the data hold a modelName entry), and the structure form on the same bytes.
#include <cstring>
#include <vector>

#include "config/config.h"
#include "platform/platform.h"
#include "recording_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qeltest::host().Reset();
  // A block of exactly size bytes, so that any read past the count is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const uint32_t count = static_cast<uint32_t>(bytes.size());
  RenderConfig config;
  std::memset(&config, 0, sizeof config);
  ConfigSetDefaults(&config);
  QelConfigApplyOEM(bytes.data(), count, &config);
  config.bIgnoreOEM = 0;
  QelConfigApplyStructOEM(bytes.data(), count, &config);
  char name[32];
  (void)OemGetString("modelName", bytes.data(), count, name, sizeof name);
  uint32_t value = 0;
  (void)OemGetNumber("dpi.x", bytes.data(), count, &value);
  if (QelLiveAllocations() != 0) __builtin_trap();
  return 0;
}
