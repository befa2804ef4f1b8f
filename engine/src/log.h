// The engine's own log lines go through the same sink and threshold as the module's HostLog.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "exported.h"  // the QEL_LOG_* levels

namespace varnel {

// Neither throws: a line that cannot be composed for want of memory is replaced by a fixed one.
void Log(int32_t level, const char *tag, const char *format, ...) noexcept
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
void LogV(int32_t level, const char *tag, const char *format, std::va_list values) noexcept;

}  // namespace varnel
