/*
 * Loads a render module, a shared library, at run time and drives print jobs through it.
 * RenderModule opens the library and looks up its two entry points, QelInitialize and
 * QelDeinitialize. RenderJob passes table_ to the first and gets a context back, and its other
 * calls go through Handler by slot number with that context as the first argument. The module has
 * to stay loaded until the job is gone, because the job's destructor still calls into it. Job
 * calls hand the module's status back to the caller, while failures to load, initialize or get a
 * usable render format throw HostError.
 */
#include "render_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <array>
#include <cstddef>
#include <cstring>

#include "host/query_records.h"
#include "host_error.h"

namespace qelhost {
namespace {

#if defined(_WIN32)
// Each platform branch defines this name and the same four helpers with the same signatures, so
// the code below them needs no platform checks; a change to one branch has to be matched in the
// other.
constexpr const char *ModuleFileName = "qelrender.dll";

void *OpenLibrary(const std::string &path, std::string &error) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) error = "cannot load it (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void *>(library);
}
void *FindSymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }
std::string ProgramDirectory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  // Windows paths may use either separator, so the last of both kinds counts: C:\tools\print.exe
  // gives C:\tools.
  const size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}
#else
constexpr const char *ModuleFileName = "libqelrender.so";

void *OpenLibrary(const std::string &path, std::string &error) {
  // RTLD_NOW: a host service missing from this process shows here, not in the middle of a job.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror describes the latest failure and forgets it once read, so it is asked once, before
    // any other dl call. It may return null, which must not reach the string.
    const char *why = dlerror();
    error = why != nullptr ? why : "cannot load it";
  }
  return library;
}
void *FindSymbol(void *library, const char *name) { return dlsym(library, name); }
void CloseLibrary(void *library) { dlclose(library); }
std::string ProgramDirectory() {
  char path[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return ".";
  std::string text(path, static_cast<size_t>(length));
  const size_t slash = text.rfind('/');
  // A program directly in the root gives an empty directory, to which DefaultPath adds "/" and the
  // file name, so the result is still an absolute path.
  return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}
#endif

bool Exists(const std::string &path) {
#if defined(_WIN32)
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  // A module that is there but not readable counts as missing, so DefaultPath goes on to its next
  // place.
  return access(path.c_str(), R_OK) == 0;
#endif
}

}  // namespace

RenderModule::RenderModule(const std::string &path) : path_(path) {
  std::string error;
  library_ = OpenLibrary(path, error);
  if (library_ == nullptr) {
    throw HostError(FailureKind::Module, path + ": cannot load the render module: " + error);
  }
  initialize_ = reinterpret_cast<InitializeFn>(FindSymbol(library_, "QelInitialize"));
  deinitialize_ = reinterpret_cast<DeinitializeFn>(FindSymbol(library_, "QelDeinitialize"));
  // The destructor does not run for an object whose constructor throws, so the library has to be
  // closed here.
  if (initialize_ == nullptr || deinitialize_ == nullptr) {
    CloseLibrary(library_);
    library_ = nullptr;
    throw HostError(FailureKind::Module,
                    path + ": not a render module (QelInitialize or QelDeinitialize missing)");
  }
}

RenderModule::~RenderModule() {
  if (library_ != nullptr) CloseLibrary(library_);
}

// The first module found wins: beside the program, then the installed place, then the build's own
// where that is compiled in.
std::string RenderModule::DefaultPath() {
  const std::string directory = ProgramDirectory();
  const std::string beside = directory + "/" + ModuleFileName;
  if (Exists(beside)) return beside;
  // Installed: the program in PREFIX/bin, the modules it loads in PREFIX/lib/qelrender.
  const std::string installed = directory + "/../lib/qelrender/" + ModuleFileName;
  if (Exists(installed)) return installed;
#if defined(QEL_MODULE_BUILD_PATH) && defined(QEL_BUILD_TREE)
  // A program run from the build tree takes the build's module; one installed elsewhere never
  // does, so that it cannot pick up a stale or foreign module.
  const std::string tree = QEL_BUILD_TREE;
  // The slash keeps a sibling directory from matching: with the tree /src/build, a program in
  // /src/build2 is not taken for one of the build.
  if (directory.starts_with(tree + "/") && Exists(QEL_MODULE_BUILD_PATH)) {
    return QEL_MODULE_BUILD_PATH;
  }
#endif
  // Nothing was found; the path beside the program is returned all the same, so that loading it
  // fails with an error that names a place to look.
  return beside;
}

