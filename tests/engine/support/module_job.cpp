#include "support/module_job.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace varneltest {

void *ModuleLibrary() {
  static void *library = dlopen(QEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  return library;
}

ModuleJob::ModuleJob() : sink_(varnel::JobSink::ToMemory()) {
  if (ModuleLibrary() == nullptr) throw std::runtime_error(dlerror());
  using InitFn = int32_t (*)(const char *, void *, void **, JobContext **);
  auto init = reinterpret_cast<InitFn>(dlsym(ModuleLibrary(), "QelInitialize"));
  if (init == nullptr || init(nullptr, sink_->handle(), table_, &context_) != 0) {
    throw std::runtime_error("QelInitialize failed");
  }
}

ModuleJob::~ModuleJob() {
  using DeinitFn = int32_t (*)(JobContext *);
  auto deinit = reinterpret_cast<DeinitFn>(dlsym(ModuleLibrary(), "QelDeinitialize"));
  if (deinit != nullptr && context_ != nullptr) deinit(context_);
}

using PlainFn = int32_t (*)(JobContext *);

int32_t ModuleJob::StartJob() { return Slot<PlainFn>(SLOT_START_JOB)(context_); }
int32_t ModuleJob::StartDoc() { return StartDoc(0, nullptr); }
int32_t ModuleJob::StartDoc(uint32_t oemSize, const void *oemData) {
  using Fn = int32_t (*)(JobContext *, void *, int32_t, int32_t, int32_t, uint32_t, const void *);
  return Slot<Fn>(SLOT_START_DOC)(context_, nullptr, 0, 0, 0, oemSize, oemData);
}
int32_t ModuleJob::StartPage(int32_t dpiX, int32_t dpiY, int32_t paperWidth,
                             int32_t paperLength) {
  using Fn = int32_t (*)(JobContext *, const int32_t *, const int32_t *, int16_t, const char *,
                         int32_t, int32_t);
  const int32_t dpi[2] = {dpiX, dpiY};
  const int32_t paper[2] = {paperWidth, paperLength};
  return Slot<Fn>(SLOT_START_PAGE)(context_, dpi, paper, 257, "Plain", 0, 1);
}
int32_t ModuleJob::SetImageArea(int32_t width, int32_t height) {
  const int32_t rect[4] = {0, 0, width, height};
  using Fn = int32_t (*)(JobContext *, int32_t, const int32_t *);
  return Slot<Fn>(SLOT_SET_IMAGE_AREA)(context_, 0, rect);
}
int32_t ModuleJob::WriteBand(HostBitmap *band) {
  return Slot<int32_t (*)(JobContext *, HostBitmap *)>(SLOT_WRITE_BAND)(context_, band);
}
int32_t ModuleJob::EndPageImage() { return Slot<PlainFn>(SLOT_END_PAGE_IMAGE)(context_); }
int32_t ModuleJob::EndPage() { return Slot<PlainFn>(SLOT_END_PAGE)(context_); }
int32_t ModuleJob::EndDoc() { return Slot<PlainFn>(SLOT_END_DOC)(context_); }
int32_t ModuleJob::EndJob() { return Slot<PlainFn>(SLOT_END_JOB)(context_); }
int32_t ModuleJob::HalftoneBand(int32_t flags, const HostBitmap *gray, HostBitmap *out) {
  using Fn = int32_t (*)(JobContext *, int32_t, void *, void *);
  return Slot<Fn>(SLOT_HALFTONE_BAND)(context_, flags, const_cast<HostBitmap *>(gray), out);
}

int32_t ModuleJob::ConvertBitmap(uint32_t flags, const HostBitmap *src, HostBitmap *dst) {
  using Fn = int32_t (*)(JobContext *, uint32_t, const HostBitmap *, HostBitmap *);
  return Slot<Fn>(SLOT_CONVERT_BITMAP)(context_, flags, src, dst);
}

std::string ModuleJob::Stream() const {
  const auto bytes = sink_->Memory();
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> ImageChunks(const std::string &stream) {
  static const std::string kLine = "@PJL SET IMAGELEN=";
  std::vector<std::string> chunks;
  size_t at = 0;
  while ((at = stream.find(kLine, at)) != std::string::npos) {
    const size_t number = at + kLine.size();
    const size_t end = stream.find("\r\n", number);
    if (end == std::string::npos) throw std::runtime_error("IMAGELEN line without an end");
    const size_t length = std::stoul(stream.substr(number, end - number));
    if (end + 2 + length > stream.size()) throw std::runtime_error("IMAGELEN past the end");
    chunks.push_back(stream.substr(end + 2, length));
    at = end + 2 + length;  // the chunk's bytes are never searched for a line
  }
  return chunks;
}

}  // namespace varneltest
