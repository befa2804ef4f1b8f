// What the fuzz targets share: a private file for inputs that readers take by path, and the
// recording host made ready for the next input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qelfuzz {

// A file of this process's own under TMPDIR, rewritten with each input; removed at exit.
class ScratchFile {
 public:
  explicit ScratchFile(const char *stem) {
    const char *tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) std::abort();
    close(fd);
  }
  ~ScratchFile() { unlink(path_.c_str()); }
  const char *Write(const uint8_t *data, size_t size) {
    std::FILE *file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
      std::abort();
    }
    return path_.c_str();
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qelfuzz
