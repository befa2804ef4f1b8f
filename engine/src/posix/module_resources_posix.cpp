// On POSIX a module exports one lookup function for its embedded resources, QelFindResource;
// the module's handle is its dlopen handle.
#include <dlfcn.h>

#include "module_resources.h"

namespace varnel {

std::optional<std::span<const uint8_t>> FindModuleResource(const void *moduleHandle,
                                                           const std::string &type,
                                                           const std::string &storedName) {
  using FindFn = int32_t (*)(const char *, const char *, const void **, uint32_t *);
  if (moduleHandle == nullptr) return std::nullopt;
  void *symbol = dlsym(const_cast<void *>(moduleHandle), "QelFindResource");
  if (symbol == nullptr) return std::nullopt;
  const auto find = reinterpret_cast<FindFn>(symbol);
  const void *data = nullptr;
  uint32_t size = 0;
  if (find(type.c_str(), storedName.c_str(), &data, &size) != 1 || data == nullptr) {
    return std::nullopt;
  }
  return std::span<const uint8_t>(static_cast<const uint8_t *>(data), size);
}

}  // namespace varnel
