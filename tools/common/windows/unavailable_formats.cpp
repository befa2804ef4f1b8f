// The Windows build has no MuPDF (Debian builds none for mingw): PDF and the other page formats
// and images other than PNM are refused with a message; PNM and the built-in test page print as
// everywhere. (PNG page pictures: unavailable_png.cpp.)
#include <string>
#include <vector>

#include "documents.h"
#include "host_error.h"
#include "postscript.h"

using qelbase::CancelCheck;
using qelbase::FailureKind;
using qelbase::HostError;
using qelbase::PageSource;

namespace qelinputs {

std::unique_ptr<PageSource> OpenPagedDocument(std::vector<uint8_t>, const std::string &name,
                                              const char *, const DocumentOptions &) {
  throw HostError(FailureKind::Input,
                  name + ": PDF and other page documents are not read by the Windows build (PNM "
                         "files are)");
}

std::vector<uint8_t> PostScriptToPdf(const std::vector<uint8_t> &, const std::string &name,
                                     const CancelCheck &, const PostScriptBounds &) {
  throw HostError(FailureKind::Input, name + ": PostScript is not read by the Windows build");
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

}  // namespace qelinputs
