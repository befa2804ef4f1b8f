// The render module as a host sees it: a plug-in library loaded at run time, known only through
// its two exports and the handler table it fills in. The module resolves the host services
// from this process, so a program using this must link the engine (libvarnel).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "qelrender/qelrender.h"
#include "varnel/varnel.h"

namespace qelhost {

class RenderModule {
 public:
  // Loads the library at path; throws HostError (Module) naming the path and the reason.
  explicit RenderModule(const std::string &path);
  ~RenderModule();
  RenderModule(const RenderModule &) = delete;
  RenderModule &operator=(const RenderModule &) = delete;

  const std::string &path() const { return path_; }

  using InitializeFn = QelInitializeFn;
  using DeinitializeFn = QelDeinitializeFn;
  InitializeFn initialize() const { return initialize_; }
  DeinitializeFn deinitialize() const { return deinitialize_; }

  // Where a host looks when no module is named: beside the engine library this process runs (an
  // installed program's library directory, which its run path names), else beside the program.
  // In the build tree a link to the built module lies beside each program (qel_module_beside in
  // tools/CMakeLists.txt); no path of the build is compiled in.
  static std::string DefaultPath();

 private:
  std::string path_;
  std::unique_ptr<varnel::SharedLibrary> library_;
  InitializeFn initialize_ = nullptr;
  DeinitializeFn deinitialize_ = nullptr;
};

// The resolution the module asks the host to render at (information query type 5).
struct RenderFormat {
  int32_t dpiX = 600;
  int32_t dpiY = 600;
};

// One job of the module: its context and the handler table, with a typed call per handler.
// Handlers return the module's status codes; the caller decides what a failure means. A job
// destroyed before EndJob is terminated, so that the module releases its host objects.
class RenderJob {
 public:
  // Throws HostError (Module) when QelInitialize fails.
  RenderJob(const RenderModule &module, const std::string &initString, void *hostJob);
  ~RenderJob();
  RenderJob(const RenderJob &) = delete;
  RenderJob &operator=(const RenderJob &) = delete;

  int32_t StartJob();
  int32_t StartDoc(bool colorJob, std::span<const uint8_t> oemData);
  int32_t EndDoc();
  int32_t EndJob();
  int32_t StartPage(const int32_t dpi[2], const int32_t paper[2], int16_t source,
                    const char *mediaType, int32_t copies);
  int32_t InsertBlankPage(const int32_t dpi[2], const int32_t paper[2], int16_t source,
                          const char *mediaType, int32_t copies);
  int32_t SetImageArea(const int32_t rect[4]);
  int32_t WriteBand(HostBitmap &band);
  int32_t ConvertBitmap(uint32_t objectFlags, const HostBitmap &source, HostBitmap &gray);
  int32_t HalftoneBand(uint32_t objectFlags, const HostBitmap &gray, HostBitmap &bits);
  int32_t EndPageImage();
  int32_t EndPage();
  int32_t NotifyEvent(int32_t event);
  int32_t QueryInfo(uint32_t type, std::span<const uint8_t> request, uint32_t &answerSize,
                    void *answer);

  // Capabilities (query type 1); 0 when the module does not answer.
  uint32_t Capabilities();
  // The render format after a start of document (query type 5).
  RenderFormat QueryRenderFormat();

 private:
  template <typename Fn>
  Fn Handler(uint32_t slot) const {
    return reinterpret_cast<Fn>(table_[slot]);
  }

  const RenderModule &module_;
  void *table_[HandlerSlotCount] = {};
  JobContext *context_ = nullptr;
  bool started_ = false;
};

// Status codes of the module as text, for messages.
std::string StatusName(int32_t status);

}  // namespace qelhost
