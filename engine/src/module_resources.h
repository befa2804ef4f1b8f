// The platform seam of the kind-4 screen loader: the bytes of a resource embedded in a loaded
// module. One implementation per platform lives in posix/ or windows/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnel {

// The resource of this type and stored name (as the resource is named in the module, e.g.
// "HALFTONES" and "\"OFF.1200X600.HFT\"") in the module whose handle is moduleHandle, or
// nothing. The bytes stay valid while the module is loaded.
std::optional<std::span<const uint8_t>> FindModuleResource(const void *moduleHandle,
                                                           const std::string &type,
                                                           const std::string &storedName);

}  // namespace varnel
