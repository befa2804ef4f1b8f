// RenderConfig: every setting of a job, at the fixed byte offsets that ConfigKeyTable stores as
// data; and the configuration interface: key table, value log, symbolic values, INI and OEM loaders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qelrender/qelrender.h"  // the formats, capability, option and object bits

// Constants of the module's own beyond the interface's, with the spelling the settings' symbolic
// values use. The full set of symbolic names that settings may use lives in SymbolTable.
enum : uint32_t {
  QEL_FEEDEDGE_SHORT = 1,

  QEL_TRANSPARENCY_MODE_MASK = 0,

  PXR_INTENT_FORCE_OFF = 0,
  PXR_INTENT_SATURATION = 1,
  PXR_INTENT_PERCEPTUAL = 2,
  PXR_INTENT_COLORIMETRIC = 3,
};

// Indices of the per-object arrays uIntents and bK.
enum : uint32_t {
  PXR_OBJECT_IMAGE = 0,
  PXR_OBJECT_TEXT = 1,
  PXR_OBJECT_GRAPHICS = 2,
  PXR_OBJECT_IMAGE_GRAY = 3,
};

// Text fields of paths and names: 259 characters and the terminator.
constexpr uint32_t PathTextSize = 260;

struct SizePair {
  int32_t cx;
  int32_t cy;
};

struct RenderConfig {
  int32_t bApplied;            // set once any INI row was applied
  SizePair szDpi;
  int32_t bCmm;
  uint32_t uFormat;
  uint32_t ulCaps;
  uint32_t uFeedEdge;
  uint8_t ucDuplexMode;
  uint8_t pad29[3];
  uint32_t ulMediaFlags;
  uint32_t ulOptions;
  uint32_t ulManDuplexFlags;
  int16_t sManDuplexBin;
  int16_t sContrast;
  int16_t sBrightness;
  uint8_t pad50[2];
  int32_t bErrDiff;
  uint32_t uTransMode;
  uint32_t uBrushScaleDpi;
  uint32_t uPenScaleDpi;
  uint32_t uCompression;
  uint32_t uEncoding;
  uint32_t uIntents[4];        // indexed by PXR_OBJECT_*
  int32_t bK[4];               // indexed by PXR_OBJECT_*
  char cHalftone[260];
  char cProfile[260];
  int32_t bIgnWcs;
  int32_t bIgnoreOEM;
  int32_t bSaveTiffs;
  int32_t bEmbedProfile;
  int32_t iQuality;
  char cMedia[32];
  char cCmmModule[260];
  int32_t bUseCw;
  char cRscDir[260];
  int32_t iData1;
  int32_t iData2;
  int32_t iData3;
  int32_t iData4;
  int32_t bIgnoreBlankPage;
  int32_t bTonerSave;
  int32_t bWMTransparent;
  char cPrintJobDocName[260];
  int32_t bManualDuplex;
  int32_t ditheringtext;
  int32_t ditheringgraphic;
  int32_t ditheringphoto;
  int32_t iscustompaper;
  int32_t inupindex;
  int32_t itargetpaperindex;
  int32_t ifittopaperindex;
};
static_assert(offsetof(RenderConfig, bApplied) == 0);
static_assert(offsetof(RenderConfig, szDpi.cx) == 4);
static_assert(offsetof(RenderConfig, szDpi.cy) == 8);
static_assert(offsetof(RenderConfig, bCmm) == 12);
static_assert(offsetof(RenderConfig, uFormat) == 16);
static_assert(offsetof(RenderConfig, ulCaps) == 20);
static_assert(offsetof(RenderConfig, uFeedEdge) == 24);
static_assert(offsetof(RenderConfig, ucDuplexMode) == 28);
static_assert(offsetof(RenderConfig, ulMediaFlags) == 32);
static_assert(offsetof(RenderConfig, ulOptions) == 36);
static_assert(offsetof(RenderConfig, ulManDuplexFlags) == 40);
static_assert(offsetof(RenderConfig, sManDuplexBin) == 44);
static_assert(offsetof(RenderConfig, sContrast) == 46);
static_assert(offsetof(RenderConfig, sBrightness) == 48);
static_assert(offsetof(RenderConfig, bErrDiff) == 52);
static_assert(offsetof(RenderConfig, uTransMode) == 56);
static_assert(offsetof(RenderConfig, uBrushScaleDpi) == 60);
static_assert(offsetof(RenderConfig, uPenScaleDpi) == 64);
static_assert(offsetof(RenderConfig, uCompression) == 68);
static_assert(offsetof(RenderConfig, uEncoding) == 72);
static_assert(offsetof(RenderConfig, uIntents) == 76);
static_assert(offsetof(RenderConfig, bK) == 92);
static_assert(offsetof(RenderConfig, cHalftone) == 108);
static_assert(offsetof(RenderConfig, cProfile) == 368);
static_assert(offsetof(RenderConfig, bIgnWcs) == 628);
static_assert(offsetof(RenderConfig, bIgnoreOEM) == 632);
static_assert(offsetof(RenderConfig, bSaveTiffs) == 636);
static_assert(offsetof(RenderConfig, bEmbedProfile) == 640);
static_assert(offsetof(RenderConfig, iQuality) == 644);
static_assert(offsetof(RenderConfig, cMedia) == 648);
static_assert(offsetof(RenderConfig, cCmmModule) == 680);
static_assert(offsetof(RenderConfig, bUseCw) == 940);
static_assert(offsetof(RenderConfig, cRscDir) == 944);
static_assert(offsetof(RenderConfig, iData1) == 1204);
static_assert(offsetof(RenderConfig, iData2) == 1208);
static_assert(offsetof(RenderConfig, iData3) == 1212);
static_assert(offsetof(RenderConfig, iData4) == 1216);
static_assert(offsetof(RenderConfig, bIgnoreBlankPage) == 1220);
static_assert(offsetof(RenderConfig, bTonerSave) == 1224);
static_assert(offsetof(RenderConfig, bWMTransparent) == 1228);
static_assert(offsetof(RenderConfig, cPrintJobDocName) == 1232);
static_assert(offsetof(RenderConfig, bManualDuplex) == 1492);
static_assert(offsetof(RenderConfig, ditheringtext) == 1496);
static_assert(offsetof(RenderConfig, ditheringgraphic) == 1500);
static_assert(offsetof(RenderConfig, ditheringphoto) == 1504);
static_assert(offsetof(RenderConfig, iscustompaper) == 1508);
static_assert(offsetof(RenderConfig, inupindex) == 1512);
static_assert(offsetof(RenderConfig, itargetpaperindex) == 1516);
static_assert(offsetof(RenderConfig, ifittopaperindex) == 1520);
static_assert(sizeof(RenderConfig) == 1524);

