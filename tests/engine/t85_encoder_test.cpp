// The engine's T.85 encoder writes the very bytes of jbigkit's jbg85 with the options the
// printers are used to, for every image: every width around the encoder's 32- and 64-bit
// windows, stripe edges, fills that take each path of the coder, halftones of our screens, rows
// in odd bands, short and long strides, missing rows, tiny output buffers, and the pages of our
// own documents as qelprint prints them. Every output also decodes with jbigkit's T.85 decoder
// and its full decoder to the image.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <varnel/varnel.h>

#include "support/halftoned_pages.h"
#include "support/jbig_check.h"
#include "support/module_job.h"
#include "support/screen_files.h"
#include "support/t85_reference.h"

namespace varneltest {
namespace {

enum class Fill { White, Black, Half, Sparse, Dense, Typical, Edges, Photo, Text, Off };

const char *FillName(Fill fill) {
  static const char *const names[] = {
      "white",          "black",        "random 1/2", "random 1/32", "random 31/32",
      "repeated lines", "window edges", "PHOTO ramp", "TEXT ramp",   "OFF ramp"};
  return names[static_cast<int>(fill)];
}

// The image as the encoder reads it: bits past the last pixel of a row are cleared.
Bitmap Masked(Bitmap image) {
  if (image.width % 8 != 0) {
    const auto mask = static_cast<uint8_t>(0xff << (8 - image.width % 8));
    for (uint32_t r = 0; r < image.height; ++r) image.bits[(r + 1) * image.RowBytes() - 1] &= mask;
  }
  return image;
}

Bitmap FromPage(const PageImage &page) { return Bitmap{page.width, page.height, page.bits}; }

// Random bits, each black with probability blackIn32 / 32.
void Scatter(Bitmap &image, uint32_t blackIn32, std::mt19937 &random) {
  for (uint8_t &byte : image.bits) {
    uint32_t value = 0;
    for (int bit = 0; bit < 8; ++bit) value = value << 1 | ((random() & 31) < blackIn32 ? 1 : 0);
    byte = static_cast<uint8_t>(value);
  }
}

Bitmap MakeImage(uint32_t width, uint32_t height, Fill fill, uint32_t seed) {
  Bitmap image{width, height, {}};
  image.bits.assign(image.RowBytes() * height, fill == Fill::Black ? 0xff : 0x00);
  std::mt19937 random(seed);
  switch (fill) {
    case Fill::White:
    case Fill::Black:
      break;
    case Fill::Half:
      for (uint8_t &byte : image.bits) byte = static_cast<uint8_t>(random());
      break;
    case Fill::Sparse:
      Scatter(image, 1, random);
      break;
    case Fill::Dense:
      Scatter(image, 31, random);
      break;
    case Fill::Typical:
      // Groups of 1 to 5 equal lines, some of them white: typical prediction on and off, and
      // runs of typical lines across stripe edges.
      for (uint32_t y = 0; y < height;) {
        const auto repeat = static_cast<uint32_t>(1 + random() % 5);
        const bool white = random() % 4 == 0;
        for (size_t x = 0; x < image.RowBytes(); ++x) {
          image.bits[y * image.RowBytes() + x] =
              white ? 0 : static_cast<uint8_t>(random() & random());
        }
        for (uint32_t r = 1; r < repeat && y + r < height; ++r) {
          std::copy_n(image.bits.begin() + y * image.RowBytes(), image.RowBytes(),
                      image.bits.begin() + (y + r) * image.RowBytes());
        }
        y += repeat;
      }
      break;
    case Fill::Edges:
      // Single black pixels on and beside every 32-pixel edge, on white: the template reaches
      // across the windows' edges, and white runs end and start there.
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          const uint32_t off = (x + 2) % 32;
          if (off < 5 && (x + y + static_cast<uint32_t>(random() % 3)) % 3 == 0) {
            image.bits[y * image.RowBytes() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          }
        }
      }
      break;
    case Fill::Photo:
      return FromPage(MakeHalftonedRamp(width, height, CommittedScreenPath("PHOTO.600x600.hft")));
    case Fill::Text:
      return FromPage(MakeHalftonedRamp(width, height, CommittedScreenPath("TEXT.600x600.hft")));
    case Fill::Off:
      return FromPage(MakeHalftonedRamp(width, height, CommittedScreenPath("OFF.1200x600.hft")));
  }
  return Masked(image);
}

// Encodes with both encoders, compares the bytes (reporting the first difference), and decodes
// the engine's with both decoders of jbigkit. The engine encodes twice: with the plans of its
// lines made the way this processor allows (with AVX-512 VBMI where it has it), and the plain
// way.
void ExpectSameAsJbg85(const Bitmap &image, const T85Input &input, uint32_t bandRows,
                       uint32_t bufferSize = 65536) {
  const std::vector<uint8_t> expected = EncodeWithJbg85(input);
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain lines" : "lines as this processor allows");
    varnel::UsePlainEncoderLines(plain);
    const std::vector<uint8_t> ours = EncodeWithEngine(input, bandRows, bufferSize);
    varnel::UsePlainEncoderLines(false);
    if (ours != expected) {
      size_t at = 0;
      while (at < ours.size() && at < expected.size() && ours[at] == expected[at]) ++at;
      ADD_FAILURE() << "first difference at byte " << at << " of " << expected.size()
                    << " (ours " << ours.size() << " bytes)";
      return;
    }
    if (!plain) {
      EXPECT_EQ(DecodeWithJbg85(ours), image);
      EXPECT_EQ(DecodeWithLibjbig(ours), image);
    }
  }
}

