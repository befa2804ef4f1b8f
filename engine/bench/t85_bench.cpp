// The engine's T.85 encoder against jbigkit's jbg85 with the same options, in one process, on the
// same halftoned Letter pages: ms a page for each and the ratio, per page class, at 600 and
// 1200 x 600 dpi. The pages are made deterministically (text strokes, photographs) and halftoned
// by the engine with the module's screen files; every page's two streams are compared byte for
// byte. Run by hand: t85_bench [REPEATS] (default 5; the two encoders take turns, and the
// fastest run of each counts).
#include <algorithm>
#include <chrono>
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

}  // namespace

int main(int argc, char **argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string screens = QEL_SCREEN_DIR;
  std::printf("%-11s %-9s %10s %10s %8s %9s\n", "page", "dpi", "jbg85 ms", "engine ms", "ratio",
              "bytes");
  bool same = true;
  for (int32_t dpiX : {600, 1200}) {
    const std::string resolution = dpiX == 600 ? "600x600" : "1200x600";
    for (PageClass pageClass :
         {PageClass::kText, PageClass::kMixed, PageClass::kPhoto, PageClass::kNearBlank}) {
      // Text pages go through the text screen, the others through the photo screen, as the
      // module chooses by object type.
      const char *screen = pageClass == PageClass::kText ? "TEXT." : "PHOTO.";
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
