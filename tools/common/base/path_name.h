// Where a path's file name starts. POSIX separates folders with '/' only; Windows with '/' and
// '\', and "C:name" names a file on drive C.
#pragma once

#include <string_view>

namespace qelbase {

inline size_t FileNameStart(std::string_view path) {
#if defined(_WIN32)
  const size_t separator = path.find_last_of("/\\");
  if (separator != std::string_view::npos) return separator + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
#else
  const size_t separator = path.rfind('/');
  return separator == std::string_view::npos ? 0 : separator + 1;
#endif
}

}  // namespace qelbase
