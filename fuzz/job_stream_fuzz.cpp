// The job-stream reader with the inspector on any bytes: every item read, every page image
// decoded (kept for a picture when the first byte is odd), and both summaries formatted.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_error.h"
#include "stream_inspector.h"

namespace {

// Pictures go to a directory of this process's own, emptied after every input and removed at
// exit.
class PictureDir {
 public:
  PictureDir() {
    const char *tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qel-stream-fuzz-XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) std::abort();
  }
  ~PictureDir() { std::filesystem::remove_all(path_); }
  const std::string &path() const { return path_; }
  void Empty() const {
    for (const auto &entry : std::filesystem::directory_iterator(path_)) {
      std::filesystem::remove(entry.path());
    }
  }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const PictureDir pictureDir;
  qelstream::InspectOptions options;
  const bool pictures = size > 0 && (data[0] & 1) != 0;
  if (pictures) options.pngDir = pictureDir.path();
  try {
    const qelstream::StreamReport report = qelstream::InspectStream({data, size}, options);
    (void)qelstream::FormatReportText(report);
    (void)qelstream::FormatReportJson(report);
  } catch (const qelbase::HostError &) {
  }
  if (pictures) pictureDir.Empty();
  return 0;
}
