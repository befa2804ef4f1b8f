// The render module as a host meets it: loaded with dlopen, its host services resolved from
// libvarnel, driven through its handler table into a varnel job sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qelrender/qelrender.h"
#include "varnel/varnel.h"

namespace varneltest {

// libqelrender.so, loaded once; its handle is the module's own moduleHandle. Null when it does
// not load (the reason is in dlerror()).
void *ModuleLibrary();

class ModuleJob {
 public:
  ModuleJob();  // QelInitialize into a memory sink
  ~ModuleJob();
  ModuleJob(const ModuleJob &) = delete;
  ModuleJob &operator=(const ModuleJob &) = delete;

  int32_t StartJob();
  int32_t StartDoc();
  int32_t StartDoc(uint32_t oemSize, const void *oemData);
  int32_t StartPage(int32_t dpiX, int32_t dpiY, int32_t paperWidth, int32_t paperLength);
  int32_t SetImageArea(int32_t width, int32_t height);
  int32_t WriteBand(HostBitmap *band);
  int32_t EndPageImage();
  int32_t EndPage();
  int32_t EndDoc();
  int32_t EndJob();
  int32_t HalftoneBand(int32_t flags, const HostBitmap *gray, HostBitmap *out);
  int32_t ConvertBitmap(uint32_t flags, const HostBitmap *src, HostBitmap *dst);

  varnel::JobSink &sink() { return *sink_; }
  std::string Stream() const;

 private:
  template <typename Fn>
  Fn Slot(uint32_t slot) const {
    return reinterpret_cast<Fn>(table_[slot]);
  }
  std::unique_ptr<varnel::JobSink> sink_;
  void *table_[HandlerSlotCount] = {};
  JobContext *context_ = nullptr;
};

// The IMAGELEN chunks of a job stream, in order: each announced by "@PJL SET IMAGELEN=n\r\n"
// and followed by its n bytes.
std::vector<std::string> ImageChunks(const std::string &stream);

}  // namespace varneltest
