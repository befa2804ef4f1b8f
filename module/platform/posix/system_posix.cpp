#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "qelrender/host_services.h"
#include "platform/platform.h"

// A host that prints for other people (a print server's filter, a printer application) names
// the job's user through HostJobUserName; a host that defines no such service leaves the weak
// reference null, and the job is the process user's.
extern "C" int32_t HostJobUserName(char *buffer, uint32_t size) __attribute__((weak));

int32_t PlatformGetUserName(char *buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  if (HostJobUserName != nullptr && HostJobUserName(buffer, size) == 1) {
    buffer[size - 1] = '\0';
    return 1;
  }
  char scratch[1024];
  passwd entry{};
  passwd *found = nullptr;
  if (getpwuid_r(geteuid(), &entry, scratch, sizeof scratch, &found) != 0 || found == nullptr ||
      found->pw_name == nullptr) {
    return 0;
  }
  size_t length = std::strlen(found->pw_name);
  if (length >= size) length = size - 1;
  std::memcpy(buffer, found->pw_name, length);
  buffer[length] = '\0';
  return 1;
}

int32_t PlatformLocalTime(PlatformTime *out) {
  std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return 0;
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  return 1;
}
