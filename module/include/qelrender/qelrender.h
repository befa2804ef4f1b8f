// The render module's interface, as every host sees it: the two entry points and the handler
// table they fill in, the status codes, the format, capability and object bits, the settable
// keys and their symbolic values, and the tables of papers, media types and media sources that
// the page header knows.
// A host includes this header and the host records beside it (host_bitmap.h, host_services.h,
// query_records.h, screen_records.h, encoder_records.h, and the row files setting_rows.h and
// setting_symbols.h), and nothing else of the module. The
// module's own code reads the same definitions, so each fact here exists once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qelrender/host_bitmap.h"

// One print job inside the module. Hosts hold it by address and never look inside.
struct JobContext;

// ---------------------------------------------------------------------------------------------
// Entry points, exported by name from libqelrender.so / qelrender.dll.

// Fills handlerTable (at least HandlerSlotCount slots) and *contextOut; hostJob is handed back
// unread to HostWrite. initString is "unused,iniFile,iniSection", or null.
typedef int32_t (*QelInitializeFn)(const char *initString, void *hostJob, void **handlerTable,
                                   JobContext **contextOut);
typedef int32_t (*QelDeinitializeFn)(JobContext *context);

inline constexpr const char *QelInitializeName = "QelInitialize";
inline constexpr const char *QelDeinitializeName = "QelDeinitialize";

// ---------------------------------------------------------------------------------------------
// The handler table: slots, and the type of the handler in each.

enum : uint32_t {
  SLOT_TERMINATE_JOB = 0,
  SLOT_WRITE_BAND = 1,
  SLOT_CONVERT_PIXEL = 2,
  SLOT_CONVERT_BITMAP = 3,
  SLOT_START_DOC = 4,
  SLOT_END_DOC = 5,
  SLOT_START_JOB = 7,
  SLOT_END_JOB = 8,
  SLOT_SET_IMAGE_AREA = 9,
  SLOT_WRITE_BLANK_IMAGE = 10,
  SLOT_END_PAGE_IMAGE = 11,
  SLOT_QUERY_INFO = 12,
  SLOT_START_PAGE = 13,
  SLOT_INSERT_BLANK_PAGE = 14,
  SLOT_END_PAGE = 15,
  SLOT_HALFTONE_BAND = 16,
  SLOT_HALFTONE_TAGGED_BAND = 17,
  SLOT_NOTIFY_EVENT = 19,
  SLOT_START_JOB_EX = 26,
  HandlerSlotCount = 27,  // the host's table holds at least this many slots
};

// Job framing.
typedef void (*QelTerminateJobFn)(JobContext *c);
typedef int32_t (*QelStartDocFn)(JobContext *c, void *unused1, int32_t colorJob, int32_t unused2,
                                 int32_t unused3, uint32_t oemSize, const void *oemData);
typedef int32_t (*QelEndDocFn)(JobContext *c);
typedef int32_t (*QelStartJobFn)(JobContext *c);
typedef int32_t (*QelEndJobFn)(JobContext *c);
typedef int32_t (*QelStartJobExFn)(JobContext *c, const void *jobRecord);

// Page header and page image. dpi and paper are pairs (x, y); paper in thousandths of an inch.
typedef int32_t (*QelStartPageFn)(JobContext *c, const int32_t *dpi, const int32_t *paper,
                                  int16_t source, const char *mediaType, int32_t unused,
                                  int32_t copies);
typedef QelStartPageFn QelInsertBlankPageFn;
typedef int32_t (*QelSetImageAreaFn)(JobContext *c, int32_t fourPlanes, const int32_t *rect);
typedef int32_t (*QelWriteBlankImageFn)(JobContext *c);
typedef int32_t (*QelEndPageImageFn)(JobContext *c);
typedef int32_t (*QelEndPageFn)(JobContext *c);

// Raster and colour services.
//
// Threads: ConvertBitmap and HalftoneBand (and ConvertPixel) only read the job's settings,
// tone curves and screens, which change only in StartDoc. Between StartDoc and EndDoc a host
// may call them from several threads at once, for different bitmaps, and at the same time as
// the page calls (StartPage, SetImageArea, WriteBand, WriteBlankImage, EndPageImage, EndPage,
// InsertBlankPage, NotifyEvent, QueryInfo) on its one job thread; the host's screen apply must
// allow the same. No call of a job may overlap StartDoc, EndDoc, StartJob, EndJob, TerminateJob
// or QelDeinitialize, and every other handler stays on one thread at a time.
typedef int32_t (*QelWriteBandFn)(JobContext *c, HostBitmap *band);
typedef int32_t (*QelConvertPixelFn)(JobContext *c, uint32_t format, const uint8_t *flags,
                                     void *unused, const uint8_t *srcPixel, uint8_t *out);