RenderJob::RenderJob(const RenderModule &module, const std::string &initString, void *hostJob)
    : module_(module) {
  const int32_t status = module.initialize()(initString.c_str(), hostJob, table_, &context_);
  // Success without a context is refused too, since every later call passes it on; the message
  // then ends in "(ok)". After this throw the destructor does not run, so QelDeinitialize is not
  // called.
  if (status != STATUS_OK || context_ == nullptr) {
    throw HostError(FailureKind::Module, module.path() + ": QelInitialize failed (" +
                                             StatusName(status) + ")");
  }
}

RenderJob::~RenderJob() {
  // A job begun but not ended is terminated first, while its context has not yet been given to
  // QelDeinitialize.
  if (started_) Handler<decltype(&::TerminateJob)>(SLOT_TERMINATE_JOB)(context_);
  module_.deinitialize()(context_);
}

int32_t RenderJob::StartJob() {
  // Set before the call, so that a StartJob that fails is still followed by TerminateJob in the
  // destructor.
  started_ = true;
  return Handler<decltype(&::StartJob)>(SLOT_START_JOB)(context_);
}

int32_t RenderJob::StartDoc(bool colorJob, std::span<const uint8_t> oemData) {
  return Handler<decltype(&::StartDoc)>(SLOT_START_DOC)(
      context_, nullptr, colorJob ? 1 : 0, 0, 0, static_cast<uint32_t>(oemData.size()),
      oemData.empty() ? nullptr : oemData.data());
}

int32_t RenderJob::EndDoc() { return Handler<decltype(&::EndDoc)>(SLOT_END_DOC)(context_); }

int32_t RenderJob::EndJob() {
  // Cleared before the call, so that TerminateJob does not follow EndJob even when EndJob fails.
  started_ = false;
  return Handler<decltype(&::EndJob)>(SLOT_END_JOB)(context_);
}

int32_t RenderJob::StartPage(const int32_t dpi[2], const int32_t paper[2], int16_t source,
                             const char *mediaType, int32_t copies) {
  return Handler<decltype(&::StartPage)>(SLOT_START_PAGE)(context_, dpi, paper, source, mediaType,
                                                          0, copies);
}

int32_t RenderJob::InsertBlankPage(const int32_t dpi[2], const int32_t paper[2], int16_t source,
                                   const char *mediaType, int32_t copies) {
  return Handler<decltype(&::InsertBlankPage)>(SLOT_INSERT_BLANK_PAGE)(context_, dpi, paper,
                                                                       source, mediaType, 0,
                                                                       copies);
}

int32_t RenderJob::SetImageArea(const int32_t rect[4]) {
  return Handler<decltype(&::SetImageArea)>(SLOT_SET_IMAGE_AREA)(context_, 0, rect);
}

int32_t RenderJob::WriteBand(HostBitmap &band) {
  return Handler<decltype(&::WriteBand)>(SLOT_WRITE_BAND)(context_, &band);
}

int32_t RenderJob::ConvertBitmap(uint32_t objectFlags, const HostBitmap &source,
                                 HostBitmap &gray) {
  return Handler<decltype(&::ConvertBitmap)>(SLOT_CONVERT_BITMAP)(context_, objectFlags, &source,
                                                                  &gray);
}