void ExpectSameAsJbg85(const Bitmap &image, uint32_t bandRows = 128) {
  ExpectSameAsJbg85(image,
                    {image.width, image.height, image.bits.data(), image.RowBytes(), image.height},
                    bandRows);
}

TEST(T85Encoder, EveryNarrowWidthAndStripeEdge) {
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 80; ++w) widths.push_back(w);
  for (uint32_t w : {95u, 96u, 97u, 127u, 128u, 129u, 191u, 192u, 193u}) widths.push_back(w);
  for (uint32_t width : widths) {
    for (uint32_t height : {1u, 2u, 127u, 128u, 129u}) {
      for (Fill fill : {Fill::White, Fill::Black, Fill::Half, Fill::Sparse, Fill::Dense,
                        Fill::Typical, Fill::Edges, Fill::Photo}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " + FillName(fill));
        ExpectSameAsJbg85(MakeImage(width, height, fill, width * 977 + height));
        if (HasFailure()) return;
      }
    }
  }
}

TEST(T85Encoder, PageWidths) {
  for (uint32_t width : {5100u, 9921u, 9922u, 10200u}) {
    for (uint32_t height : {1u, 129u}) {
      for (Fill fill : {Fill::White, Fill::Black, Fill::Half, Fill::Sparse, Fill::Typical,
                        Fill::Edges, Fill::Photo, Fill::Text, Fill::Off}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " + FillName(fill));
        ExpectSameAsJbg85(MakeImage(width, height, fill, width + height));
        if (HasFailure()) return;
      }
    }
  }
}

// The widest image the engine takes, 2^20 dots: a white run longer than 16 bits (row 1,
// under the black dots of row 0), and a line of random dots, busy all along.
TEST(T85Encoder, WidestImage) {
  Bitmap image{1u << 20, 4, {}};
  const size_t rowBytes = image.RowBytes();
  image.bits.assign(rowBytes * image.height, 0);
  const auto Black = [&](uint32_t x, uint32_t y) {
    image.bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  };
  Black(70000, 0);
  Black(image.width - 1, 0);
  Black(100, 2);
  std::mt19937 random(7);
  for (size_t i = 3 * rowBytes; i < 4 * rowBytes; ++i) image.bits[i] = static_cast<uint8_t>(random());
  ExpectSameAsJbg85(image);
}

// Whole halftoned Letter pages of each class, at 600 and 1200 x 600 dpi.
TEST(T85Encoder, WholePages) {
  const struct {
    PageClass pageClass;
    int32_t dpiX;
    const char *screen;
  } Pages[] = {
      {PageClass::Mixed, 600, "PHOTO.600x600.hft"},
      {PageClass::Text, 1200, "TEXT.1200x600.hft"},
      {PageClass::Photo, 1200, "PHOTO.1200x600.hft"},
      {PageClass::NearBlank, 600, "OFF.600x600.hft"},
  };
  for (const auto &page : Pages) {
    SCOPED_TRACE(std::string(PageClassName(page.pageClass)) + " at " + std::to_string(page.dpiX));
    ExpectSameAsJbg85(
        FromPage(MakeHalftonedPage(page.pageClass, page.dpiX, CommittedScreenPath(page.screen))));
  }
}

