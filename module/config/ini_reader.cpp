// Not built yet: placeholder bodies so that every step links.
#include "config/render_config.h"
int32_t IniFileRead(char **buffer, uint32_t *, const char *) { *buffer = nullptr; return 0; }
int32_t IniNextSection(const char **, uint32_t *, uint32_t *) { return 0; }
int32_t IniNextKey(const char **, uint32_t *, uint32_t *) { return 0; }
int32_t IniFindKey(const char **, uint32_t *, const char *) { return 0; }
int32_t IniValueSpan(const char **, uint32_t *, uint32_t *) { return 0; }
int32_t IniSectionExists(const char *, const char *) { return 0; }
int32_t IniGetNumber(const char *, const char *, const char *, int32_t *) { return 0; }
int32_t IniGetString(const char *, const char *, const char *, char *, uint32_t, const char *) { return 0; }
