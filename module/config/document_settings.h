// The settings a document prints with.
#pragma once

#include <cstdint>

#include "config/config_record.h"

// Run by every start of document: the OEM data (unless bIgnoreOEM), then the resolution held to
// what the printer takes (600 dpi rows; 600, 1200 or 2400 dots across, else 600).
void SettleDocumentSettings(RenderConfig *config, const void *oemData, uint32_t oemSize);
