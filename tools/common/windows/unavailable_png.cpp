// The Windows build has no libpng (Debian builds none for mingw): page pictures are refused with
// a message; inspecting a stream works as everywhere.
#include <string>

#include "bilevel_image.h"
#include "host_error.h"

using qelbase::FailureKind;
using qelbase::HostError;

namespace qelstream {

void WriteBilevelPng(const std::string &path, const BilevelImage &, int, int, PngPixels) {
  throw HostError(FailureKind::Output,
                  path + ": the Windows build writes no PNG pictures");
}

}  // namespace qelstream
