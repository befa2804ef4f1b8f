/*
 * Drives the render module through its handler table as a host would, with the output kept in
 * memory. The constructor resolves the module's initialise function, which receives the sink's
 * handle, the table and the place for the context; each job method then calls one slot with that
 * context and returns the module's result unchanged. The order of job calls is left to the caller.
 * Stream and ImageChunks turn the collected output into something tests can compare.
 */
#include "support/module_job.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace varneltest {

void *ModuleLibrary() {
  // The static makes dlopen run once per process, even with several threads. A null result is
  // remembered too, so a failed load is not tried again.
  static void *library = dlopen(QEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  return library;
}

ModuleJob::ModuleJob() : sink_(varnel::JobSink::ToMemory()) {
  if (ModuleLibrary() == nullptr) throw std::runtime_error(dlerror());
  auto init = reinterpret_cast<QelInitializeFn>(dlsym(ModuleLibrary(), QelInitializeName));
  // A throw here means the destructor does not run; only the members built so far, such as the
  // sink, are released.
  if (init == nullptr || init(nullptr, sink_->handle(), table_, &context_) != 0) {
    throw std::runtime_error("QelInitialize failed");
  }
}

ModuleJob::~ModuleJob() {
  auto deinit = reinterpret_cast<QelDeinitializeFn>(dlsym(ModuleLibrary(), QelDeinitializeName));
  // Runs before the members are destroyed, so the sink still exists while the module shuts down.
  if (deinit != nullptr && context_ != nullptr) deinit(context_);
}

int32_t ModuleJob::StartJob() { return Slot<QelStartJobFn>(SLOT_START_JOB)(context_); }
int32_t ModuleJob::StartDoc() { return StartDoc(0, nullptr); }
int32_t ModuleJob::StartDoc(uint32_t oemSize, const void *oemData) {
  return Slot<QelStartDocFn>(SLOT_START_DOC)(context_, nullptr, 0, 0, 0, oemSize, oemData);
}
int32_t ModuleJob::StartPage(int32_t dpiX, int32_t dpiY, int32_t paperWidth,
                             int32_t paperLength) {
  const int32_t dpi[2] = {dpiX, dpiY};
  const int32_t paper[2] = {paperWidth, paperLength};
  return Slot<QelStartPageFn>(SLOT_START_PAGE)(context_, dpi, paper, 257, "Plain", 0, 1);
}
int32_t ModuleJob::SetImageArea(int32_t width, int32_t height) {
  const int32_t rect[4] = {0, 0, width, height};
  return Slot<QelSetImageAreaFn>(SLOT_SET_IMAGE_AREA)(context_, 0, rect);
}
int32_t ModuleJob::WriteBand(HostBitmap *band) {
  return Slot<QelWriteBandFn>(SLOT_WRITE_BAND)(context_, band);
}
int32_t ModuleJob::EndPageImage() { return Slot<QelEndPageImageFn>(SLOT_END_PAGE_IMAGE)(context_); }
int32_t ModuleJob::EndPage() { return Slot<QelEndPageFn>(SLOT_END_PAGE)(context_); }
int32_t ModuleJob::EndDoc() { return Slot<QelEndDocFn>(SLOT_END_DOC)(context_); }
int32_t ModuleJob::EndJob() { return Slot<QelEndJobFn>(SLOT_END_JOB)(context_); }
int32_t ModuleJob::HalftoneBand(int32_t flags, const HostBitmap *gray, HostBitmap *out) {
  // The handler's type takes a non-const source, hence the cast.
  return Slot<QelHalftoneBandFn>(SLOT_HALFTONE_BAND)(context_, flags, const_cast<HostBitmap *>(gray), out);
}

int32_t ModuleJob::ConvertBitmap(uint32_t flags, const HostBitmap *src, HostBitmap *dst) {
  return Slot<QelConvertBitmapFn>(SLOT_CONVERT_BITMAP)(context_, flags, src, dst);
}

std::string ModuleJob::Stream() const {
  const auto bytes = sink_->Memory();
  return {bytes.begin(), bytes.end()};
}

// For "@PJL SET IMAGELEN=3\r\nabc" the number is 3, the chunk "abc", and the search resumes right
// after it.
std::vector<std::string> ImageChunks(const std::string &stream) {
  static const std::string Line = "@PJL SET IMAGELEN=";
  std::vector<std::string> chunks;
  size_t at = 0;
  while ((at = stream.find(Line, at)) != std::string::npos) {
    const size_t number = at + Line.size();
    const size_t end = stream.find("\r\n", number);
    if (end == std::string::npos) throw std::runtime_error("IMAGELEN line without an end");
    const size_t length = std::stoul(stream.substr(number, end - number));
    // substr would silently shorten a chunk cut off at the end of the stream, so the length is
    // checked first.
    if (end + 2 + length > stream.size()) throw std::runtime_error("IMAGELEN past the end");
    chunks.push_back(stream.substr(end + 2, length));
    at = end + 2 + length;  // the chunk's bytes are never searched for a line
  }
  return chunks;
}

}  // namespace varneltest
