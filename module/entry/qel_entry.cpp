#include "entry/qel_entry.h"

#include <cstring>
#include <type_traits>

#include "config/config.h"
#include "entry/handlers.h"
#include "platform/platform.h"
#include "raster/raster.h"
#include "stream/stream.h"

namespace {

// Copies one field of at most 259 characters; an empty field leaves the destination empty.
void CopyField(const char *start, size_t length, char *dest) {
  if (length > PathTextSize - 1) length = PathTextSize - 1;
  std::memcpy(dest, start, length);
  dest[length] = '\0';
}

// A handler as the table holds it; the handler's prototype must be exactly the interface's type
// for its slot, so that a changed parameter fails here rather than in a host.
template <typename Fn>
void *Slot(Fn handler) {
  return reinterpret_cast<void *>(handler);
}

void FillHandlerTable(void **table) {
  table[SLOT_TERMINATE_JOB] = Slot<QelTerminateJobFn>(&TerminateJob);
  table[SLOT_WRITE_BAND] = Slot<QelWriteBandFn>(&WriteBand);
  table[SLOT_CONVERT_PIXEL] = Slot<QelConvertPixelFn>(&ConvertPixel);
  table[SLOT_CONVERT_BITMAP] = Slot<QelConvertBitmapFn>(&ConvertBitmap);
  table[SLOT_START_DOC] = Slot<QelStartDocFn>(&StartDoc);
  table[SLOT_END_DOC] = Slot<QelEndDocFn>(&EndDoc);
  table[SLOT_START_JOB] = Slot<QelStartJobFn>(&StartJob);
  table[SLOT_END_JOB] = Slot<QelEndJobFn>(&EndJob);
  table[SLOT_SET_IMAGE_AREA] = Slot<QelSetImageAreaFn>(&SetImageArea);
  table[SLOT_WRITE_BLANK_IMAGE] = Slot<QelWriteBlankImageFn>(&WriteBlankImage);
  table[SLOT_END_PAGE_IMAGE] = Slot<QelEndPageImageFn>(&EndPageImage);
  table[SLOT_QUERY_INFO] = Slot<QelQueryInfoFn>(&QueryInfo);
  table[SLOT_START_PAGE] = Slot<QelStartPageFn>(&StartPage);
  table[SLOT_INSERT_BLANK_PAGE] = Slot<QelInsertBlankPageFn>(&InsertBlankPage);
  table[SLOT_END_PAGE] = Slot<QelEndPageFn>(&EndPage);
  table[SLOT_HALFTONE_BAND] = Slot<QelHalftoneBandFn>(&HalftoneBand);
  table[SLOT_HALFTONE_TAGGED_BAND] = Slot<QelHalftoneTaggedBandFn>(&HalftoneTaggedBand);
  table[SLOT_NOTIFY_EVENT] = Slot<QelNotifyEventFn>(&NotifyEvent);
  table[SLOT_START_JOB_EX] = Slot<QelStartJobExFn>(&StartJobEx);
}

}  // namespace

void SplitInitString(const char *initString, char *iniFile, char *iniSection) {
  iniFile[0] = '\0';
  iniSection[0] = '\0';
  if (initString != nullptr && initString[0] != '\0') {
    // Fields: an unused first one, the INI file, the INI section; anything after is ignored.
    char *destinations[3] = {nullptr, iniFile, iniSection};
    const char *position = initString;
    for (int field = 0; field < 3; ++field) {
      const char *comma = std::strchr(position, ',');
      size_t length = comma != nullptr ? static_cast<size_t>(comma - position) : std::strlen(position);
      if (destinations[field] != nullptr && length > 0) {
        CopyField(position, length, destinations[field]);
      }
      if (comma == nullptr) break;
      position = comma + 1;
    }
  }
  if (iniFile[0] != '\0' && iniSection[0] == '\0') std::strcpy(iniSection, "default");
}

extern "C" QEL_EXPORT int32_t QelInitialize(const char *initString, void *hostJob,
                                            void **handlerTable, JobContext **contextOut) {
  auto *c = static_cast<JobContext *>(QelAllocZeroed(sizeof(JobContext)));
  if (c == nullptr) return STATUS_FAILED;
  ConfigSetDefaults(&c->config);
  SplitInitString(initString, c->ini.cIniFile, c->ini.cIniSection);
  if (c->ini.cIniFile[0] != '\0') {
    (void)QelConfigApplyINI(c->ini.cIniFile, c->ini.cIniSection, &c->config);
  }
  FillHandlerTable(handlerTable);
  c->output.hostJob = hostJob;
  *contextOut = c;
  return STATUS_OK;
}

extern "C" QEL_EXPORT int32_t QelDeinitialize(JobContext *context) {
  if (context == nullptr) return STATUS_OK;
  // An aborted job (ended by TerminateJob, or not ended at all) may still own host objects and
  // buffers: release them all so that nothing outlives the context.
  ReleaseScreens(&context->halftone);
  ReleaseEncoders(context);
  for (PlaneChain &chain : context->images.planeChains) ReleasePlaneChain(&chain);
  QelFree(context->page.PageHeaderText);
  context->page.PageHeaderText = nullptr;
  QelFree(context->document.JobHeaderText);
  context->document.JobHeaderText = nullptr;
  QelFree(context);
  return STATUS_OK;
}

static_assert(std::is_same_v<decltype(&QelInitialize), QelInitializeFn>);
static_assert(std::is_same_v<decltype(&QelDeinitialize), QelDeinitializeFn>);
