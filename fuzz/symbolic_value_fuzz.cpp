// The symbolic value parser on any text: over a span of exactly the input's bytes, and as the
// zero-terminated string that the INI and OEM loaders hand it. Both must agree up to the first
// zero byte.
#include <cstring>
#include <string>
#include <vector>

#include "config/config_internal.h"
#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<char> span(data, data + size);
  const uint32_t fromSpan = ParseSymbolicSpan(span.data(), span.size());
  const std::string text(span.begin(), span.end());
  const uint32_t fromText = ParseSymbolicValue(text.c_str());
  if (fromSpan != fromText) __builtin_trap();
  return 0;
}
