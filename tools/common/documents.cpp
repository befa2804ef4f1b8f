// Opening a document: reading it whole (from a file or standard input) and choosing the decoder
// by the file's first bytes, not by its name.
#include <algorithm>

#include "documents.h"
#include "file_bytes.h"
#include "host_error.h"

namespace qelhost {

std::unique_ptr<PageSource> OpenPdf(std::vector<uint8_t> bytes, const std::string &name);

namespace {

bool StartsWith(const std::vector<uint8_t> &bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

}  // namespace

std::unique_ptr<PageSource> OpenDocument(const std::string &path) {
  return OpenDocumentBytes(ReadFileBytes(path), path == "-" ? "stdin" : path);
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
