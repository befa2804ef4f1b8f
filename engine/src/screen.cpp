/*
 * Loads a halftone screen and applies it to 8-bit gray bitmaps, giving 1-bit rows. Loading gets a
 * threshold tile from the built-in one, a screen file or a module's embedded resource, and Take
 * unrolls its rows into rings that the row kernel reads. Load must succeed before Apply, which
 * finds the rings and tile size it left and changes neither. Loading reports failure by throwing
 * ScreenFileError, applying by a logged status code.
 */
#include "screen.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "log.h"
#include "module_resources.h"
#include "qelrender/qelrender.h"  // the screen services answer in the module's status codes
#include "screen_rows.h"

namespace varnel {
namespace {

constexpr uint32_t FormatGray1 = 0x6000;  // PXR_FORMAT_GRAY1

// The file is opened at its end so that tellg gives its size at once.
std::vector<uint8_t> ReadScreenFile(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) throw ScreenFileError(path.string() + ": cannot open");
  const std::streamoff size = file.tellg();
  // The size is checked before the buffer is allocated, so an oversized file costs no memory. The
  // negative test comes first because tellg gives -1 on failure, which the unsigned cast would
  // turn into a huge number.
  if (size < 0 || static_cast<uint64_t>(size) > MaxScreenFileBytes) {
    throw ScreenFileError(path.string() + ": larger than any screen file");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.seekg(0);
  file.read(reinterpret_cast<char *>(bytes.data()), size);
  // A file that became shorter after its size was taken ends here, not as a buffer with a
  // zero-filled tail.
  if (file.gcount() != size) throw ScreenFileError(path.string() + ": read failed");
  return bytes;
}

// A parse error is thrown again with the origin in front, so the message names the file or
// resource at fault.
ThresholdTile TileFromBytes(std::span<const uint8_t> bytes, const uint32_t *entryList,
                            const std::string &origin) {
  try {
    return GrayPlaneTile(ParseScreenFile(bytes), entryList);
  } catch (const ScreenFileError &error) {
    throw ScreenFileError(origin + ": " + error.what());
  }
}

// A resource name is a plain file name: it is looked up inside the resource directory and
// must not reach outside it.
bool IsPlainName(std::string_view name) {
  // The backslash and colon are refused on every platform, not only where they separate paths.
  // Dots inside a longer name are fine, as in "a..b".
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  // The cast to unsigned char is required: toupper is undefined for negative values other than
  // EOF, and a plain char above 0x7f may be negative.
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Kind 4: a file of that name in the resource directory when one is set and the file reads as
// a screen file, else the module's embedded resource, stored under the upper-case name in
// double quotes.
ThresholdTile LoadResource(const ScreenSource &source, const uint32_t *entryList) {
  if (source.resourceName == nullptr || source.resourceType == nullptr) {
    throw ScreenFileError("resource source without a type or name");
  }
  const std::string_view name = source.resourceName;
  if (!IsPlainName(name)) throw ScreenFileError("resource name is not a plain file name");
  if (source.resourceDir != nullptr && source.resourceDir[0] != '\0') {
    const std::filesystem::path path = std::filesystem::path(source.resourceDir) / name;
    std::error_code error;
    // The error_code form does not throw when the path cannot be examined; it returns false, and
    // the embedded resource is used.
    if (std::filesystem::is_regular_file(path, error)) {
      try {
        return TileFromBytes(ReadScreenFile(path), entryList, path.string());
      } catch (const ScreenFileError &fault) {
        // Only a ScreenFileError leads to the embedded screen; other exceptions, such as
        // std::bad_alloc, leave the function.
        Log(QEL_LOG_WARNING, "HostScreenLoad", "%s; using the embedded screen", fault.what());
      }
    }
  }
  // The directory lookup above used the name as given, but here off.hft becomes "OFF.HFT", with
  // the quotes as part of the stored name.
  std::string storedName(1, '"');
  storedName.append(Upper(name)).push_back('"');
  // For this kind source.first is the module's handle, while for a file source it is the path.
  const auto bytes = FindModuleResource(source.first, Upper(source.resourceType), storedName);
  if (!bytes) throw ScreenFileError("no embedded resource " + storedName);
  return TileFromBytes(*bytes, entryList, storedName);
}

}  // namespace

// Ring byte i repeats cell i % width: a tile 3 wide gives cells 0 1 2 0 1 2 and so on up to the
// stride. The width must not be 0, as it is the divisor.
void Screen::Take(ThresholdTile tile) {
  // The rings replace the tile's cells: at most 30 bytes a row more than the tile.
  const uint32_t period = ThresholdRingPeriod(tile.width);
  const uint32_t stride = period + ThresholdRingSlack;
  std::vector<uint8_t> rings(static_cast<size_t>(stride) * tile.height);
  for (uint32_t y = 0; y < tile.height; ++y) {
    const uint8_t *cells = tile.cells.data() + static_cast<size_t>(y) * tile.width;
    uint8_t *ring = rings.data() + static_cast<size_t>(y) * stride;
    for (uint32_t i = 0; i < stride; ++i) ring[i] = cells[i % tile.width];
  }
  // Members change only after the rings are complete, so a failed allocation above leaves them
  // untouched.
  rings_ = std::move(rings);
  ringPeriod_ = period;
  ringStride_ = stride;
  // The tile is kept without its cells: from here on tile_ gives Apply the width and height for
  // wrapping and marks the screen as loaded, while thresholds come from rings_.
  tile.cells = {};
  tile_ = std::move(tile);
}

void Screen::Load(const ScreenSource &source, const ScreenFormatBlock *format,
                  const uint32_t *entryList) {
  // Reset first, so that a load that throws leaves no screen, and Apply then answers
  // STATUS_NO_SCREEN instead of using the previous one.
  tile_.reset();
  // The halftoned output is always 1-bit gray; a caller that asks for another format cannot be
  // served.
  if (format != nullptr && format->words[0] != FormatGray1) {
    throw ScreenFileError("output format " + std::to_string(format->words[0]) +
                          " is not 1-bit gray");
  }
  switch (source.kind) {
    case SCREEN_SOURCE_NONE:
      Take(BuiltInTile());
      return;
    case SCREEN_SOURCE_FILE:
      if (source.first == nullptr) throw ScreenFileError("file source without a file name");
      {
        const std::filesystem::path path(static_cast<const char *>(source.first));
        Take(TileFromBytes(ReadScreenFile(path), entryList, path.string()));
      }
      return;
    case SCREEN_SOURCE_RESOURCE:
      Take(LoadResource(source, entryList));
      return;
    default:
      throw ScreenFileError("unknown source kind " + std::to_string(source.kind));
  }
}

int32_t Screen::Apply(const HostBitmap *gray, HostBitmap *out) const {
  constexpr const char *Tag = "HostScreenApply";
  if (!tile_) {
    Log(QEL_LOG_ERROR, Tag, "screen not loaded");
    return STATUS_NO_SCREEN;
  }
  if (gray == nullptr || out == nullptr) {
    Log(QEL_LOG_ERROR, Tag, "null bitmap");
    return STATUS_BAD_INPUT_SIZE;
  }
  // A depth of 0 is accepted and read as 8 bits.
  if ((gray->bitsPerPixel != 0 && gray->bitsPerPixel != 8) || out->format != FormatGray1) {
    Log(QEL_LOG_ERROR, Tag, "formats %u bits to 0x%x refused", gray->bitsPerPixel, out->format);
    return STATUS_BAD_FORMAT;
  }
  const int32_t width = gray->dataWidth;
  const int32_t rows = gray->dataRows;
  if (width < 0 || rows < 0 || out->dataWidth != width || out->dataRows != rows) {
    Log(QEL_LOG_ERROR, Tag, "sizes %dx%d to %dx%d refused", width, rows, out->dataWidth,
        out->dataRows);
    return STATUS_BAD_INPUT_SIZE;
  }
  // This comes before the buffer checks, so an empty bitmap succeeds even without data or a
  // stride.
  if (width == 0 || rows == 0) return STATUS_OK;
  // Rounded up to whole bytes: 1201 pixels take 1208 / 8 = 151 bytes.
  const size_t outRowBytes = (static_cast<size_t>(width) + 7) / 8;
  // Gray without rows is valid input: its stride is not checked, and the output rows are filled
  // with zero bits.
  const bool grayHasRows = gray->hasData != 0 && gray->data != nullptr;
  if (out->hasData == 0 || out->data == nullptr || out->stride < outRowBytes ||
      (grayHasRows && gray->stride < static_cast<uint32_t>(width))) {
    Log(QEL_LOG_ERROR, Tag, "bitmap without rows or with a stride below its row refused");
    return STATUS_BAD_INPUT_SIZE;
  }

  const ThresholdTile &tile = *tile_;
  // The tile cell under page pixel (left + x, top + y), wrapped into the tile also for
  // negative positions.
  auto wrap = [](int64_t value, uint32_t period) {
    // The remainder takes the sign of the value: -3 in a period of 128 gives -3, and adding the
    // period makes it 125.
    const int64_t m = value % static_cast<int64_t>(period);
    return static_cast<uint32_t>(m < 0 ? m + period : m);
  };
  const uint32_t firstColumn = wrap(gray->left, tile.width);
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t *dst = out->data + static_cast<size_t>(y) * out->stride;
    if (!grayHasRows) {
      // Only the row's own bytes are cleared; padding up to the stride stays as it was.
      std::fill(dst, dst + outRowBytes, uint8_t{0});
      continue;
    }
    // The sum is made in 64 bits, as top + y could overflow an int32_t. With top -1 and a tile 64
    // high, row 0 uses ring 63 and row 1 ring 0, so bitmaps at different positions on a page share
    // one pattern.
    const uint8_t *ring = rings_.data() + static_cast<size_t>(wrap(int64_t{gray->top} + y,
                                                                    tile.height)) *
                                              ringStride_;
    HalftoneRow<BestRowKernel>(gray->data + static_cast<size_t>(y) * gray->stride,
                                static_cast<uint32_t>(width), ring, ringPeriod_, firstColumn, dst);
  }
  return STATUS_OK;
}

}  // namespace varnel
