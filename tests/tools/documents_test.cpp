// The document decoders and the host's pure pieces: PNM in all six forms and its faults, the
// OEM list bytes, the manual-duplex page order.
#include <gtest/gtest.h>

#include "documents.h"
#include "host_error.h"
#include "job_printer.h"
#include "oem_settings.h"

namespace {

using qelhost::HostError;
using qelhost::RasterImage;

std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

// One input file as a string and what decoding it must give. The image count is 1 unless a row
// sets it, as the P6 then P5 row does with 2.
struct PnmCase {
  const char *name;
  std::string file;
  uint32_t width, height, channels;
  std::vector<uint8_t> samples;  // of the first image
  size_t images = 1;
};

// Samples come out as 8 bits with 0 for black, so a bitmap's 1 becomes 0, and other maxima are
// scaled: 15 of 15 gives 255. A P4 row of 9 pixels takes two bytes, so ff 80 gives nine black
// samples and the last seven bits are padding. Strings with zero bytes carry an explicit length,
// as a plain literal would end at the first zero.
TEST(PnmDecoder, ReadsEveryForm) {
  const std::vector<PnmCase> cases = {
      {"P1 with comments", "P1\n# c\n3 2\n1 0 1\n0 1 0\n", 3, 2, 1, {0, 255, 0, 255, 0, 255}},
      {"P1 without blanks", "P1 3 1 101", 3, 1, 1, {0, 255, 0}},
      {"P2 of maximum 15", "P2 2 1 15 0 15", 2, 1, 1, {0, 255}},
      {"P3", "P3 1 1 255 10 20 30", 1, 1, 3, {10, 20, 30}},
      {"P4 rows padded to bytes", std::string("P4 9 2\n\xff\x80\0\0", 11), 9, 2, 1,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {"P5 16-bit", std::string("P5 2 1 65535\n\xff\xff\0\0", 17), 2, 1, 1, {255, 0}},
      {"P6 then P5 in one file", std::string("P6 1 1 255\n") + "abc" + "P5 1 1 255\n" + "z", 1, 1,
       3, {'a', 'b', 'c'}, 2},
  };
  for (const PnmCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RasterImage> images = qelhost::DecodePnm(Bytes(c.file), "t.pnm");
    ASSERT_EQ(images.size(), c.images);
    EXPECT_EQ(images[0].width, c.width);
    EXPECT_EQ(images[0].height, c.height);
    EXPECT_EQ(images[0].channels, c.channels);
    EXPECT_EQ(images[0].samples, c.samples);
  }
}

// Offsets count from 0 at the start of the file. The header of the "P5 2 2 255" row takes 11 bytes
// with its newline, so the missing samples, two of four, are reported at byte 11.
TEST(PnmDecoder, FaultsNameTheFileAndTheByte) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"P7 1 1 255\n", "at byte 0: not a PNM image"},
      {"P5 0 1 255\n", "no pixels"},
      {"P5 2 2 255\nab", "at byte 11: the image data is truncated"},
      {"P5 1 1 70000\na", "maximum value out of range"},
      {"P2 1 1 9 10", "exceeds the maximum"},
      {"P1 2 1 1 2", "neither 0 nor 1"},
      {"P6 1 1 255", "at byte 10: no whitespace after the header"},
      {"P5 99999999 99999999 255\n", "out of range"},
      {"P3 1 1", "ends before its maximum value"},
  };
  for (const auto &[file, message] : cases) {
    SCOPED_TRACE(file);
    try {
      qelhost::DecodePnm(Bytes(file), "bad.pnm");
      ADD_FAILURE() << "accepted";
    } catch (const HostError &error) {
      EXPECT_EQ(error.kind(), qelhost::FailureKind::Input);
      EXPECT_NE(std::string(error.what()).find("bad.pnm: corrupt PNM image"), std::string::npos);
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

TEST(PngDecoder, CorruptFileIsAnInputError) {
  std::string png = "\x89PNG\r\n\x1a\n";
  // The chunk announces 0x0d, 13 bytes, but only the 7 of "garbage" follow: the signature marks
  // the file as PNG and decoding then fails.
  png += std::string("\0\0\0\x0dIHDR", 8) + "garbage";
  try {
    qelhost::DecodeImages(Bytes(png), "bad.png");
    ADD_FAILURE() << "accepted";
  } catch (const HostError &error) {
    EXPECT_NE(std::string(error.what()).find("bad.png: corrupt image"), std::string::npos)
        << error.what();
  }
}

TEST(OemList, ModelNameFirstThenEverySettingZeroTerminated) {
  const std::vector<qelhost::Setting> settings = {{"tonersave", "TRUE"}, {"media", ""}};
  const std::vector<uint8_t> data = qelhost::BuildOemList("m1", settings);
  // 13 + 15 + 7 = 35 bytes. The explicit length keeps the zeros inside the string, and the empty
  // media value still has its key, its '=' and its terminator.
  const std::string expected("modelName=m1\0tonersave=TRUE\0media=\0", 35);
  EXPECT_EQ(std::string(data.begin(), data.end()), expected);
  // The first '=' ends the key; later ones belong to the value.
  EXPECT_EQ(qelhost::ParseSetting("a=b=c").value, "b=c");
  EXPECT_THROW(qelhost::ParseSetting("=x"), HostError);
}

TEST(OemList, CloseMatchesOfUnknownKeys) {
  EXPECT_EQ(qelhost::CloseSettingKeys("TonerSave").front(), "tonersave");
  EXPECT_EQ(qelhost::CloseSettingKeys("dpi").front(), "dpi.x");
  EXPECT_TRUE(qelhost::CloseSettingKeys("zzzzzzzz").empty());
  // Known keys match by exact case, whereas the close-match search above finds tonersave from
  // TonerSave.
  EXPECT_TRUE(qelhost::IsKnownSettingKey("WMtransparenttext"));
  EXPECT_FALSE(qelhost::IsKnownSettingKey("wmtransparenttext"));
}

// Pages count from 0 and -1 is a blank back. Three pages take two sheets: fronts 0 and 2, the
// flip, then the blank back of page 2 and page 1 behind page 0. A single page has no back to
// print, so it gets no flip.
TEST(ManualDuplexOrder, FrontsFlipBacksFromTheLastSheet) {
  const int flip = qelhost::kFlip;
  const std::vector<std::pair<int, std::vector<int>>> cases = {
      {0, {}},
      {1, {0}},
      {2, {0, flip, 1}},
      {3, {0, 2, flip, -1, 1}},
      {4, {0, 2, flip, 3, 1}},
      {5, {0, 2, 4, flip, -1, 3, 1}},
  };
  for (const auto &[pages, order] : cases) {
    EXPECT_EQ(qelhost::ManualDuplexOrder(pages), order) << pages << " pages";
  }
}

}  // namespace
