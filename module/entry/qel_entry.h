// The module's two exports.
#pragma once

#include <cstdint>

#include "stream/job_context.h"

#if defined(_WIN32)
#define QEL_EXPORT __declspec(dllexport)
#else
#define QEL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
QEL_EXPORT int32_t QelInitialize(const char *initString, void *hostJob, void **handlerTable,
                                 JobContext **contextOut);
QEL_EXPORT int32_t QelDeinitialize(JobContext *context);
}

// Splits "unused,iniFile,iniSection" into the two destination fields (each 260 bytes).
void SplitInitString(const char *initString, char *iniFile, char *iniSection);