// Stores the built-in defaults into a zero-filled record.
void ConfigSetDefaults(RenderConfig *record);

// The INI file and section that QelInitialize applied, from its initialisation string.
struct IniSource {
  char cIniFile[PathTextSize];     // empty when none was named
  char cIniSection[PathTextSize];  // "default" when a file but no section was named
};

// ---- Key table -------------------------------------------------------------------------------

enum : uint32_t {
  ConfigTypeFlags = 1,   // flags, enumerations, booleans
  ConfigTypeNumber = 2,  // plain numbers; read, stored and logged exactly like flags
  ConfigTypeString = 3,  // text
};

struct ConfigKeyEntry;

// Interprets a row's value text instead of the loader storing it. valueText is a 260-byte buffer
// of the loader's that the handler may write into. Nonzero when the field was changed.
typedef int32_t (*ConfigHandler)(RenderConfig *record, const ConfigKeyEntry *entry, char *valueText);

struct ConfigKeyEntry {
  uint32_t type;
  const char *displayName;
  uint64_t offset;
  uint64_t size;
  const char *key;
  ConfigHandler handler;
};
static_assert(offsetof(ConfigKeyEntry, type) == 0);
static_assert(offsetof(ConfigKeyEntry, displayName) == 8);
static_assert(offsetof(ConfigKeyEntry, offset) == 16);
static_assert(offsetof(ConfigKeyEntry, size) == 24);
static_assert(offsetof(ConfigKeyEntry, key) == 32);
static_assert(offsetof(ConfigKeyEntry, handler) == 40);
static_assert(sizeof(ConfigKeyEntry) == 48);

constexpr uint32_t ConfigKeyCount = 56;
extern const ConfigKeyEntry ConfigKeyTable[ConfigKeyCount];

// Logs one row's field as it now stands; applied marks a value just set from the input.
void ConfigLogValue(const char *tag, const RenderConfig *record, const ConfigKeyEntry *entry,
                    int32_t applied);

// ---- Symbolic values ---------------------------------------------------------------------------

struct SymbolEntry {
  const char *name;
  int32_t value;
};
constexpr uint32_t SymbolCount = 115;
// SymbolCount rows, then one row with a null name.
extern const SymbolEntry SymbolTable[SymbolCount + 1];

// Numbers and symbolic names joined by '|' or blanks, ORed into one value. Never fails.
uint32_t ParseSymbolicValue(const char *text);

int32_t ConfigHandleTrim(RenderConfig *record, const ConfigKeyEntry *entry, char *valueText);
int32_t ConfigHandleTagPlane(RenderConfig *record, const ConfigKeyEntry *entry, char *valueText);

// ---- INI reader --------------------------------------------------------------------------------

// The largest INI file read, refused at its size before anything is allocated. A settings file
// of every key is a few KiB; each lookup loads the file anew (57 loads for one
// QelConfigApplyINI), so this bounds one initialisation to well under a second of reading.
constexpr uint32_t IniMaxFileBytes = 16u << 20;
int32_t IniFileRead(char **buffer, uint32_t *length, const char *path);
int32_t IniNextSection(const char **position, uint32_t *remaining, uint32_t *nameLength);
int32_t IniNextKey(const char **position, uint32_t *remaining, uint32_t *keyLength);
int32_t IniFindKey(const char **position, uint32_t *remaining, const char *key);
int32_t IniValueSpan(const char **position, uint32_t *remaining, uint32_t *valueLength);
int32_t IniSectionExists(const char *path, const char *section);
int32_t IniGetNumber(const char *path, const char *section, const char *key, int32_t *value);
int32_t IniGetString(const char *path, const char *section, const char *key, char *dest,
                     uint32_t destSize, const char *defaultText);
int32_t QelConfigApplyINI(const char *path, const char *section, RenderConfig *record);

// ---- Driver OEM data ---------------------------------------------------------------------------

void QelConfigApplyOEM(const void *data, uint32_t count, RenderConfig *record);
int32_t OemHasModelName(const void *data, uint32_t count);
int32_t OemGetNumber(const char *key, const void *data, uint32_t count, uint32_t *value);
int32_t OemGetString(const char *key, const void *data, uint32_t count, char *dest,
                     uint32_t destSize);
void QelConfigApplyStringOEM(const void *data, uint32_t count, RenderConfig *record);
void QelConfigApplyStructOEM(const void *data, uint32_t count, RenderConfig *record);

// ---- The settings of a document ----------------------------------------------------------------

// Run by every start of document: the OEM data (unless bIgnoreOEM), then the resolution held to
// what the printer takes (600 dpi rows; 600, 1200 or 2400 dots across, else 600).
void SettleDocumentSettings(RenderConfig *config, const void *oemData, uint32_t oemSize);
