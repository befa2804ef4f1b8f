// The INI reader: the file's lexical rules (ini_reader.cpp) and QelConfigApplyINI, which applies
// one section's rows of ConfigKeyTable.
#pragma once

#include <cstdint>

#include "config/config_record.h"

// The INI file and section that QelInitialize applied, from its initialisation string.
struct IniSource {
  char cIniFile[PathTextSize];     // empty when none was named
  char cIniSection[PathTextSize];  // "default" when a file but no section was named
};

// The largest INI file read, refused at its size before anything is allocated. A settings file
// of every key is a few KiB; each lookup loads the file anew (one load for the section and one
// for each row of ConfigKeyTable in one QelConfigApplyINI), so this bounds one initialisation
// to well under a second of reading.
constexpr uint32_t IniMaxFileBytes = 16u << 20;
int32_t IniFileRead(char **buffer, uint32_t *length, const char *path);
int32_t IniNextSection(const char **position, uint32_t *remaining, uint32_t *nameLength);
int32_t IniNextKey(const char **position, uint32_t *remaining, uint32_t *keyLength);
int32_t IniFindKey(const char **position, uint32_t *remaining, const char *key);
int32_t IniValueSpan(const char **position, uint32_t *remaining, uint32_t *valueLength);
int32_t IniSectionExists(const char *path, const char *section);
int32_t IniGetNumber(const char *path, const char *section, const char *key, int32_t *value);
int32_t IniGetString(const char *path, const char *section, const char *key, char *dest,
                     uint32_t destSize, const char *defaultText);
int32_t QelConfigApplyINI(const char *path, const char *section, RenderConfig *record);
