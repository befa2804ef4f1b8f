// The operating-system layer: the attach hook's handle, memory, user name, local time and
// read-only file access. One implementation per platform lives beside this header.
#pragma once

#include <cstddef>
#include <cstdint>

// The module's own library handle, stored once when the process attaches the library. On POSIX
// it is the module's dlopen handle; on Windows its instance handle. The only global of the module.
extern void *moduleHandle;

// Memory. Every allocation of the module goes through these; a null result is reported by the
// caller's status, never dereferenced.
void *QelAlloc(size_t size);
void *QelAllocZeroed(size_t size);
void QelFree(void *block);

// The current user's login name into buffer (size bytes, always terminated). 1 on success.
int32_t PlatformGetUserName(char *buffer, uint32_t size);

struct PlatformTime {
  int32_t year;    // e.g. 2026
  int32_t month;   // 1 to 12
  int32_t day;     // 1 to 31
  int32_t hour;    // 0 to 23
  int32_t minute;
  int32_t second;
};
// The local time now. 1 on success, 0 when the clock or its conversion fails.
int32_t PlatformLocalTime(PlatformTime *out);

// Read-only file access for the INI reader. The file must exist (it is never created) and stays
// readable but not writable by others while open.
typedef intptr_t PlatformFile;
constexpr PlatformFile PlatformInvalidFile = -1;
PlatformFile PlatformFileOpenRead(const char *path);
// 1 with the size when it is known and fits 32 bits, else 0.
int32_t PlatformFileSize(PlatformFile file, uint32_t *size);
// 1 unless the read fails; *got receives what was read (less than count at the end of a file
// that shrank since its size was taken).
int32_t PlatformFileRead(PlatformFile file, void *buffer, uint32_t count, uint32_t *got);
void PlatformFileClose(PlatformFile file);
// The operating system's error code of the last failed call (errno, or GetLastError).
int32_t PlatformLastError(void);

#if defined(QEL_FAULT_INJECTION)
// Test builds only: make the N-th allocation from now fail (1 = the next one); 0 turns it off.
void QelFailAllocationAt(uint32_t n);
uint32_t QelAllocationCount(void);   // allocations made since the last QelFailAllocationAt
int64_t QelLiveAllocations(void);    // blocks allocated and not yet freed
#endif