int32_t RenderJob::HalftoneBand(uint32_t objectFlags, const HostBitmap &gray, HostBitmap &bits) {
  // The engine's screens take the gray source and the 1-bit destination as the two values that
  // the module hands on unread.
  return Handler<decltype(&::HalftoneBand)>(SLOT_HALFTONE_BAND)(
      context_, static_cast<int32_t>(objectFlags), const_cast<HostBitmap *>(&gray), &bits);
}

int32_t RenderJob::EndPageImage() {
  return Handler<decltype(&::EndPageImage)>(SLOT_END_PAGE_IMAGE)(context_);
}

int32_t RenderJob::EndPage() { return Handler<decltype(&::EndPage)>(SLOT_END_PAGE)(context_); }

int32_t RenderJob::NotifyEvent(int32_t event) {
  return Handler<decltype(&::NotifyEvent)>(SLOT_NOTIFY_EVENT)(context_, event);
}

// answerSize goes in as the room at `answer` and is passed by address, so the module can change
// it; callers set it anew for each query.
int32_t RenderJob::QueryInfo(uint32_t type, std::span<const uint8_t> request,
                             uint32_t &answerSize, void *answer) {
  return Handler<decltype(&::QueryInfo)>(SLOT_QUERY_INFO)(
      context_, type, static_cast<uint32_t>(request.size()),
      request.empty() ? nullptr : request.data(), &answerSize, answer);
}

// A failed query gives 0, the same as a module that reports no capabilities.
uint32_t RenderJob::Capabilities() {
  uint32_t caps = 0;
  uint32_t size = sizeof caps;
  return QueryInfo(QUERY_CAPS, {}, size, &caps) == STATUS_OK ? caps : 0;
}

RenderFormat RenderJob::QueryRenderFormat() {
  std::array<uint8_t, RenderFormatRequestMinSize> request{};
  // Starts as zeros, so a resolution the module leaves unwritten reads as 0 and is refused below.
  std::array<uint8_t, sizeof(RenderFormatAnswer)> answer{};
  uint32_t size = sizeof(RenderFormatAnswer);
  const int32_t status = QueryInfo(QUERY_RENDER_FORMAT, request, size, answer.data());
  if (status != STATUS_OK) {
    throw HostError(FailureKind::Module,
                    "the render module gives no render format (" + StatusName(status) + ")");
  }
  RenderFormat format;
  // Copied by offset because a byte array need not be aligned for the answer's struct.
  std::memcpy(&format.dpiX, answer.data() + offsetof(RenderFormatAnswer, dpiX), 4);
  std::memcpy(&format.dpiY, answer.data() + offsetof(RenderFormatAnswer, dpiY), 4);
  // Both directions must lie in 1 to 4800, each on its own: 1200 x 600 passes, 0 x 600 and 4801 x
  // 600 throw.
  if (format.dpiX <= 0 || format.dpiY <= 0 || format.dpiX > 4800 || format.dpiY > 4800) {
    throw HostError(FailureKind::Module, "the render module asks for a resolution of " +
                                             std::to_string(format.dpiX) + " x " +
                                             std::to_string(format.dpiY) + " dpi");
  }
  return format;
}

// The text goes into error messages; a code without a case keeps its number, so -7 gives "status
// -7".
std::string StatusName(int32_t status) {
  switch (status) {
    case STATUS_OK: return "ok";
    case STATUS_FAILED: return "status 1, failed";
    case STATUS_NOT_SUPPORTED: return "status -2, not supported";
    case STATUS_NO_SCREEN: return "status -3, no halftone screen";
    case STATUS_BAD_INPUT_SIZE: return "status -4, bad input size";
    case STATUS_BUFFER_TOO_SMALL: return "status -5, buffer too small";
    case STATUS_JOB_ERROR: return "status -6, job error";
    case STATUS_BAD_FORMAT: return "status -10, bad format";
    default: return "status " + std::to_string(status);
  }
}

}  // namespace qelhost
