// The twelve services of the host engine that the module calls. On POSIX they stay undefined
// symbols resolved from the host process when it loads the module; on Windows they are imported
// from the engine library by ordinal. Any process that defines them can drive the module.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(QEL_HOST_SERVICES_DEFINED_HERE)
#define QEL_HOST_API __declspec(dllimport)
#else
#define QEL_HOST_API
#endif

extern "C" {

// Called by an encoder whenever it needs output memory. On the first call *buffer is null; on
// later calls *count holds the bytes put into the buffer handed out last. The callee stores the
// next buffer and its capacity through the two addresses, or leaves both unchanged.
typedef void (*EncoderOutputFn)(void *callbackArg, void **buffer, uint32_t *count);

QEL_HOST_API int32_t HostWrite(void *hostJob, const void *bytes, uint32_t count);
QEL_HOST_API void HostLog(int32_t level, const char *tag, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
QEL_HOST_API void *HostScreenCreate(void);
QEL_HOST_API void HostScreenDestroy(void *screen);
QEL_HOST_API int32_t HostScreenLoad(void *screen, const void *source, void *screenFormat,
                                    int32_t one, const uint32_t *entryList);
QEL_HOST_API int32_t HostScreenApply(void *screen, void *hostJob, void *arg1, void *arg2);
QEL_HOST_API int32_t HostScreenApplyTagged(void *screen, void *hostJob, void *arg1, void *arg2);
QEL_HOST_API void HostEncoderDestroy(void *encoder);
QEL_HOST_API void *HostEncoderCreate(int32_t widthDots, int32_t zero, EncoderOutputFn callback,
                                     void *callbackArg);
QEL_HOST_API void HostEncoderWrite(void *encoder, const void *firstRow, int32_t rows,
                                   uint32_t bytesPerRow);
QEL_HOST_API void HostEncoderSetSize(void *encoder, const void *sizeBlock, int32_t blockSize);
QEL_HOST_API void HostEncoderFinish(void *encoder);

#if !defined(_WIN32)
// Optional, POSIX only: the user the host prints the current job for, into buffer (size bytes,
// terminated); 1 when the host names one for the calling thread, else 0. The module looks for it
// when it writes a job header and falls back to the process user when the host defines none.
// Windows hosts run the module as the job's user, so the system's user name is already right.
QEL_HOST_API int32_t HostJobUserName(char *buffer, uint32_t size);
#endif

}  // extern "C"

// Log levels of HostLog.
enum : int32_t {
  QEL_LOG_ERROR = 1,    // an unusable value or row
  QEL_LOG_WARNING = 2,  // input skipped or a problem worked around
  QEL_LOG_TRACE = 3,    // a trace of applied settings
};
