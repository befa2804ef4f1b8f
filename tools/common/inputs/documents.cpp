// Opening a document: reading it whole (from a file or standard input) and choosing the reader
// by the file's first bytes, not by its name.
#include <algorithm>
#include <string_view>

#include "documents.h"
#include "file_bytes.h"
#include "host_error.h"
#include "postscript.h"

using qelbase::FailureKind;
using qelbase::HostError;
using qelbase::PageSource;
using qelstream::ReadFileBytes;

namespace qelinputs {

// Documents of pages through MuPDF; magic names the format as MuPDF's document handlers know it.
std::unique_ptr<PageSource> OpenPagedDocument(std::vector<uint8_t> bytes, const std::string &name,
                                              const char *magic, const DocumentOptions &options);

namespace {

bool StartsWith(const std::vector<uint8_t> &bytes, std::string_view magic, size_t at = 0) {
  return bytes.size() >= at + magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

bool Holds(const std::vector<uint8_t> &bytes, std::string_view text, size_t within) {
  const auto end = bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), within));
  return std::search(bytes.begin(), end, text.begin(), text.end(),
                     [](uint8_t b, char a) { return static_cast<uint8_t>(a) == b; }) != end;
}

// The page formats besides PDF, by their first bytes: a ZIP archive is an EPUB book when it holds
// the book's container (ZIP keeps names uncompressed in its directory), else a comic book of images.
const char *PagedFormat(const std::vector<uint8_t> &bytes) {
  if (StartsWith(bytes, "%PDF-")) return "application/pdf";
  if (StartsWith(bytes, "PK\x03\x04")) {
    return Holds(bytes, "META-INF/container.xml", bytes.size()) ? "application/epub+zip"
                                                                : "application/x-cbz";
  }
  if (StartsWith(bytes, "BOOKMOBI", 60)) return "application/x-mobipocket-ebook";
  if (StartsWith(bytes, "<") || StartsWith(bytes, "\xef\xbb\xbf<")) {
    if (Holds(bytes, "<FictionBook", 4096)) return "application/x-fictionbook";
    if (Holds(bytes, "<svg", 4096)) return "image/svg+xml";
  }
  return nullptr;
}

bool IsPnm(const std::vector<uint8_t> &bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6';
}

// Plain text: no NUL and no control character but tabs, line and page ends and escapes in its
// first 4 KiB (UTF-8's bytes above 127 are text too).
bool IsText(const std::vector<uint8_t> &bytes) {
  const size_t n = std::min<size_t>(bytes.size(), 4096);
  return std::all_of(bytes.begin(), bytes.begin() + ptrdiff_t(n), [](uint8_t b) {
    return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == 0x1b;
  });
}

}  // namespace

bool IsPostScript(const std::vector<uint8_t> &bytes) {
  return StartsWith(bytes, "%!") || StartsWith(bytes, "\xc5\xd0\xd3\xc6") ||
         StartsWith(bytes, "\x04%!");  // a ^D some drivers send first
}

bool IsEps(const std::vector<uint8_t> &bytes) {
  if (StartsWith(bytes, "\xc5\xd0\xd3\xc6")) return true;
  const auto end = std::find(bytes.begin(), bytes.begin() + std::min<ptrdiff_t>(ptrdiff_t(bytes.size()), 128), '\n');
  const std::string first(bytes.begin(), end);
  return first.starts_with("%!") && first.find("EPSF") != std::string::npos;
}


std::unique_ptr<PageSource> OpenDocument(const std::string &path, const DocumentOptions &options) {
  return OpenDocumentBytes(ReadFileBytes(path), path == "-" ? "stdin" : path, options);
}

std::unique_ptr<PageSource> OpenDocumentBytes(std::vector<uint8_t> bytes, const std::string &name,
                                              const DocumentOptions &options) {
  if (bytes.empty()) throw HostError(FailureKind::Input, name + ": the file is empty");
  if (const char *magic = PagedFormat(bytes)) return OpenPagedDocument(std::move(bytes), name, magic, options);
  if (IsPostScript(bytes)) {
    return OpenPagedDocument(PostScriptToPdf(bytes, name, options.canceled), name,
                             "application/pdf", options);
  }
  if (IsImageFile(bytes)) return MakeImageDocument(DecodeImages(bytes, name), name);
  // Reached by the build without MuPDF.
  if (IsPnm(bytes)) return MakeImageDocument(DecodePnm(bytes, name), name);
  if (IsText(bytes)) {
    throw HostError(FailureKind::Input,
                    name + ": plain text, which is not laid out into pages here: print it with lp, "
                           "or make it PostScript first (enscript -o - FILE | qelprint print -)");
  }
  throw HostError(FailureKind::Input,
                  name + ": unsupported format (not a PDF, PostScript, an image or another "
                         "document qelprint reads)");
}

}  // namespace qelinputs