typedef int32_t (*QelConvertBitmapFn)(JobContext *c, uint32_t flags, const HostBitmap *src,
                                      HostBitmap *dst);
// arg1 and arg2 go on unread to the host's screen services (the engine's: gray source, 1-bit
// destination).
typedef int32_t (*QelHalftoneBandFn)(JobContext *c, int32_t flags, void *arg1, void *arg2);
typedef int32_t (*QelHalftoneTaggedBandFn)(JobContext *c, void *unused, const uint8_t *tag,
                                           void *arg1, void *arg2);

// Information queries (query_records.h) and events.
typedef int32_t (*QelQueryInfoFn)(JobContext *c, uint32_t type, uint32_t requestSize,
                                  const void *request, uint32_t *answerSize, void *answer);
typedef int32_t (*QelNotifyEventFn)(JobContext *c, int32_t event);

// ---------------------------------------------------------------------------------------------
// Status codes, returned by every handler and by QelInitialize.

enum : int32_t {
  STATUS_OK = 0,
  STATUS_FAILED = 1,
  STATUS_NOT_SUPPORTED = -2,
  STATUS_NO_SCREEN = -3,
  STATUS_BAD_INPUT_SIZE = -4,
  STATUS_BUFFER_TOO_SMALL = -5,
  STATUS_JOB_ERROR = -6,
  STATUS_BAD_FORMAT = -10,
};

