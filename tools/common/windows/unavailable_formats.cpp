// The Windows build has neither poppler nor libpng (Debian builds neither for mingw): PDF and PNG
// documents and PNG page pictures are refused with a message; PNM and the built-in test page
// print as everywhere.
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "documents.h"
#include "host_error.h"

namespace qelhost {

std::unique_ptr<PageSource> OpenPdf(std::vector<uint8_t>, const std::string &name) {
  throw HostError(FailureKind::Input,
                  name + ": PDF documents are not read by the Windows build (PNM files are)");
}

RasterImage DecodePng(const std::vector<uint8_t> &, const std::string &name) {
  throw HostError(FailureKind::Input,
                  name + ": PNG documents are not read by the Windows build (PNM files are)");
}

void WriteBilevelPng(const std::string &path, const BilevelImage &, int, int) {
  throw HostError(FailureKind::Output,
                  path + ": the Windows build writes no PNG pictures");
}

}  // namespace qelhost
