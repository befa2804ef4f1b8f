// Loading a shared library at run time, on POSIX and on Windows.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <string>

#include "exported.h"

namespace varnel {

#if defined(_WIN32)
// Returns null on failure with the reason in error; on success error is left untouched.
std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string &path, std::string &error) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) {
    error = "cannot load it (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(reinterpret_cast<void *>(library)));
}

// Pointers obtained through Symbol must not be used after this, since the library may be unmapped.
SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void *SharedLibrary::Symbol(const char *name) const {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string ProgramDirectory() {
  char path[MAX_PATH];
  // A null module means the running executable; a failure returns 0, so text is empty and the
  // result is ".".
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  const size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}
#else
std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string &path, std::string &error) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the library's symbols from resolving references in libraries loaded later.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror may return null, which must not reach the std::string assignment.
    const char *why = dlerror();
    error = why != nullptr ? why : "cannot load it";
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(library));
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void *SharedLibrary::Symbol(const char *name) const { return dlsym(handle_, name); }

std::string ProgramDirectory() {
  char path[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return ".";
  std::string text(path, static_cast<size_t>(length));
  // For example, /opt/app/tool gives /opt/app.
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}
#endif

}  // namespace varnel
