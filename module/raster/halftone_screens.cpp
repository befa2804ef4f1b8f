// Halftone screens: the host creates and loads three screen objects (photo, text, off) at every
// start of document; each halftoning request goes back to the host with the screen that the
// object type and the dithering settings pick.
#include "config/qel_constants.h"
#include "entry/handlers.h"
#include "qelrender/host_services.h"
#include "platform/platform.h"
#include "raster/raster.h"
#include "stream/pjl_stream.h"

// 1-bit gray output; the words after the first belong to the host.
const ScreenFormatBlock ScreenFormatTemplate = {{PXR_FORMAT_GRAY1, 0, 8, 1, 0, 2, 1}};

namespace {

// The (index, 1) keys of the five entries a screen file may hold.
constexpr ScreenEntryList ScreenEntries = {{0, 1, 1, 1, 2, 1, 3, 1, 4, 1}};

constexpr const char *ScreenResourceType = "Halftones";

// Resource names in the order of the screens array: photo, text, off.
constexpr const char *ScreenNames1200[ScreenCount] = {
    "PHOTO.1200x600.hft", "TEXT.1200x600.hft", "OFF.1200x600.hft"};
constexpr const char *ScreenNames600[ScreenCount] = {
    "PHOTO.600x600.hft", "TEXT.600x600.hft", "OFF.600x600.hft"};

int32_t LoadScreen(JobContext *c, uint32_t index, const ScreenSource *source) {
  return HostScreenLoad(c->screens[index], source, &c->screenFormat, 1, ScreenEntries.words);
}

// Only the photo screen is tied to the named file; text and off get the all-zero source and the
// host decides what that means. True when all three loaded.
bool LoadFromFile(JobContext *c, const char *halftoneFile) {
  ScreenSource fileSource{};
  fileSource.kind = SCREEN_SOURCE_FILE;
  fileSource.first = halftoneFile;
  const ScreenSource noSource{};
  return LoadScreen(c, SCREEN_PHOTO, &fileSource) == STATUS_OK &&
         LoadScreen(c, SCREEN_TEXT, &noSource) == STATUS_OK &&
         LoadScreen(c, SCREEN_OFF, &noSource) == STATUS_OK;
}

// True when all three loaded.
bool LoadFromResources(JobContext *c) {
  const char *const *names = c->config.szDpi.cx == 1200 ? ScreenNames1200 : ScreenNames600;
  for (uint32_t index = 0; index < ScreenCount; ++index) {
    ScreenSource source{};
    source.kind = SCREEN_SOURCE_RESOURCE;
    source.first = moduleHandle;
    source.resourceDir = c->config.cRscDir;
    source.resourceType = ScreenResourceType;
    source.resourceName = names[index];
    if (LoadScreen(c, index, &source) != STATUS_OK) return false;
  }
  return true;
}

// The screen setting that applies to an object: 1 text, 2 photo, anything else off.
void *PickScreen(const JobContext *c, uint32_t flags) {
  int32_t setting;
  if ((flags & QEL_OBJECT_PHOTO) != 0) {
    setting = c->config.ditheringphoto;
  } else if ((flags & (QEL_OBJECT_GRAPHICS | QEL_OBJECT_GRAPHICS_ALT)) != 0) {
    setting = c->config.ditheringgraphic;
  } else if ((flags & QEL_OBJECT_TEXT) != 0) {
    setting = c->config.ditheringtext;
  } else {
    return c->screens[SCREEN_PHOTO];  // no object type: the photo screen, whatever the settings
  }
  switch (setting) {
    case 1: return c->screens[SCREEN_TEXT];
    case 2: return c->screens[SCREEN_PHOTO];
    default: return c->screens[SCREEN_OFF];
  }
}

}  // namespace

void ReleaseScreens(JobContext *c) {
  for (void *&screen : c->screens) {
    if (screen != nullptr) HostScreenDestroy(screen);
    screen = nullptr;
  }
}

int32_t LoadScreens(JobContext *c, const char *halftoneFile) {
  // A document started while the last one's screens are still held replaces them.
  ReleaseScreens(c);
  for (void *&screen : c->screens) {
    screen = HostScreenCreate();
    if (screen == nullptr) {
      ReleaseScreens(c);
      return STATUS_FAILED;
    }
  }
  if (halftoneFile != nullptr && halftoneFile[0] != '\0' && LoadFromFile(c, halftoneFile)) {
    return STATUS_OK;
  }
  // No file, or the file failed: all three screens, the photo screen included, from resources.
  if (LoadFromResources(c)) return STATUS_OK;
  ReleaseScreens(c);
  return STATUS_FAILED;
}

int32_t HalftoneBand(JobContext *c, int32_t flags, void *arg1, void *arg2) {
  void *screen = PickScreen(c, static_cast<uint32_t>(flags));
  if (screen == nullptr) return STATUS_NO_SCREEN;
  return HostScreenApply(screen, c->hostJob, arg1, arg2);
}

int32_t HalftoneTaggedBand(JobContext *c, void *, const uint8_t *tag, void *arg1, void *arg2) {
  void *screen = PickScreen(c, tag[0]);  // only the tag's first byte holds the object flags
  if (screen == nullptr) return STATUS_NO_SCREEN;
  return HostScreenApplyTagged(screen, c->hostJob, arg1, arg2);
}
