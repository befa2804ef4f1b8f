// The engine's T.85 encoder against jbigkit's jbg85 with the same options, in one process, on the
// same halftoned Letter pages: ms a page for each and the ratio, per page class, at 600 and
// 1200 x 600 dpi. The pages are made deterministically (text strokes, photographs) and halftoned
// by the engine with the module's screen files; every page's two streams are compared byte for
// byte. Run by hand: t85_bench [REPEATS] (default 5; the two encoders take turns, and the
// fastest run of each counts).
//
// t85_bench REPEATS STREAM... measures the pages of job streams instead: each page image is
// decoded (libjbig) and encoded again by both encoders, and each stream gives one line of ms a
// page over all its pages.
extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/halftoned_pages.h"
#include "support/t85_reference.h"

namespace {

using varneltest::PageClass;

template <typename Fn>
double Ms(Fn &&fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

struct Page {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bits;
};

// The page images of a job stream, decoded.
std::vector<Page> StreamPages(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<Page> pages;
  for (std::vector<uint8_t> &image : varneltest::PageImages(stream)) {
    jbg_dec_state state;
    jbg_dec_init(&state);
    size_t used = 0;
    if (jbg_dec_in(&state, image.data(), image.size(), &used) == JBG_EOK) {
      Page page{static_cast<uint32_t>(jbg_dec_getwidth(&state)),
                static_cast<uint32_t>(jbg_dec_getheight(&state)), {}};
      const unsigned char *bits = jbg_dec_getimage(&state, 0);
      page.bits.assign(bits, bits + jbg_dec_getsize(&state));
      pages.push_back(std::move(page));
    }
    jbg_dec_free(&state);
  }
  return pages;
}

// Both encoders on the pages of each stream: ms a page over all of them.
int MeasureStreams(int repeats, int count, char **paths) {
  std::printf("%-40s %6s %10s %10s %8s\n", "stream", "pages", "jbg85 ms", "engine ms", "ratio");
  bool same = true;
  for (int i = 0; i < count; ++i) {
    const std::vector<Page> pages = StreamPages(paths[i]);
    double jbg85Ms = 0, engineMs = 0;
    for (const Page &page : pages) {
      const varneltest::T85Input input{page.width, page.height, page.bits.data(),
                                       (page.width + 7) / 8, page.height};
      std::vector<uint8_t> theirs, ours;
      double theirBest = 1e300, ourBest = 1e300;
      for (int r = 0; r < repeats; ++r) {
        theirBest = std::min(theirBest, Ms([&] { theirs = varneltest::EncodeWithJbg85(input); }));
        ourBest = std::min(ourBest, Ms([&] { ours = varneltest::EncodeWithEngine(input, 256); }));
      }
      if (ours != theirs) same = false;
      jbg85Ms += theirBest;
      engineMs += ourBest;
    }
    const double n = pages.empty() ? 1 : double(pages.size());
    const std::string path = paths[i];
    std::printf("%-40s %6zu %10.2f %10.2f %7.2fx%s\n",
                path.substr(path.find_last_of('/') + 1).c_str(), pages.size(), jbg85Ms / n,
                engineMs / n, jbg85Ms / std::max(engineMs, 1e-9), same ? "" : "  STREAMS DIFFER");
  }
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (argc > 2) return MeasureStreams(repeats, argc - 2, argv + 2);
  const std::string screens = QEL_SCREEN_DIR;
  std::printf("%-11s %-9s %10s %10s %8s %9s\n", "page", "dpi", "jbg85 ms", "engine ms", "ratio",
              "bytes");
  bool same = true;
  for (int32_t dpiX : {600, 1200}) {
    const std::string resolution = dpiX == 600 ? "600x600" : "1200x600";
    for (PageClass pageClass :
         {PageClass::Text, PageClass::Mixed, PageClass::Photo, PageClass::NearBlank}) {
      // Text pages go through the text screen, the others through the photo screen, as the
      // module chooses by object type.
      const char *screen = pageClass == PageClass::Text ? "TEXT." : "PHOTO.";
      const varneltest::PageImage page = varneltest::MakeHalftonedPage(
          pageClass, dpiX, screens + "/" + screen + resolution + ".hft");
      const varneltest::T85Input input{page.width, page.height, page.bits.data(), page.RowBytes(),
                                       page.height};
      std::vector<uint8_t> theirs;
      std::vector<uint8_t> ours;
      // The two take turns, so that a change of the machine's load meets both alike.
      double jbg85Ms = 1e300;
      double engineMs = 1e300;
      for (int r = 0; r < repeats; ++r) {
        jbg85Ms = std::min(jbg85Ms, Ms([&] { theirs = varneltest::EncodeWithJbg85(input); }));
        engineMs = std::min(engineMs, Ms([&] { ours = varneltest::EncodeWithEngine(input, 128); }));
      }
      if (ours != theirs) same = false;
      std::printf("%-11s %-9s %10.2f %10.2f %7.2fx %9zu%s\n", varneltest::PageClassName(pageClass),
                  resolution.c_str(), jbg85Ms, engineMs, jbg85Ms / engineMs, ours.size(),
                  ours == theirs ? "" : "  STREAMS DIFFER");
    }
  }
  return same ? 0 : 1;
}