// A status code in words, or null for a value that is no status code.
constexpr const char *QelStatusText(int32_t status) {
  switch (status) {
    case STATUS_OK: return "ok";
    case STATUS_FAILED: return "failed";
    case STATUS_NOT_SUPPORTED: return "not supported";
    case STATUS_NO_SCREEN: return "no halftone screen";
    case STATUS_BAD_INPUT_SIZE: return "bad input size";
    case STATUS_BUFFER_TOO_SMALL: return "buffer too small";
    case STATUS_JOB_ERROR: return "job error";
    case STATUS_BAD_FORMAT: return "bad format";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Bitmap formats (HostBitmap::format), capability bits (query type 1), option bits (query type
// 4) and the object bits passed to the colour and halftone handlers.

enum : uint32_t {
  PXR_FORMAT_COLOR_BGR24 = 0x1,
  PXR_FORMAT_COLOR_RGB32 = 0x3,
  PXR_FORMAT_COLOR_CMYK32 = 0x40,
  PXR_FORMAT_GRAY8_HI = 0x1000,
  PXR_FORMAT_GRAY1 = 0x6000,
  PXR_FORMAT_GRAY_MASK = 0xff000,  // any bit in here marks the gray family

  QEL_CAPS_TRIM_BAND = 0x1,
  QEL_CAPS_REPEAT_SHEET = 0x2,
  QEL_CAPS_TRIM_AREA = 0x80,
  QEL_CAPS_TRIM_PAGE = 0x100,
  QEL_CAPS_MANUAL_DUPLEX = 0x200,

  QEL_OPTION_BRUSH_SCALE = 0x1,
  QEL_OPTION_PEN_SCALE = 0x4,
  QEL_OPTION_TAG2 = 0x100,
  QEL_OPTION_TAG4 = 0x200,
  QEL_OPTION_TAG24 = 0x800,
};

enum : uint32_t {
  QEL_OBJECT_TEXT = 0x1,
  QEL_OBJECT_GRAPHICS = 0x2,
  QEL_OBJECT_GRAPHICS_ALT = 0x4,
  QEL_OBJECT_PHOTO = 0x8,
  QEL_OBJECT_DARK = 0x10,  // use the darker tone curve set
};

// ---------------------------------------------------------------------------------------------
// Settings: the keys that the INI file and the OEM data of StartDoc may set, in the order the
// module applies them, with the kind of value each takes and its built-in default; and the
// symbolic names their values may use. Both lists come from their row files (setting_rows.h,
// setting_symbols.h), which the module expands too.

enum class QelSettingKind : uint32_t {
  Flags = 1,   // flags, enumerations, booleans: a number or a symbolic name
  Number = 2,  // a plain number
  Text = 3,    // text
};

struct QelSettingKey {
  const char *name;
  QelSettingKind kind;
  const char *defaultText;  // the built-in default, as the module's value parser reads it
};

inline constexpr QelSettingKey QelSettingKeys[] = {
#define QEL_SETTING(field, offset, key, kind, defaultText) {key, QelSettingKind::kind, defaultText},
#include "qelrender/setting_rows.h"
};
inline constexpr size_t QelSettingKeyCount = sizeof QelSettingKeys / sizeof QelSettingKeys[0];

struct QelSettingSymbol {
  const char *name;
  int32_t value;
};

inline constexpr QelSettingSymbol QelSettingSymbols[] = {
#define QEL_SYMBOL(name, value) {name, value},
#include "qelrender/setting_symbols.h"
};
inline constexpr size_t QelSettingSymbolCount = sizeof QelSettingSymbols / sizeof QelSettingSymbols[0];

// ---------------------------------------------------------------------------------------------
// The page header's tables. Each is searched from its first row; the first row that matches wins.

struct QelPaper {
  int32_t shortEdge;    // thousandths of an inch
  int32_t longEdge;
  const char *pjlName;  // the PAPER value, also the name hosts offer
};

// A paper matches a row when both edges differ from the row's by less than QelPaperTolerance,
// so a size close to two rows ("16K" and "16K_197x273") takes the earlier one. Any other paper
// is CUSTOM.
inline constexpr QelPaper PaperTable[] = {
    {8500, 11000, "LETTER"},
    {8268, 11693, "A4"},
    {5846, 8268, "A5"},
    {4134, 5827, "A6"},
    {7165, 10118, "JISB5"},
    {5039, 7165, "JIS B6"},  // the blank belongs to the name
    {5500, 8500, "INVOICE"},
    {7677, 10630, "16K"},
    {7757, 10748, "16K_197x273"},
    {7243, 10237, "16K_184x260"},
    {7248, 10500, "EXECUTIVE"},
};
inline constexpr int32_t QelPaperTolerance = 100;  // a difference of 100 misses

struct QelMediaType {
  const char *driverName;  // the mediaType text of StartPage; compared ignoring ASCII case
  const char *pjlName;     // the MEDIATYPE value
};

// A name no row lists is plain paper (the first row).
inline constexpr QelMediaType MediaTypeMap[] = {
    {"Plain", "PAPER"},
    {"Transparency", "TRANSPARENCY"},
    {"Thick", "CARDSTOCK"},
    {"Envelope", "ENVELOPE"},
    {"Thick1", "THICK1"},
    {"Thick2", "THICK2"},
    {"Thin", "THIN"},
    {"PlainAndRecycle", "PLAINRECYCLE"},
    {"Recycle", "RECYCLE"},
};

struct QelMediaSource {
  int16_t code;         // the source of StartPage
  const char *pjlName;  // the MEDIASOURCE value
};

// A code no row lists is AUTO. There is no row for 262.
inline constexpr QelMediaSource MediaSourceMap[] = {
    {257, "TRAY1"},
    {258, "TRAY2"},
    {259, "TRAY3"},
    {260, "TRAY4"},
    {261, "TRAY5"},
    {263, "AUTO"},
    {1, "AUTO"},
    {2, "AUTO"},
    {4, "MANUALFEED"},
    {1025, "AUTO"},
};
inline constexpr const char *QelDefaultMediaSource = "AUTO";

namespace qelrender_detail {
constexpr bool SameText(const char *a, const char *b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}
}  // namespace qelrender_detail

// The row of PaperTable for a paper of width x length (either way round), or null for CUSTOM.
constexpr const QelPaper *QelMatchPaper(int32_t width, int32_t length) {
  const int64_t longEdge = width > length ? width : length;
  const int64_t shortEdge = width > length ? length : width;
  for (const QelPaper &row : PaperTable) {
    const int64_t shortMiss = row.shortEdge > shortEdge ? row.shortEdge - shortEdge : shortEdge - row.shortEdge;
    const int64_t longMiss = row.longEdge > longEdge ? row.longEdge - longEdge : longEdge - row.longEdge;
    if (shortMiss < QelPaperTolerance && longMiss < QelPaperTolerance) return &row;
  }
  return nullptr;
}

// The first source code whose row names pjlName ("TRAY1", "AUTO", "MANUALFEED"), or -1.
constexpr int16_t QelMediaSourceCode(const char *pjlName) {
  for (const QelMediaSource &row : MediaSourceMap) {
    if (qelrender_detail::SameText(row.pjlName, pjlName)) return row.code;
  }
  return -1;
}
