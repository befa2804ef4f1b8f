// Halftone screens: the host creates and loads three screen objects (photo, text, off) at every
// start of document; each halftoning request goes back to the host with the screen that the
// object type and the dithering settings pick.
#include "config/config.h"
#include "qelrender/host_services.h"
#include "platform/platform.h"
#include "raster/raster.h"

namespace {

// The (index, 1) keys of the five entries a screen file may hold.
constexpr ScreenEntryList ScreenEntries = {{0, 1, 1, 1, 2, 1, 3, 1, 4, 1}};

constexpr const char *ScreenResourceType = "Halftones";

// Resource names in the order of the screens array: photo, text, off.
constexpr const char *ScreenNames1200[ScreenCount] = {
    "PHOTO.1200x600.hft", "TEXT.1200x600.hft", "OFF.1200x600.hft"};
constexpr const char *ScreenNames600[ScreenCount] = {
    "PHOTO.600x600.hft", "TEXT.600x600.hft", "OFF.600x600.hft"};

int32_t LoadScreen(ScreenSet *halftone, uint32_t index, const ScreenSource *source) {
  return HostScreenLoad(halftone->screens[index], source, &halftone->screenFormat, 1,
                        ScreenEntries.words);
}

// Only the photo screen is tied to the named file; text and off get the all-zero source and the
// host decides what that means. True when all three loaded.
bool LoadFromFile(ScreenSet *halftone, const char *halftoneFile) {
  ScreenSource fileSource{};
  fileSource.kind = SCREEN_SOURCE_FILE;
  fileSource.first = halftoneFile;
  const ScreenSource noSource{};
  return LoadScreen(halftone, ScreenPhoto, &fileSource) == STATUS_OK &&
         LoadScreen(halftone, ScreenText, &noSource) == STATUS_OK &&
         LoadScreen(halftone, ScreenOff, &noSource) == STATUS_OK;
}

// True when all three loaded.
bool LoadFromResources(ScreenSet *halftone, const RenderConfig *config) {
  const char *const *names = config->szDpi.cx == 1200 ? ScreenNames1200 : ScreenNames600;
  for (uint32_t index = 0; index < ScreenCount; ++index) {
    ScreenSource source{};
    source.kind = SCREEN_SOURCE_RESOURCE;
    source.first = moduleHandle;
    source.resourceDir = config->cRscDir;
    source.resourceType = ScreenResourceType;
    source.resourceName = names[index];
    if (LoadScreen(halftone, index, &source) != STATUS_OK) return false;
  }
  return true;
}

}  // namespace

void ReleaseScreens(ScreenSet *halftone) {
  for (void *&screen : halftone->screens) {
    if (screen != nullptr) HostScreenDestroy(screen);
    screen = nullptr;
  }
}

int32_t LoadScreens(ScreenSet *halftone, const RenderConfig *config) {
  // A document started while the last one's screens are still held replaces them.
  ReleaseScreens(halftone);
  for (void *&screen : halftone->screens) {
    screen = HostScreenCreate();
    if (screen == nullptr) {
      ReleaseScreens(halftone);
      return STATUS_FAILED;
    }
  }
  const char *halftoneFile = config->cHalftone;
  if (halftoneFile[0] != '\0' && LoadFromFile(halftone, halftoneFile)) {
    return STATUS_OK;
  }
  // No file, or the file failed: all three screens, the photo screen included, from resources.
  if (LoadFromResources(halftone, config)) return STATUS_OK;
  ReleaseScreens(halftone);
  return STATUS_FAILED;
}

// The screen setting that applies to an object: 1 text, 2 photo, anything else off.
void *PickScreen(const ScreenSet *halftone, const RenderConfig *config, uint32_t flags) {
  int32_t setting;
  if ((flags & QEL_OBJECT_PHOTO) != 0) {
    setting = config->ditheringphoto;
  } else if ((flags & (QEL_OBJECT_GRAPHICS | QEL_OBJECT_GRAPHICS_ALT)) != 0) {
    setting = config->ditheringgraphic;
  } else if ((flags & QEL_OBJECT_TEXT) != 0) {
    setting = config->ditheringtext;
  } else {
    // No object type: the photo screen, whatever the settings.
    return halftone->screens[ScreenPhoto];
  }
  switch (setting) {
    case 1: return halftone->screens[ScreenText];
    case 2: return halftone->screens[ScreenPhoto];
    default: return halftone->screens[ScreenOff];
  }
}
