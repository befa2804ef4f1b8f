// Opening a document: reading it whole (from a file or standard input) and choosing the decoder
// by the file's first bytes, not by its name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "documents.h"
#include "host_error.h"

namespace qelhost {

std::unique_ptr<PageSource> OpenPdf(std::vector<uint8_t> bytes, const std::string &name);

namespace {

std::vector<uint8_t> ReadAll(int fd, const std::string &name) {
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw HostError(FailureKind::Input, name + ": " + std::strerror(errno));
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

bool StartsWith(const std::vector<uint8_t> &bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

}  // namespace

std::unique_ptr<PageSource> OpenDocument(const std::string &path) {
  if (path == "-") return OpenDocumentBytes(ReadAll(STDIN_FILENO, "standard input"), "stdin");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError(FailureKind::Input, path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw HostError(FailureKind::Input, path + ": " + std::strerror(EISDIR));
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadAll(fd, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return OpenDocumentBytes(std::move(bytes), path);
}

std::unique_ptr<PageSource> OpenDocumentBytes(std::vector<uint8_t> bytes,
                                              const std::string &name) {
  if (bytes.empty()) throw HostError(FailureKind::Input, name + ": the file is empty");
  if (StartsWith(bytes, "%PDF-")) return OpenPdf(std::move(bytes), name);
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) {
    std::vector<RasterImage> images;
    images.push_back(DecodePng(bytes, name));
    return MakeImageDocument(std::move(images), name);
  }
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') {
    return MakeImageDocument(DecodePnm(bytes, name), name);
  }
  throw HostError(FailureKind::Input, name + ": unsupported format (not PDF, PNG or PNM)");
}

}  // namespace qelhost
