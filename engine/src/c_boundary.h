// The engine's C entry points are called by the render module, which is built without
// exceptions: nothing thrown inside the engine may unwind into it. Each entry runs its body
// through Guarded, which stops any exception there, logs it under the service's name and answers
// the service's failure value instead.
#pragma once

#include <exception>
#include <type_traits>

#include "log.h"

namespace varnel {

// Logs an exception that stopped at a C entry; never throws itself.
void LogStopped(const char *service, const char *what) noexcept;

template <typename Body>
auto Guarded(const char *service, std::invoke_result_t<Body> failed, Body &&body) noexcept {
  try {
    return body();
  } catch (const std::exception &error) {
    LogStopped(service, error.what());
  } catch (...) {
    LogStopped(service, "an unknown exception");
  }
  return failed;
}

// For services without a result: the failure is the log line alone.
template <typename Body>
void GuardedVoid(const char *service, Body &&body) noexcept {
  try {
    body();
  } catch (const std::exception &error) {
    LogStopped(service, error.what());
  } catch (...) {
    LogStopped(service, "an unknown exception");
  }
}

}  // namespace varnel
