// The Windows build has neither MuPDF nor libpng (Debian builds neither for mingw): PDF and the
// other page formats, images other than PNM, and PNG page pictures are refused with a message;
// PNM and the built-in test page print as everywhere.
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "documents.h"
#include "host_error.h"

namespace qelhost {

std::unique_ptr<PageSource> OpenPagedDocument(std::vector<uint8_t>, const std::string &name,
                                              const char *) {
  throw HostError(FailureKind::Input,
                  name + ": PDF and other page documents are not read by the Windows build (PNM "
                         "files are)");
}

// PNG is the image people try; PNM goes to the build's own decoder.
bool IsImageFile(const std::vector<uint8_t> &bytes) {
  return bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' &&
         bytes[3] == 'G';
}

std::vector<RasterImage> DecodeImages(const std::vector<uint8_t> &, const std::string &name) {
  throw HostError(FailureKind::Input,
                  name + ": images other than PNM are not read by the Windows build");
}

void WriteBilevelPng(const std::string &path, const BilevelImage &, int, int) {
  throw HostError(FailureKind::Output,
                  path + ": the Windows build writes no PNG pictures");
}

}  // namespace qelhost
