// The file: device. PAPPL opens a printer's device in the job's thread just after the job takes
// the printer (the event main.cpp's OnEvent sees, which names the job here through StartingJob), and
// closes it when the job ends.
#include "file_device.h"

#include <fcntl.h>
#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace qelprinter {
namespace {

std::vector<std::string> deviceFolder;  // its path's parts; empty: no folder given
std::string deviceFolderPath;           // the folder as the administrator gave it
thread_local int startingJob = 0;       // the job this thread is starting, 0 for none

// The parts of an absolute path; none, with the reason, for a relative one or one with . or ..
std::optional<std::vector<std::string>> PathParts(const std::string &path, std::string &why) {
  if (path.empty() || path[0] != '/') {
    why = "not an absolute path";
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t start = 1;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    if (part == "." || part == "..") {
      why = "a path through . or ..";
      return std::nullopt;
    }
    if (!part.empty()) parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(Descriptor &&other) noexcept : fd_(other.release()) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  Descriptor &operator=(Descriptor &&other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Where a device URI points: the folder holding its last part, opened one part at a time without
// following a link, and that part's name and type.
struct Target {
  Descriptor parent;
  std::string name;
  mode_t type = 0;
};

// An open device: the job's file, and, when the server made it, the folder and its name.
struct JobFile {
  int fd;
  Descriptor folder;
  std::string name;
  size_t written;
};

std::string NoSuchPath(const char *path) {
  return std::string(path) +
         " does not exist: a file: device names a folder that exists, where each job becomes a "
         "file";
}

std::optional<std::string> Resolve(const char *uri, Target &target) {
  char scheme[32], userpass[32], host[256], resource[1024];
  int port = 0;
  if (uri == nullptr ||
      httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
      std::strcmp(scheme, "file") != 0) {
    return "not a file: URI";
  }
  if (char *options = std::strchr(resource, '?')) *options = '\0';
  std::string why;
  const std::optional<std::vector<std::string>> parts = PathParts(resource, why);
  if (!parts) return why;
  if (!deviceFolder.empty()) {
    if (parts->size() < deviceFolder.size() ||
        !std::equal(deviceFolder.begin(), deviceFolder.end(), parts->begin())) {
      return std::string(resource) + " is outside the device folder: file: devices of this "
             "server write only below " + deviceFolderPath;
    }
  } else if (geteuid() == 0) {
    return "a server run by root writes files only inside the folder of -o device-folder=DIR, "
           "and this one was started without it";
  }
  if (parts->empty()) return "not a folder for job files";
  target.parent = Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (size_t i = 0; i + 1 < parts->size(); ++i) {
    Descriptor next(openat(target.parent.get(), (*parts)[i].c_str(),
                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      if (errno == ENOENT) {
        return NoSuchPath(resource);
      }
      return std::string(resource) + ": " +
             (errno == ELOOP || errno == ENOTDIR ? "a link or file on the way" : std::strerror(errno));
    }
    target.parent = std::move(next);
  }
  target.name = parts->back();
  struct stat info {};
  if (fstatat(target.parent.get(), target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return NoSuchPath(resource);
    }
    return std::string(resource) + ": " + std::strerror(errno);
  }
  target.type = info.st_mode & S_IFMT;
  if (target.type == S_IFLNK) return std::string(resource) + ": a link, which is not followed";
  if (target.type == S_IFDIR) return std::nullopt;
  if (geteuid() == 0) return std::string(resource) + ": not a folder (a file per job goes in one)";
  if (target.type != S_IFREG && target.type != S_IFCHR) {
    return std::string(resource) + ": neither a folder, a file nor a character device";
  }
  return std::nullopt;
}

bool Open(pappl_device_t *device, const char *uri, const char *jobName) {
  Target target;
  if (const std::optional<std::string> why = Resolve(uri, target)) {
    papplDeviceError(device, "%s", why->c_str());
    return false;
  }
  Descriptor out;
  std::string file;
  if (target.type == S_IFDIR) {
    Descriptor folder(openat(target.parent.get(), target.name.c_str(),
                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A new file, never an existing one: the id keeps jobs of the same document apart, and
    // whatever else lies in the folder under the job's name (a link, say) is passed by.
    const std::string name = JobFileName(std::exchange(startingJob, 0), jobName);
    for (int attempt = 1; folder.get() >= 0 && out.get() < 0 && attempt <= 100; ++attempt) {
      file = attempt == 1 ? name
                          : name.substr(0, name.size() - 4) + "-" + std::to_string(attempt) + ".prn";
      out = Descriptor(openat(folder.get(), file.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (out.get() < 0 && errno != EEXIST) break;
    }
    if (out.get() < 0) {
      papplDeviceError(device, "cannot create %s in the device folder: %s", file.c_str(),
                       std::strerror(errno));
      return false;
    }
    target.parent = std::move(folder);
  } else {
    out = Descriptor(openat(target.parent.get(), target.name.c_str(),
                            O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (out.get() < 0 || fstat(out.get(), &info) != 0 ||
        (info.st_mode & S_IFMT) != target.type) {
      papplDeviceError(device, "cannot open %s: %s", target.name.c_str(),
                       out.get() < 0 ? std::strerror(errno) : "it changed");
      return false;
    }
  }
  papplDeviceSetData(device, new JobFile{out.release(), std::move(target.parent), file, 0});
  return true;
}

void Close(pappl_device_t *device) {
  auto *job = static_cast<JobFile *>(papplDeviceGetData(device));
  if (job == nullptr) return;
  close(job->fd);
  // A job that ended before its stream began (refused, cancelled, aborted) leaves no file.
  if (!job->name.empty() && job->written == 0) unlinkat(job->folder.get(), job->name.c_str(), 0);
  delete job;
  papplDeviceSetData(device, nullptr);
}

ssize_t Write(pappl_device_t *device, const void *buffer, size_t bytes) {
  auto *job = static_cast<JobFile *>(papplDeviceGetData(device));
  if (job == nullptr) return -1;
  const auto *data = static_cast<const char *>(buffer);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t written = write(job->fd, data + done, bytes - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      papplDeviceError(device, "cannot write the job file: %s", std::strerror(errno));
      return -1;
    }
    done += static_cast<size_t>(written);
  }
  job->written += done;
  return static_cast<ssize_t>(done);
}

}  // namespace

void SetDeviceFolder(const std::string &folder) {
  std::string why;
  deviceFolder = PathParts(folder, why).value_or(std::vector<std::string>{});
  deviceFolderPath = folder;
}

void AddFileScheme() {
  papplDeviceAddScheme("file", PAPPL_DEVTYPE_FILE, nullptr, Open, Close, nullptr, Write, nullptr,
                       nullptr);
}

std::optional<std::string> FileDeviceRefusal(const char *uri) {
  if (uri == nullptr || std::strncmp(uri, "file:", 5) != 0) return std::nullopt;
  Target target;
  return Resolve(uri, target);
}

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

}  // namespace qelprinter
