// On Windows the module's embedded resources are real resources of its DLL; the module's handle
// is its instance handle, as its attach hook stored it.
#include <windows.h>

#include "module_resources.h"

namespace varnel {

std::optional<std::span<const uint8_t>> FindModuleResource(const void *moduleHandle,
                                                           const std::string &type,
                                                           const std::string &storedName) {
  if (moduleHandle == nullptr) return std::nullopt;
  auto *module = static_cast<HMODULE>(const_cast<void *>(moduleHandle));
  // The module stores its screens in US English (1033) only.
  HRSRC found = FindResourceExA(module, type.c_str(), storedName.c_str(),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (found == nullptr) return std::nullopt;
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  // A loaded resource is part of the mapped image: it needs no release and lives as long as
  // the module stays loaded.
  const void *data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return std::nullopt;
  return std::span<const uint8_t>(static_cast<const uint8_t *>(data), size);
}

}  // namespace varnel
