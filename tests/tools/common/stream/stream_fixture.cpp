/*
 * Builds small job streams with known contents for tests. Collect gathers the encoder's output
 * into one string, PageText cuts that string into IMAGELEN chunks between the page's header and
 * end lines, and JobText puts the job's opening and closing lines around the pages. The dot count
 * is passed in apart from the image, so a caller can state a wrong one.
 */
#include "stream_fixture.h"

extern "C" {
#include <jbig85.h>
}

#include <algorithm>

namespace qeltest {
namespace {

void Collect(unsigned char *start, size_t length, void *out) {
  static_cast<std::string *>(out)->append(reinterpret_cast<const char *>(start), length);
}

}  // namespace

std::string EncodeBie(uint32_t width, uint32_t height, uint32_t blackPerRow) {
  std::string bie;
  jbg85_enc_state encoder;
  jbg85_enc_init(&encoder, width, height, Collect, &bie);
  jbg85_enc_options(&encoder, JBG_TPBON, 128, 0);
  const size_t stride = (width + 7) / 8;
  std::vector<unsigned char> rows(stride * 3, 0);
  // The leftmost dot is the top bit of its byte: 10 black dots give 0xff 0xc0. blackPerRow must
  // not exceed width.
  for (uint32_t x = 0; x < blackPerRow; ++x) rows[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  std::copy_n(rows.begin(), stride, rows.begin() + static_cast<long>(stride));
  std::copy_n(rows.begin(), stride, rows.begin() + static_cast<long>(2 * stride));
  for (uint32_t y = 0; y < height; ++y) {
    unsigned char *line = rows.data();
    // The encoder predicts from the two rows above, and takes null for those that rows 0 and 1
    // lack.
    jbg85_enc_lineout(&encoder, line, y > 0 ? line + stride : nullptr,
                      y > 1 ? line + 2 * stride : nullptr);
  }
  return bie;
}

std::string PageText(const std::string &bie, long dotCount, size_t chunkSize) {
  std::string page =
      "@PJL SET PAGESTATUS=START\r\n"
      "@PJL SET COPIES=1\r\n"
      "@PJL SET MEDIASOURCE=AUTO\r\n"
      "@PJL SET MEDIATYPE=PAPER\r\n"
      "@PJL SET PAPER=LETTER\r\n"
      "@PJL SET PAPERWIDTH=5100\r\n"
      "@PJL SET PAPERLENGTH=6600\r\n"
      "@PJL SET RESOLUTION=600\r\n";
  // An empty bie writes no IMAGELEN line at all. chunkSize must not be zero, or the loop would not
  // advance.
  for (size_t at = 0; at < bie.size(); at += chunkSize) {
    const std::string chunk = bie.substr(at, chunkSize);
    page += "@PJL SET IMAGELEN=" + std::to_string(chunk.size()) + "\r\n" + chunk;
  }
  page += "@PJL SET DOTCOUNT=" + std::to_string(dotCount) + "\r\n";
  page += "@PJL SET PAGESTATUS=END\r\n";
  return page;
}

std::string JobText(const std::string &pages) {
  return "\x1b%-12345X@PJL\r\n"
         "@PJL SET TIMESTAMP=2026/12/22 18:00:00\r\n"
         "@PJL SET FILENAME=test\r\n"
         "@PJL SET COMPRESS=JBIG\r\n"
         "@PJL SET USERNAME=tester\r\n"
         "@PJL SET COVER=OFF\r\n"
         "@PJL SET HOLD=OFF\r\n" +
         pages +
         "@PJL EOJ\r\n"
         "\x1b%-12345X\r\n";
}

}  // namespace qeltest
