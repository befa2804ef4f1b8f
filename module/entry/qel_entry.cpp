#include "entry/qel_entry.h"

#include <cstring>

#include "config/render_config.h"
#include "entry/handlers.h"
#include "platform/platform.h"
#include "stream/pjl_stream.h"

namespace {

// Copies one field of at most 259 characters; an empty field leaves the destination empty.
void CopyField(const char *start, size_t length, char *dest) {
  if (length > PathTextSize - 1) length = PathTextSize - 1;
  std::memcpy(dest, start, length);
  dest[length] = '\0';
}

void FillHandlerTable(void **table) {
  table[SLOT_TERMINATE_JOB] = reinterpret_cast<void *>(&TerminateJob);
  table[SLOT_WRITE_BAND] = reinterpret_cast<void *>(&WriteBand);
  table[SLOT_CONVERT_PIXEL] = reinterpret_cast<void *>(&ConvertPixel);
  table[SLOT_CONVERT_BITMAP] = reinterpret_cast<void *>(&ConvertBitmap);
  table[SLOT_START_DOC] = reinterpret_cast<void *>(&StartDoc);
  table[SLOT_END_DOC] = reinterpret_cast<void *>(&EndDoc);
  table[SLOT_START_JOB] = reinterpret_cast<void *>(&StartJob);
  table[SLOT_END_JOB] = reinterpret_cast<void *>(&EndJob);
  table[SLOT_SET_IMAGE_AREA] = reinterpret_cast<void *>(&SetImageArea);
  table[SLOT_WRITE_BLANK_IMAGE] = reinterpret_cast<void *>(&WriteBlankImage);
  table[SLOT_END_PAGE_IMAGE] = reinterpret_cast<void *>(&EndPageImage);
  table[SLOT_QUERY_INFO] = reinterpret_cast<void *>(&QueryInfo);
  table[SLOT_START_PAGE] = reinterpret_cast<void *>(&StartPage);
  table[SLOT_INSERT_BLANK_PAGE] = reinterpret_cast<void *>(&InsertBlankPage);
  table[SLOT_END_PAGE] = reinterpret_cast<void *>(&EndPage);
  table[SLOT_HALFTONE_BAND] = reinterpret_cast<void *>(&HalftoneBand);
  table[SLOT_HALFTONE_TAGGED_BAND] = reinterpret_cast<void *>(&HalftoneTaggedBand);
  table[SLOT_NOTIFY_EVENT] = reinterpret_cast<void *>(&NotifyEvent);
  table[SLOT_START_JOB_EX] = reinterpret_cast<void *>(&StartJobEx);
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
  SplitInitString(initString, c->cIniFile, c->cIniSection);
  if (c->cIniFile[0] != '\0') {
    (void)QelConfigApplyINI(c->cIniFile, c->cIniSection, &c->config);
  }
  FillHandlerTable(handlerTable);
  c->hostJob = hostJob;
  *contextOut = c;
  return STATUS_OK;
}

extern "C" QEL_EXPORT int32_t QelDeinitialize(JobContext *context) {
  if (context == nullptr) return STATUS_OK;
  // An aborted job (ended by TerminateJob, or not ended at all) may still own host objects and
  // buffers: release them all so that nothing outlives the context.
  ReleaseScreens(context);
  ReleaseEncoders(context);
  for (PlaneChain &chain : context->planeChains) ReleasePlaneChain(&chain);
  QelFree(context->PageHeaderText);
  context->PageHeaderText = nullptr;
  QelFree(context->JobHeaderText);
  context->JobHeaderText = nullptr;
  QelFree(context);
  return STATUS_OK;
}
