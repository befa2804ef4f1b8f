#include <windows.h>

#include <cstring>

#include "platform/platform.h"

int32_t PlatformGetUserName(char *buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // Room for the longest name Windows allows (256 characters), so that a short destination gets
  // the name cut rather than nothing.
  char name[257];
  DWORD length = sizeof name;
  if (!GetUserNameA(name, &length) || length == 0) return 0;
  size_t copied = std::strlen(name);
  if (copied >= size) copied = size - 1;
  std::memcpy(buffer, name, copied);
  buffer[copied] = '\0';
  return 1;
}

int32_t PlatformLocalTime(PlatformTime *out) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  out->year = now.wYear;
  out->month = now.wMonth;
  out->day = now.wDay;
  out->hour = now.wHour;
  out->minute = now.wMinute;
  out->second = now.wSecond;
  return 1;
}
