// Writes the seed inputs that are binary (OEM data, CUPS raster streams, handler sequences) into
// DIR/<target>/, for the fuzz targets to start from:
//
//   make_seeds DIR
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void WriteFile(const std::filesystem::path &path, const std::string &bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The driver's structure form: colour format, screening, the four option blocks, resolution,
// contrast and brightness at their offsets.
std::string OemStructure() {
  std::string data(906, '\0');
  const auto put16 = [&](size_t at, int16_t v) { std::memcpy(&data[at], &v, sizeof v); };
  const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&data[at], &v, sizeof v); };
  put32(232, 0x6000);
  put16(236, 2);
  for (size_t block : {238u, 302u, 366u, 430u}) put32(block, 1);
  put16(696, 1);
  std::memcpy(&data[698], "PHOTO", 5);
  put16(898, 1200);
  put16(900, 600);
  put16(902, 10);
  put16(904, -5);
  return data;
}

// One small page of raster: 8 x 6 pixels on a sheet of 10 x 8 dots at 600 dpi.
void WriteRaster(const std::filesystem::path &path, cups_cspace_t space, unsigned bytesPerPixel,
                 cups_mode_t mode, int pages) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  cups_raster_t *out = cupsRasterOpen(fd, mode);
  for (int page = 0; page < pages; ++page) {
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.cupsPageSize[0] = 10 * 72.0f / 600;
    h.cupsPageSize[1] = 8 * 72.0f / 600;
    h.cupsImagingBBox[0] = 1 * 72.0f / 600;
    h.cupsImagingBBox[3] = 7 * 72.0f / 600;
    h.cupsImagingBBox[2] = h.cupsPageSize[0];
    h.cupsColorSpace = space;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 8 * bytesPerPixel;
    h.cupsWidth = 8;
    h.cupsHeight = 6;
    h.cupsBytesPerLine = 8 * bytesPerPixel;
    h.NumCopies = 1;
    h.MediaPosition = static_cast<unsigned>(page);
    cupsRasterWriteHeader2(out, &h);
    for (unsigned row = 0; row < h.cupsHeight; ++row) {
      std::vector<uint8_t> pixels(h.cupsBytesPerLine);
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(row * 40 + i * 9);
      cupsRasterWritePixels(out, pixels.data(), h.cupsBytesPerLine);
    }
  }
  cupsRasterClose(out);
  close(fd);
}

// Inputs for the handler sequences: plain byte patterns that the data provider turns into
// calls of every kind.
std::string Pattern(unsigned seed, size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char &b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: make_seeds DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  static const char list[] =
      "modelName=qelrender Mono Laser\0dpi.x=1200\0tonersave=TRUE\0contrast=10\0"
      "ditheringphoto=PHOTO\0trim=2\0tagPlane=4";
  WriteFile(dir / "oem_fuzz" / "list.bin", std::string(list, sizeof list));
  WriteFile(dir / "oem_fuzz" / "structure.bin", OemStructure());
  WriteRaster(dir / "cups_raster_fuzz" / "rgb.ras", CUPS_CSPACE_RGB, 3, CUPS_RASTER_WRITE, 1);
  WriteRaster(dir / "cups_raster_fuzz" / "gray-two-pages.ras", CUPS_CSPACE_SW, 1,
              CUPS_RASTER_WRITE, 2);
  WriteRaster(dir / "cups_raster_fuzz" / "black-compressed.ras", CUPS_CSPACE_K, 1,
              CUPS_RASTER_WRITE_COMPRESSED, 1);
  for (unsigned seed = 1; seed <= 4; ++seed) {
    for (const char *target : {"handler_calls_fuzz", "engine_job_fuzz"}) {
      WriteFile(dir / target / ("pattern-" + std::to_string(seed) + ".bin"),
                Pattern(seed, 256u << seed));
    }
  }
  return 0;
}
