// The driver's OEM data of StartDoc: a list of key=value strings with the INI keys, or the
// driver's structure, applied field by field (oem_loader.cpp).
#pragma once

#include <cstdint>

#include "config/config_record.h"

void QelConfigApplyOEM(const void *data, uint32_t count, RenderConfig *record);
int32_t OemHasModelName(const void *data, uint32_t count);
int32_t OemGetNumber(const char *key, const void *data, uint32_t count, uint32_t *value);
int32_t OemGetString(const char *key, const void *data, uint32_t count, char *dest,
                     uint32_t destSize);
void QelConfigApplyStringOEM(const void *data, uint32_t count, RenderConfig *record);
void QelConfigApplyStructOEM(const void *data, uint32_t count, RenderConfig *record);
