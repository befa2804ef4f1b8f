// draw_icon OUTPUT.cpp FOLDER: draws the printer application's icon (a laser printer with a
// printed sheet, on a transparent ground) at the three sizes the web pages and IPP clients ask
// for, writes each as FOLDER/icon-SIZE.png and all of them as byte arrays into OUTPUT.cpp
// (printer_icons.h). The drawing is a handful of rounded rectangles in a unit square, each
// pixel sampled 4 x 4 times for smooth edges.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Colour {
  uint8_t r, g, b;
};

// x0, y0, x1, y1 in the unit square (y down), the corners' radius, the colour.
struct Shape {
  double x0, y0, x1, y1, radius;
  Colour colour;
};

constexpr Colour Body{0x2b, 0x3a, 0x4a};
constexpr Colour Lid{0x3f, 0x55, 0x6b};
constexpr Colour Slot{0x10, 0x16, 0x1d};
constexpr Colour Paper{0xfa, 0xfa, 0xf7};
constexpr Colour Edge{0xb8, 0xbd, 0xc2};
constexpr Colour Ink{0x55, 0x5d, 0x66};
constexpr Colour Lamp{0x3c, 0xc8, 0x5a};

// Back to front: the sheet going in, the printer, the sheet coming out with its lines.
constexpr Shape Shapes[] = {
    {0.24, 0.06, 0.76, 0.40, 0.02, Edge},  {0.25, 0.07, 0.75, 0.40, 0.015, Paper},
    {0.06, 0.30, 0.94, 0.78, 0.08, Body},  {0.06, 0.30, 0.94, 0.44, 0.08, Lid},
    {0.06, 0.38, 0.94, 0.44, 0.0, Lid},    {0.18, 0.56, 0.82, 0.60, 0.02, Slot},
    {0.80, 0.36, 0.87, 0.40, 0.02, Lamp},  {0.20, 0.58, 0.80, 0.95, 0.02, Edge},
    {0.21, 0.58, 0.79, 0.94, 0.015, Paper}, {0.28, 0.68, 0.72, 0.71, 0.01, Ink},
    {0.28, 0.75, 0.66, 0.78, 0.01, Ink},   {0.28, 0.82, 0.70, 0.85, 0.01, Ink},
};

bool Inside(const Shape &s, double x, double y) {
  if (x < s.x0 || x > s.x1 || y < s.y0 || y > s.y1) return false;
  const double cx = std::clamp(x, s.x0 + s.radius, s.x1 - s.radius);
  const double cy = std::clamp(y, s.y0 + s.radius, s.y1 - s.radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= s.radius * s.radius;
}

// RGBA rows, premultiplied while summed and divided back at the end.
std::vector<uint8_t> Draw(int size) {
  constexpr int Samples = 4;
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < Samples; ++sy) {
        for (int sx = 0; sx < Samples; ++sx) {
          const double x = (px + (sx + 0.5) / Samples) / size;
          const double y = (py + (sy + 0.5) / Samples) / size;
          const Shape *top = nullptr;
          for (const Shape &shape : Shapes) {
            if (Inside(shape, x, y)) top = &shape;
          }
          if (top == nullptr) continue;
          r += top->colour.r, g += top->colour.g, b += top->colour.b, a += 1;
        }
      }
      uint8_t *out = &pixels[(static_cast<size_t>(py) * size + px) * 4];
      if (a > 0) {
        out[0] = static_cast<uint8_t>(std::lround(r / a));
        out[1] = static_cast<uint8_t>(std::lround(g / a));
        out[2] = static_cast<uint8_t>(std::lround(b / a));
      }
      out[3] = static_cast<uint8_t>(std::lround(255 * a / (Samples * Samples)));
    }
  }
  return pixels;
}

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void Flush(png_structp) {}

bool Encode(int size, const std::vector<uint8_t> &pixels, std::vector<uint8_t> &out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) {
    png_write_row(png, &pixels[static_cast<size_t>(y) * size * 4]);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_icon OUTPUT.cpp FOLDER\n");
    return 2;
  }
  // PAPPL's small, medium and large icon: 48, 128 and 512 pixels square.
  constexpr std::array<int, 3> Sizes = {48, 128, 512};
  std::string source =
      "// Made by draw_icon.cpp at build time.\n#include \"printer_icons.h\"\n\n"
      "namespace qelprinter {\nnamespace {\n";
  for (const int size : Sizes) {
    std::vector<uint8_t> png;
    if (!Encode(size, Draw(size), png)) {
      std::fprintf(stderr, "draw_icon: cannot encode the %d-pixel icon\n", size);
      return 1;
    }
    const std::string file = std::string(argv[2]) + "/icon-" + std::to_string(size) + ".png";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
    source += "constexpr unsigned char Icon" + std::to_string(size) + "[] = {";
    for (size_t i = 0; i < png.size(); ++i) {
      source += (i % 20 == 0 ? "\n    " : " ") + std::to_string(png[i]) + ",";
    }
    source += "\n};\n";
  }
  source += "}  // namespace\n\nconst IconPng Icons[3] = {";
  for (const int size : Sizes) {
    const std::string name = "Icon" + std::to_string(size);
    source += "{" + name + ", sizeof " + name + "}, ";
  }
  source += "};\n\n}  // namespace qelprinter\n";
  std::ofstream out(argv[1]);
  out << source;
  out.close();
  if (!out) {
    std::fprintf(stderr, "draw_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