// How the rows arrive changes nothing: bands of any size, strides longer than a row (with junk
// after it) or shorter (the rest white), null rows (white), fewer rows than announced (white),
// and output buffers down to one byte.
TEST(T85Encoder, BandsStridesMissingRowsAndSmallBuffers) {
  const struct {
    const char *name;
    uint32_t width, height;
    uint32_t bandRows;
    int32_t strideChange;  // bytes added to (or taken from) a row
    uint32_t rowsGiven;
    bool nullRows;
    uint32_t bufferSize;
  } Cases[] = {
      {"bands of 1", 203, 300, 1, 0, 300, false, 65536},
      {"bands of 7", 203, 300, 7, 0, 300, false, 65536},
      {"bands of 129", 203, 300, 129, 0, 300, false, 65536},
      {"one band", 203, 300, 300, 0, 300, false, 65536},
      {"long stride", 203, 300, 13, 9, 300, false, 65536},
      {"short stride", 203, 300, 13, -11, 300, false, 65536},
      {"stride of 1", 64, 40, 5, -7, 40, false, 65536},
      {"null rows", 203, 300, 50, 0, 300, true, 65536},
      {"no rows", 203, 300, 50, 0, 0, false, 65536},
      {"half the rows", 5100, 300, 64, 0, 150, false, 65536},
      {"rows to a stripe edge", 300, 400, 64, 0, 256, false, 65536},
      {"buffers of 1 byte", 203, 300, 16, 0, 300, false, 1},
      {"buffers of 3 bytes", 203, 300, 16, 0, 300, false, 3},
  };
  for (const auto &c : Cases) {
    SCOPED_TRACE(c.name);
    Bitmap image = MakeImage(c.width, c.height, Fill::Typical, c.width);
    const size_t rowBytes = image.RowBytes();
    const size_t stride = static_cast<size_t>(static_cast<int64_t>(rowBytes) + c.strideChange);
    std::vector<uint8_t> rows(stride * c.height, 0x5a);  // junk past each row
    for (uint32_t y = 0; y < c.height; ++y) {
      std::copy_n(image.bits.begin() + y * rowBytes, std::min(rowBytes, stride),
                  rows.begin() + y * stride);
    }
    // What the encoder is to make of it: rows cut to the stride, white rows where none came.
    for (uint32_t y = 0; y < c.height; ++y) {
      uint8_t *row = image.bits.data() + y * rowBytes;
      if (c.nullRows || y >= c.rowsGiven) std::fill_n(row, rowBytes, 0);
      if (stride < rowBytes) std::fill(row + stride, row + rowBytes, 0);
    }
    const T85Input input{c.width, c.height, c.nullRows ? nullptr : rows.data(), stride,
                         c.rowsGiven};
    ExpectSameAsJbg85(image, input, c.bandRows, c.bufferSize);
  }
}

#ifdef QELPRINT_PROGRAM
// qelprint print -q -O FILE ARGUMENTS..., in a folder of this process that is also its HOME, so
// that no configuration file of the person running the tests applies. The job stream, or
// nothing when qelprint fails.
std::string PrintWithQelprint(const std::vector<std::string> &arguments) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("t85_pages." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "job.prn").string();
  std::vector<std::string> argv = {QELPRINT_PROGRAM, "print", "-q", "-O", out};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char *> pointers;
  for (std::string &argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("HOME", dir.c_str(), 1);
    setenv("QELPRINT_CONFIG", "", 1);
    // Under the sanitizer build the leak checker must know fontconfig's lifelong allocations.
    setenv("LSAN_OPTIONS", "suppressions=" QEL_LSAN_SUPPRESSIONS, 1);
    execv(QELPRINT_PROGRAM, pointers.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::ifstream file(out, std::ios::binary);
  std::string stream((std::istreambuf_iterator<char>(file)), {});
  std::filesystem::remove_all(dir);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return stream;
}
#endif

// The pages of the sample document and of the test page, as qelprint prints them at both
// resolutions with toner save on and off: each page image is the stream jbg85 makes of its
// pixels.
TEST(T85Encoder, PagesOfOurDocuments) {
#ifndef QELPRINT_PROGRAM
  GTEST_SKIP() << "qelprint is not part of this build";
#else
  // Each document at each resolution, and toner save on and off for each.
  const struct {
    const char *document;
    const char *dpi;
    const char *tonerSave;
  } Jobs[] = {
      {QEL_SAMPLE_PDF, "dpi.x=600", "tonersave=FALSE"},
      {QEL_SAMPLE_PDF, "dpi.x=1200", "tonersave=TRUE"},
      {"", "dpi.x=600", "tonersave=TRUE"},
      {"", "dpi.x=1200", "tonersave=FALSE"},
  };
  for (const auto &job : Jobs) {
    SCOPED_TRACE(std::string(*job.document != 0 ? "sample.pdf" : "test page") + " " + job.dpi +
                 " " + job.tonerSave);
    std::vector<std::string> arguments = {"-o", job.dpi, "-o", job.tonerSave};
    if (*job.document != 0) arguments.push_back(job.document);
    const std::vector<std::vector<uint8_t>> pages = PageImages(PrintWithQelprint(arguments));
    ASSERT_FALSE(pages.empty());
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const Bitmap image = DecodeWithJbg85(pages[p]);
      EXPECT_EQ(DecodeWithLibjbig(pages[p]), image);
      const T85Input input{image.width, image.height, image.bits.data(), image.RowBytes(),
                           image.height};
      EXPECT_TRUE(EncodeWithJbg85(input) == pages[p]);
    }
  }
#endif
}

}  // namespace
}  // namespace varneltest
