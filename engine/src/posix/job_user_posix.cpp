// The job's user, per thread: a host that runs several jobs at once (a printer application)
// names each job's user on the thread that drives that job, and the module's job header on that
// thread carries it.
#include <algorithm>
#include <array>
#include <cstring>

#include "exported.h"

namespace {

// The module's user-name field holds 260 characters; a longer name is cut there.
constexpr size_t JobUserCapacity = 260;
thread_local std::array<char, JobUserCapacity + 1> jobUser{};
thread_local bool jobUserSet = false;

}  // namespace

namespace varnel {

void SetJobUser(std::string_view name) {
  const size_t length = std::min(name.size(), JobUserCapacity);
  std::memcpy(jobUser.data(), name.data(), length);
  jobUser[length] = '\0';
  jobUserSet = !name.empty();
}

}  // namespace varnel

extern "C" int32_t HostJobUserName(char *buffer, uint32_t size) {
  if (!jobUserSet || buffer == nullptr || size == 0) return 0;
  const size_t length = std::min<size_t>(std::strlen(jobUser.data()), size - 1);
  std::memcpy(buffer, jobUser.data(), length);
  buffer[length] = '\0';
  return 1;
}
