// The file: device of a printer whose URI names a folder: every job gets a new file of its own,
// job-ID-DOCUMENT.prn, and a job that ends without writing a byte leaves none behind. PAPPL's
// own folder device names the file after the job's name alone and truncates an existing one, so
// the second job of a document overwrote the first; it stays in charge of every other device.
//
// PAPPL opens a printer's device in the job's thread just after the job takes the printer
// (the event OnSystemEvent sees), and closes it when the job ends; so the mends of
// papplDeviceOpen and papplDeviceClose below learn the job from that thread, open the job's file
// themselves, and hand PAPPL the open file to write through.
#include "file_device.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace qelprinter {
namespace {

thread_local int startingJob = 0;  // the job this thread is starting, 0 for none

struct OpenFiles {
  std::mutex mutex;
  std::map<pappl_device_t *, std::string> paths;  // the job files of the open devices
};

OpenFiles &Files() {
  static OpenFiles files;
  return files;
}

template <typename Function>
Function *Original(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "qelprinter: %s is missing from the libraries: %s\n", name, dlerror());
    std::abort();
  }
  return reinterpret_cast<Function *>(symbol);
}

}  // namespace

void StartingJob(int jobId) { startingJob = jobId; }

std::string JobFileName(int jobId, const char *document) {
  std::string name = "job-" + std::to_string(jobId) + "-";
  const std::string title = document != nullptr && *document != '\0' ? document : "untitled";
  for (const char c : title.substr(0, 120)) {
    const auto u = static_cast<unsigned char>(c);
    name += (u < ' ' || u >= 0x7f || c == '/' || c == '\\') ? '_' : c;
  }
  return name + ".prn";
}

std::optional<std::string> FolderOf(const char *deviceUri) {
  if (deviceUri == nullptr || std::strncmp(deviceUri, "file:", 5) != 0) return std::nullopt;
  char scheme[32], userpass[32], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri, scheme, sizeof scheme, userpass,
                      sizeof userpass, host, sizeof host, &port, resource,
                      sizeof resource) < HTTP_URI_STATUS_OK) {
    return std::nullopt;
  }
  struct stat info;
  if (std::strchr(resource, '?') != nullptr || stat(resource, &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return std::string(resource);
}

}  // namespace qelprinter

extern "C" pappl_device_t *papplDeviceOpen(const char *deviceUri, const char *name,
                                           pappl_deverror_cb_t errorCallback, void *errorData) {
  static auto *original = qelprinter::Original<decltype(papplDeviceOpen)>(__func__);
  const int jobId = qelprinter::startingJob;
  const std::optional<std::string> folder = qelprinter::FolderOf(deviceUri);
  if (!folder || jobId == 0) return original(deviceUri, name, errorCallback, errorData);
  qelprinter::startingJob = 0;

  // A new file, never an existing one: the id keeps jobs of the same document apart.
  const std::string path = *folder + "/" + qelprinter::JobFileName(jobId, name);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const std::string message = "cannot create " + path + ": " + std::strerror(errno);
    if (errorCallback != nullptr) errorCallback(message.c_str(), errorData);
    return nullptr;
  }
  // PAPPL writes to a file it opens itself: it gets this one through the descriptor's own name.
  const std::string byDescriptor = "file:///proc/self/fd/" + std::to_string(fd);
  pappl_device_t *device = original(byDescriptor.c_str(), name, errorCallback, errorData);
  close(fd);
  if (device == nullptr) {
    unlink(path.c_str());
    return nullptr;
  }
  std::lock_guard lock(qelprinter::Files().mutex);
  qelprinter::Files().paths[device] = path;
  return device;
}

extern "C" void papplDeviceClose(pappl_device_t *device) {
  static auto *original = qelprinter::Original<decltype(papplDeviceClose)>(__func__);
  std::string path;
  {
    std::lock_guard lock(qelprinter::Files().mutex);
    const auto entry = qelprinter::Files().paths.find(device);
    if (entry != qelprinter::Files().paths.end()) {
      path = entry->second;
      qelprinter::Files().paths.erase(entry);
    }
  }
  pappl_devmetrics_t metrics{};
  if (!path.empty()) {
    papplDeviceFlush(device);
    papplDeviceGetMetrics(device, &metrics);
  }
  original(device);
  // A job that ended before its stream began (refused, cancelled, aborted) leaves no file.
  if (!path.empty() && metrics.write_bytes == 0) unlink(path.c_str());
}
