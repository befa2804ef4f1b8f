/*
 * Loads the render module's library, works out where it lies by default and drives a job through
 * the handler table that the module's initialize export fills in. A RenderModule owns the library
 * and the two entry points; a RenderJob only refers to it and calls its deinitialize entry when
 * destroyed, so the module object must outlive the job. Each handler call passes the job's context
 * to the function in its slot and returns the status as it came. Only construction and the render
 * format query turn a failure into a HostError.
 */
#include "render_module.h"

#if !defined(_WIN32)
#include <link.h>
#include <unistd.h>
#endif

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qelrender/query_records.h"
#include "host_error.h"

using qelbase::FailureKind;
using qelbase::HostError;

namespace qelhost {
namespace {

#if defined(_WIN32)
constexpr const char *ModuleFileName = "qelrender.dll";
#else
constexpr const char *ModuleFileName = "libqelrender.so";

// The file of the engine library (libvarnel.so) that this process runs, as the dynamic linker
// found it through the program's run path; empty if none is loaded.
constexpr std::string_view EngineFileName = "/libvarnel.so";
// dl_iterate_phdr calls this for each loaded object and stops at the first nonzero return, so the
// first match is kept. The slash in the compared ending ties it to a whole file name:
// "/opt/lib/libvarnel.so" matches, "/opt/lib/xlibvarnel.so" and "/opt/lib/libvarnel.so.1" do not.
int FindEngine(dl_phdr_info *info, size_t, void *found) {
  const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (name.size() < EngineFileName.size() ||
      name.substr(name.size() - EngineFileName.size()) != EngineFileName) {
    return 0;
  }
  *static_cast<std::string *>(found) = name;
  return 1;
}
std::string EngineDirectory() {
  std::string found;
  dl_iterate_phdr(FindEngine, &found);
  if (found.empty()) return found;
  // The run path's "$ORIGIN/../.." made plain, for the messages that name the module.
  char *resolved = realpath(found.c_str(), nullptr);
  // realpath allocates its result, which is freed here. When it fails, the path stays as the
  // linker gave it.
  if (resolved != nullptr) {
    found = resolved;
    std::free(resolved);
  }
  // There is a slash to find, as the match demanded one and a resolved path is absolute. An engine
  // in the root directory gives an empty string, which DefaultPath takes as no engine.
  return found.substr(0, found.rfind('/'));
}
#endif

}  // namespace

RenderModule::RenderModule(const std::string &path) : path_(path) {
  std::string error;
  library_ = varnel::SharedLibrary::Open(path, error);
  if (library_ == nullptr) {
    throw HostError(FailureKind::Module, path + ": cannot load the render module: " + error);
  }
  initialize_ = reinterpret_cast<InitializeFn>(library_->Symbol(QelInitializeName));
  deinitialize_ = reinterpret_cast<DeinitializeFn>(library_->Symbol(QelDeinitializeName));
  // Both exports are required here, so a constructed module has no null entry point to hand to a
  // job.
  if (initialize_ == nullptr || deinitialize_ == nullptr) {
    library_.reset();
    throw HostError(FailureKind::Module,
                    path + ": not a render module (QelInitialize or QelDeinitialize missing)");
  }
}

RenderModule::~RenderModule() = default;

std::string RenderModule::DefaultPath() {
  const std::string beside = varnel::ProgramDirectory() + "/" + ModuleFileName;
#if !defined(_WIN32)
  // Installed, the module lives beside the engine in the library directory, which the
  // program's run path names relative to the program itself.
  const std::string engine = EngineDirectory();
  if (!engine.empty()) {
    const std::string besideEngine = engine + "/" + ModuleFileName;
    // The program's own directory wins only when the module is there and not beside the engine.
    // When it is in neither place, the engine's directory is returned, so that a failed load names
    // the installed location.
    if (access(besideEngine.c_str(), F_OK) == 0 || access(beside.c_str(), F_OK) != 0) {
      return besideEngine;
    }
  }
#endif
  return beside;
}

RenderJob::RenderJob(const RenderModule &module, const std::string &initString, void *hostJob)
    : module_(module) {
  const int32_t status = module.initialize()(initString.c_str(), hostJob, table_, &context_);
  // A good status without a context counts as a failure too, since every handler call passes the
  // context on.
  if (status != STATUS_OK || context_ == nullptr) {
    throw HostError(FailureKind::Module, module.path() + ": QelInitialize failed (" +
                                             StatusName(status) + ")");
  }
}

RenderJob::~RenderJob() {
  // Terminating needs the context, so it comes before deinitialize, which runs whether or not the
  // job was started.
  if (started_) Handler<QelTerminateJobFn>(SLOT_TERMINATE_JOB)(context_);
  module_.deinitialize()(context_);
}

int32_t RenderJob::StartJob() {
  // Set before the call, so that a start which fails partway is still terminated by the
  // destructor.
  started_ = true;
  return Handler<QelStartJobFn>(SLOT_START_JOB)(context_);
}

int32_t RenderJob::StartDoc(bool colorJob, std::span<const uint8_t> oemData) {
  // Empty OEM data goes as size 0 with a null pointer, whatever pointer the span holds.
  return Handler<QelStartDocFn>(SLOT_START_DOC)(
      context_, nullptr, colorJob ? 1 : 0, 0, 0, static_cast<uint32_t>(oemData.size()),
      oemData.empty() ? nullptr : oemData.data());
}

int32_t RenderJob::EndDoc() { return Handler<QelEndDocFn>(SLOT_END_DOC)(context_); }

int32_t RenderJob::EndJob() {
  // Cleared before the call: even if ending the job fails, the destructor does not terminate it as
  // well, and only deinitializes.
  started_ = false;
  return Handler<QelEndJobFn>(SLOT_END_JOB)(context_);
}

int32_t RenderJob::StartPage(const int32_t dpi[2], const int32_t paper[2], int16_t source,
                             const char *mediaType, int32_t copies) {
  return Handler<QelStartPageFn>(SLOT_START_PAGE)(context_, dpi, paper, source, mediaType,
                                                          0, copies);
}

int32_t RenderJob::InsertBlankPage(const int32_t dpi[2], const int32_t paper[2], int16_t source,
                                   const char *mediaType, int32_t copies) {
  return Handler<QelInsertBlankPageFn>(SLOT_INSERT_BLANK_PAGE)(context_, dpi, paper,
                                                                       source, mediaType, 0,
                                                                       copies);
}

int32_t RenderJob::SetImageArea(const int32_t rect[4]) {
  return Handler<QelSetImageAreaFn>(SLOT_SET_IMAGE_AREA)(context_, 0, rect);
}

int32_t RenderJob::WriteBand(HostBitmap &band) {
  return Handler<QelWriteBandFn>(SLOT_WRITE_BAND)(context_, &band);
}

int32_t RenderJob::ConvertBitmap(uint32_t objectFlags, const HostBitmap &source,
                                 HostBitmap &gray) {
  return Handler<QelConvertBitmapFn>(SLOT_CONVERT_BITMAP)(context_, objectFlags, &source,
                                                                  &gray);
}

int32_t RenderJob::HalftoneBand(uint32_t objectFlags, const HostBitmap &gray, HostBitmap &bits) {
  // The engine's screens take the gray source and the 1-bit destination as the two values that
  // the module hands on unread.
  return Handler<QelHalftoneBandFn>(SLOT_HALFTONE_BAND)(
      context_, static_cast<int32_t>(objectFlags), const_cast<HostBitmap *>(&gray), &bits);
}

int32_t RenderJob::EndPageImage() {
  return Handler<QelEndPageImageFn>(SLOT_END_PAGE_IMAGE)(context_);
}

int32_t RenderJob::EndPage() { return Handler<QelEndPageFn>(SLOT_END_PAGE)(context_); }

int32_t RenderJob::NotifyEvent(int32_t event) {
  return Handler<QelNotifyEventFn>(SLOT_NOTIFY_EVENT)(context_, event);
}

int32_t RenderJob::QueryInfo(uint32_t type, std::span<const uint8_t> request,
                             uint32_t &answerSize, void *answer) {
  // The size goes by address; the callers below set it to the room at answer beforehand.
  return Handler<QelQueryInfoFn>(SLOT_QUERY_INFO)(
      context_, type, static_cast<uint32_t>(request.size()),
      request.empty() ? nullptr : request.data(), &answerSize, answer);
}

uint32_t RenderJob::Capabilities() {
  uint32_t caps = 0;
  uint32_t size = sizeof caps;
  // A refused query and a module that reports no capability bits look the same to the caller.
  return QueryInfo(QUERY_CAPS, {}, size, &caps) == STATUS_OK ? caps : 0;
}

RenderFormat RenderJob::QueryRenderFormat() {
  std::array<uint8_t, RenderFormatRequestMinSize> request{};
  // Zero-filled, so that a resolution the module leaves unwritten reads as 0 and is refused below,
  // rather than passing as the default of 600.
  std::array<uint8_t, sizeof(RenderFormatAnswer)> answer{};
  uint32_t size = sizeof(RenderFormatAnswer);
  const int32_t status = QueryInfo(QUERY_RENDER_FORMAT, request, size, answer.data());
  if (status != STATUS_OK) {
    throw HostError(FailureKind::Module,
                    "the render module gives no render format (" + StatusName(status) + ")");
  }
  RenderFormat format;
  // Copied by offset, because a byte array need not be aligned for the answer's struct.
  std::memcpy(&format.dpiX, answer.data() + offsetof(RenderFormatAnswer, dpiX), 4);
  std::memcpy(&format.dpiY, answer.data() + offsetof(RenderFormatAnswer, dpiY), 4);
  // Each axis is checked by itself, from 1 to 4800: 1200 x 600 passes, 600 x 0 and 4801 x 600 do
  // not.
  if (format.dpiX <= 0 || format.dpiY <= 0 || format.dpiX > 4800 || format.dpiY > 4800) {
    throw HostError(FailureKind::Module, "the render module asks for a resolution of " +
                                             std::to_string(format.dpiX) + " x " +
                                             std::to_string(format.dpiY) + " dpi");
  }
  return format;
}

std::string StatusName(int32_t status) {
  const char *text = QelStatusText(status);
  if (status == STATUS_OK) return text;
  // The number always shows, so a code without a text can still be told apart: 7 gives "status 7",
  // followed by a comma and the text if there is one.
  std::string name = "status " + std::to_string(status);
  return text != nullptr ? name + ", " + text : name;
}

}  // namespace qelhost
