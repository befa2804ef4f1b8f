// QelFindResource: the POSIX stand-in for the Windows resource lookup of the embedded screens.
#if !defined(_WIN32)
#include "resources/embedded_resources.h"

namespace {

// Folds a to z only and ignores the locale; any other byte must match exactly.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (UpperAscii(*a) != UpperAscii(*b)) return false;
  }
  // At least one string has ended here, so this holds only when both have: "OFF" against "OFF.1"
  // compares the terminator with '.' and fails.
  return *a == *b;
}

}  // namespace

int32_t QelFindResource(const char *type, const char *name, const void **data, uint32_t *size) {
  if (type == nullptr || name == nullptr || data == nullptr || size == nullptr) return 0;
  for (uint32_t i = 0; i < EmbeddedResourceCount; ++i) {
    const EmbeddedResource &resource = EmbeddedResources[i];
    if (SameIgnoringCase(resource.type, type) && SameIgnoringCase(resource.name, name)) {
      *data = resource.data;
      *size = resource.size;
      return 1;
    }
  }
  // No entry matched: *data and *size keep the caller's values.
  return 0;
}
#endif
