// ConfigKeyTable: the 56 settable rows, in the order the loaders apply them. Offsets and widths
// come from the record itself, whose layout config.h pins.
#include <cstddef>

#include "config/config.h"
#include "qelrender/qelrender.h"

namespace {

#define QEL_FIELD(field) offsetof(RenderConfig, field), sizeof(RenderConfig::field)
#define QEL_ELEMENT(array, index) \
  offsetof(RenderConfig, array) + (index) * sizeof(RenderConfig::array[0]), \
      sizeof(RenderConfig::array[0])

}  // namespace

constexpr ConfigKeyEntry ConfigKeyTable[ConfigKeyCount] = {
    {ConfigTypeString, "cRscDir", QEL_FIELD(cRscDir), "resourceDir", nullptr},
    {ConfigTypeNumber, "szDpi.cx", QEL_FIELD(szDpi.cx), "dpi.x", nullptr},
    {ConfigTypeNumber, "szDpi.cy", QEL_FIELD(szDpi.cy), "dpi.y", nullptr},
    {ConfigTypeFlags, "bCmm", QEL_FIELD(bCmm), "cmm", nullptr},
    {ConfigTypeFlags, "uFormat", QEL_FIELD(uFormat), "format", nullptr},
    {ConfigTypeFlags, "ulCaps", QEL_FIELD(ulCaps), "caps", nullptr},
    // Shares ulCaps with the row above and adjusts only its trimming bits afterwards.
    {ConfigTypeFlags, "ulCaps (Trimming)", QEL_FIELD(ulCaps), "trim", &ConfigHandleTrim},
    {ConfigTypeFlags, "uFeedEdge", QEL_FIELD(uFeedEdge), "feededge", nullptr},
    {ConfigTypeFlags, "ucDuplexMode", QEL_FIELD(ucDuplexMode), "duplexMode", nullptr},
    {ConfigTypeFlags, "ulMediaFlags", QEL_FIELD(ulMediaFlags), "mediaFlags", nullptr},
    {ConfigTypeFlags, "ulOptions", QEL_FIELD(ulOptions), "options", nullptr},
    // Shares ulOptions with the row above and adjusts only its tag bits afterwards.
    {ConfigTypeFlags, "ulOptions (Tag Plane)", QEL_FIELD(ulOptions), "tagPlane", &ConfigHandleTagPlane},
    {ConfigTypeFlags, "ulManDuplexFlags", QEL_FIELD(ulManDuplexFlags), "manDuplexFlags", nullptr},
    {ConfigTypeNumber, "sManDuplexBin", QEL_FIELD(sManDuplexBin), "manDuplexBin", nullptr},
    {ConfigTypeNumber, "sContrast", QEL_FIELD(sContrast), "contrast", nullptr},
    {ConfigTypeNumber, "sBrightness", QEL_FIELD(sBrightness), "brightness", nullptr},
    {ConfigTypeFlags, "bErrDiff", QEL_FIELD(bErrDiff), "errDiff", nullptr},
    {ConfigTypeFlags, "uTransMode", QEL_FIELD(uTransMode), "transMode", nullptr},
    {ConfigTypeFlags, "uBrushScaleDpi", QEL_FIELD(uBrushScaleDpi), "brushScaleDpi", nullptr},
    {ConfigTypeFlags, "uPenScaleDpi", QEL_FIELD(uPenScaleDpi), "penScaleDpi", nullptr},
    {ConfigTypeFlags, "uCompression", QEL_FIELD(uCompression), "compression", nullptr},
    {ConfigTypeFlags, "uEncoding", QEL_FIELD(uEncoding), "encoding", nullptr},
    {ConfigTypeFlags, "uIntents[PXR_OBJECT_IMAGE]", QEL_ELEMENT(uIntents, 0), "intentImage", nullptr},
    {ConfigTypeFlags, "uIntents[PXR_OBJECT_TEXT]", QEL_ELEMENT(uIntents, 1), "intentText", nullptr},
    {ConfigTypeFlags, "uIntents[PXR_OBJECT_GRAPHICS]", QEL_ELEMENT(uIntents, 2), "intentGraphics", nullptr},
    {ConfigTypeFlags, "uIntents[PXR_OBJECT_IMAGE_GRAY]", QEL_ELEMENT(uIntents, 3), "intentImageGray", nullptr},
    {ConfigTypeFlags, "bK[PXR_OBJECT_IMAGE]", QEL_ELEMENT(bK, 0), "preserveKImage", nullptr},
    {ConfigTypeFlags, "bK[PXR_OBJECT_TEXT]", QEL_ELEMENT(bK, 1), "preserveKText", nullptr},
    {ConfigTypeFlags, "bK[PXR_OBJECT_GRAPHICS]", QEL_ELEMENT(bK, 2), "preserveKGraphics", nullptr},
    {ConfigTypeFlags, "bK[PXR_OBJECT_IMAGE_GRAY]", QEL_ELEMENT(bK, 3), "preserveKImageGray", nullptr},
    {ConfigTypeString, "cHalftone", QEL_FIELD(cHalftone), "halftone", nullptr},
    {ConfigTypeString, "cProfile", QEL_FIELD(cProfile), "profile", nullptr},
    {ConfigTypeFlags, "bIgnWcs", QEL_FIELD(bIgnWcs), "ignoreWCS", nullptr},
    {ConfigTypeFlags, "bIgnoreOEM", QEL_FIELD(bIgnoreOEM), "ignoreOem", nullptr},
    {ConfigTypeFlags, "bSaveTiffs", QEL_FIELD(bSaveTiffs), "saveTiffs", nullptr},
    {ConfigTypeFlags, "bEmbedProfile", QEL_FIELD(bEmbedProfile), "embedProfile", nullptr},
    {ConfigTypeNumber, "iQuality", QEL_FIELD(iQuality), "quality", nullptr},
    {ConfigTypeString, "cMedia", QEL_FIELD(cMedia), "media", nullptr},
    {ConfigTypeString, "cCmmModule", QEL_FIELD(cCmmModule), "cmmModule", nullptr},
    {ConfigTypeFlags, "bUseCw", QEL_FIELD(bUseCw), "useColorworlds", nullptr},
    {ConfigTypeNumber, "iData1", QEL_FIELD(iData1), "data1", nullptr},
    {ConfigTypeNumber, "iData2", QEL_FIELD(iData2), "data2", nullptr},
    {ConfigTypeNumber, "iData3", QEL_FIELD(iData3), "data3", nullptr},
    {ConfigTypeNumber, "iData4", QEL_FIELD(iData4), "data4", nullptr},
    {ConfigTypeFlags, "bIgnoreBlankPage", QEL_FIELD(bIgnoreBlankPage), "ignoreblankpage", nullptr},
    {ConfigTypeFlags, "bTonerSave", QEL_FIELD(bTonerSave), "tonersave", nullptr},
    {ConfigTypeFlags, "bWMTransparent", QEL_FIELD(bWMTransparent), "WMtransparenttext", nullptr},
    {ConfigTypeString, "cPrintJobDocName", QEL_FIELD(cPrintJobDocName), "printjobdocname", nullptr},
    {ConfigTypeFlags, "bManualDuplex", QEL_FIELD(bManualDuplex), "manualduplex", nullptr},
    {ConfigTypeFlags, "ditheringtext", QEL_FIELD(ditheringtext), "ditheringtext", nullptr},
    {ConfigTypeFlags, "ditheringgraphic", QEL_FIELD(ditheringgraphic), "ditheringgraphic", nullptr},
    {ConfigTypeFlags, "ditheringphoto", QEL_FIELD(ditheringphoto), "ditheringphoto", nullptr},
    {ConfigTypeFlags, "iscustompaper", QEL_FIELD(iscustompaper), "iscustompaper", nullptr},
    {ConfigTypeFlags, "inupindex", QEL_FIELD(inupindex), "inupindex", nullptr},
    {ConfigTypeFlags, "itargetpaperindex", QEL_FIELD(itargetpaperindex), "itargetpaperindex", nullptr},
    {ConfigTypeFlags, "ifittopaperindex", QEL_FIELD(ifittopaperindex), "ifittopaperindex", nullptr},
};

#undef QEL_FIELD
#undef QEL_ELEMENT

// The interface lists the same keys for hosts, in the same order and with the same kinds.
namespace {
constexpr bool SameKey(const char *a, const char *b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}
constexpr bool KeysMatchInterface() {
  if (QelSettingKeyCount != ConfigKeyCount) return false;
  for (uint32_t i = 0; i < ConfigKeyCount; ++i) {
    if (!SameKey(ConfigKeyTable[i].key, QelSettingKeys[i].name)) return false;
    if (ConfigKeyTable[i].type != static_cast<uint32_t>(QelSettingKeys[i].kind)) return false;
  }
  return true;
}
static_assert(KeysMatchInterface(), "QelSettingKeys must list ConfigKeyTable's keys and kinds");
}  // namespace
