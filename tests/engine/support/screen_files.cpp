/*
 * Reads and writes whole files for the tests, decodes screen files independently of the engine,
 * and builds the bands, format and source records that the screen functions take. Bands own their
 * pixel rows, while the source records only borrow the pointers they are given.
 */
#include "support/screen_files.h"

#include <bit>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace varneltest {

std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  // istreambuf_iterator reads raw characters, so bytes that look like whitespace are kept.
  return {std::istreambuf_iterator<char>(file), {}};
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string CommittedScreenPath(const std::string &name) {
  return std::string(QEL_SOURCE_DIR) + "/module/resources/" + name;
}

namespace {
// Little-endian read, highest byte first into the shift: 34 12 gives 0x1234. at() throws
// std::out_of_range past the end of the file.
uint32_t Le(const std::vector<uint8_t> &b, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | b.at(at + i);
  return value;
}
}  // namespace

// The entry count is at byte 4 and records of 12 bytes follow from byte 8, each with its data
// offset at +4; record 1's offset is thus read at byte 24. At that offset stand width and height,
// two bytes each, and the cells begin 8 bytes in.
std::vector<FileEntry> ReadEntries(const std::vector<uint8_t> &file) {
  std::vector<FileEntry> entries(Le(file, 4, 4));
  for (size_t j = 0; j < entries.size(); ++j) {
    const uint32_t offset = Le(file, 8 + 12 * j + 4, 4);
    entries[j].width = Le(file, offset, 2);
    entries[j].height = Le(file, offset + 2, 2);
    const auto *cells = file.data() + offset + 8;
    entries[j].cells.assign(cells, cells + entries[j].width * entries[j].height);
  }
  return entries;
}

namespace {
Band MakeBand(uint32_t format, uint8_t bitsPerPixel, int32_t width, int32_t height,
              uint32_t stride, uint8_t fill) {
  Band band;
  band.rows.assign(static_cast<size_t>(stride) * height, fill);
  // The bitmap is given the address of the rows' heap storage. Moving a Band keeps that address
  // valid, but a copy's bitmap would still refer to the original's rows.
  band.bitmap = HostBand(format, bitsPerPixel, 0, width, height, stride, band.rows.data());
  return band;
}
}  // namespace

Band Band::Gray(int32_t width, int32_t height, int32_t left, int32_t top) {
  // PXR_FORMAT_GRAY8_HI, rows padded to 32-bit words.
  Band band = MakeBand(0x1000, 8, width, height, static_cast<uint32_t>(width + 3) / 4 * 4, 0);
  band.bitmap.left = left;
  band.bitmap.top = top;
  return band;
}

Band Band::Bits(int32_t width, int32_t height) {
  // PXR_FORMAT_GRAY1, filled with junk for the halftoner to overwrite.
  return MakeBand(0x6000, 1, width, height, static_cast<uint32_t>(width + 31) / 32 * 4, 0xA5);
}

// Stops at dataWidth, so the junk in the padding bits of a row is not counted.
uint64_t Band::CountBlack() const {
  uint64_t count = 0;
  for (int32_t y = 0; y < bitmap.dataRows; ++y) {
    for (int32_t x = 0; x < bitmap.dataWidth; ++x) count += Black(x, y) ? 1 : 0;
  }
  return count;
}

const uint32_t EntryList[10] = {0, 1, 1, 1, 2, 1, 3, 1, 4, 1};

ScreenFormatBlock Gray1Format() {
  ScreenFormatBlock format{};
  format.words[0] = 0x6000;
  format.words[2] = 8;
  format.words[3] = 1;
  format.words[5] = 2;
  format.words[6] = 1;
  return format;
}

ScreenSource FileSource(const char *path) {
  // Value initialisation leaves the fields not set here at zero. The path is not copied, so it
  // must outlive the record.
  ScreenSource source{};
  source.kind = SCREEN_SOURCE_FILE;
  source.first = path;
  return source;
}

ScreenSource ResourceSource(const void *moduleHandle, const char *dir, const char *name) {
  ScreenSource source{};
  source.kind = SCREEN_SOURCE_RESOURCE;
  source.first = moduleHandle;
  source.resourceDir = dir;
  source.resourceType = "Halftones";
  source.resourceName = name;
  return source;
}

}  // namespace varneltest
