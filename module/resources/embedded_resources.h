// The module's embedded resources (POSIX builds): the six halftone screen files, found by type
// and stored name as the Windows build finds its own resources.
#pragma once

#include <cstdint>

struct EmbeddedResource {
  const char *type;  // "HALFTONES"
  const char *name;  // e.g. "\"OFF.1200X600.HFT\"", quotes included
  const unsigned char *data;
  uint32_t size;
};

extern const EmbeddedResource EmbeddedResources[];
extern const uint32_t EmbeddedResourceCount;

extern "C" {
// The one lookup that the module exports besides its entry points, for the host's screen
// loader: the resource of this type and name, compared without regard to case as Windows
// compares resource names. 1 with its bytes and size when found, 0 when not (or for a null
// argument). The bytes stay valid while the module is loaded.
__attribute__((visibility("default"))) int32_t QelFindResource(const char *type,
                                                               const char *name,
                                                               const void **data,
                                                               uint32_t *size);
}
