// Not built yet: placeholder bodies so that every step links.
#include <cstdarg>
#include "stream/pjl_stream.h"
int32_t OutputWrite(JobContext *c, const void *, uint32_t) { return c->writeError == 0; }
int32_t OutputPrintf(JobContext *c, const char *, ...) { return c->writeError == 0; }
void OutputFlush(JobContext *) {}
