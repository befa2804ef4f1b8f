// screen_generator: writes the six halftone screen files that the module embeds.
//
//   screen_generator OUTPUT_DIR
//
// Exit status: 0 when all six files were written, 1 when a file could not be written, 2 for a
// wrong command line.
//
// Every screen is a growth order of its cells: the cell of rank r (0 turns black first) gets
// the threshold r * 255 / n + 1, so each value from 1 to 255 occurs, a uniform ink level L
// blackens ceil(n * L / 255) of the n cells (within 1/n of L / 255), level 0 none and 255 all.
// The designs differ only in the order:
//   PHOTO  a clustered round dot on a 45-degree lattice of 4-pixel pitch (106 lines per inch at
//          600 dpi): stable dots that a laser reproduces evenly over the whole tone range.
//   TEXT   a fine dispersed (blue-noise) order from void-and-cluster: no visible structure, and
//          text and line edges stay crisp because single pixels carry the detail.
//   OFF    a plain ordered (Bayer) dither, the neutral default; entries 1 to 4 serve the cyan,
//          magenta, yellow and black planes in different orientations (yellow on a small tile),
//          entry 0 is all zero.
// At 1200x600 dpi a pixel is half as wide as it is high: the tiles are twice as wide as high
// and every distance is measured on paper, so dots stay round.
//
// Only integer arithmetic and exactly rounded double division enter the results, so every
// build of this program writes the same bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Entry {
  uint32_t width = 0;   // cells
  uint32_t height = 0;  // cells
  std::vector<uint8_t> cells;
};

// order[k] is the cell (y * width + x) of rank k.
std::vector<uint8_t> ThresholdsFromOrder(const std::vector<uint32_t> &order) {
  const auto n = static_cast<uint64_t>(order.size());
  std::vector<uint8_t> cells(order.size());
  for (uint64_t rank = 0; rank < n; ++rank) {
    cells[order[rank]] = static_cast<uint8_t>(rank * 255 / n + 1);
  }
  return cells;
}

// Cells sorted by a key; ties keep the cell order.
template <typename KeyFn>
std::vector<uint32_t> OrderByKey(uint32_t width, uint32_t height, KeyFn key) {
  std::vector<uint32_t> order(static_cast<size_t>(width) * height);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return key(a % width, a / width) < key(b % width, b / width);
  });
  return order;
}

// The recursive Bayer index of (x, y) in a 2^bits square: the low coordinate bits become the
// high bits of the index, which spreads consecutive indices as far apart as possible.
uint32_t Bayer(uint32_t x, uint32_t y, int bits) {
  uint32_t value = 0;
  for (int i = 0; i < bits; ++i) {
    value = (value << 2) | ((((x ^ y) >> i) & 1u) << 1) | ((y >> i) & 1u);
  }
  return value;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A clustered round dot. Coordinates are in quarter pixels of 600 dpi, pixel centres at odd
// or 2-mod-4 positions, so no centre lies on a dot boundary by accident of rounding. The
// lattice is rotated 45 degrees with a pitch of 4 pixels along x and y (32 quarter units
// along the diagonal). Inside a dot the Euclidean spot grows a round dot up to the diamond at
// 50 % and then shrinks a round hole; ties between dots go by a dispersed order of the dots,
// so that all dots of the tile grow together.
Entry ClusteredDot(uint32_t width, uint32_t height, uint32_t xScale) {
  const uint32_t dotsAcross = width / xScale / 4;
  const uint32_t dotsDown = height / 4;
  auto key = [&](uint32_t x, uint32_t y) {
    const int64_t px = xScale == 1 ? 4 * int64_t{x} + 2 : 2 * int64_t{x} + 1;
    const int64_t py = 4 * int64_t{y} + 2;
    const int64_t s = px + py;
    const int64_t t = py - px;
    const int64_t a = FloorDiv(s + 16, 32);
    const int64_t b = FloorDiv(t + 16, 32);
    const int64_t u = s - 32 * a;  // -16 to 15
    const int64_t v = t - 32 * b;
    const int64_t au = u < 0 ? -u : u;
    const int64_t av = v < 0 ? -v : v;
    const int64_t spot = au + av <= 16 ? u * u + v * v
                                       : 1024 - ((16 - au) * (16 - au) + (16 - av) * (16 - av));
    // The dot's centre in 4-pixel units, wrapped into the tile.
    const int64_t i = ((a - b) % dotsAcross + dotsAcross) % dotsAcross;
    const int64_t j = ((a + b) % dotsDown + dotsDown) % dotsDown;
    const uint32_t dotRank = Bayer(static_cast<uint32_t>(i), static_cast<uint32_t>(j), 5);
    return std::tuple{spot, dotRank};
  };
  Entry entry{width, height, {}};
  entry.cells = ThresholdsFromOrder(OrderByKey(width, height, key));
  return entry;
}

// A Bayer dither over pixels on paper: blocks of b x b paper pixels (b the largest power of two
// up to 8 that divides both paper sides) in Bayer order, the blocks themselves in a 16 x 16
// Bayer order, and the two device pixels of a paper pixel at 1200x600 dpi one after the other.
// turn picks the orientation: 0 as is, 1 transposed, 2 mirrored, 3 transposed and mirrored.
Entry OrderedDither(uint32_t width, uint32_t height, uint32_t xScale, int turn) {
  const uint32_t paperWidth = width / xScale;
  uint32_t block = 8;
  while (paperWidth % block != 0 || height % block != 0) block /= 2;
  int blockBits = 0;
  while ((1u << blockBits) < block) ++blockBits;
  auto key = [&](uint32_t x, uint32_t y) {
    uint32_t px = x / xScale;
    uint32_t py = y;
    if (turn & 2) px = paperWidth - 1 - px;
    if (turn & 1) std::swap(px, py);
    const uint32_t inBlock = Bayer(px % block, py % block, blockBits);
    const uint32_t blockRank = Bayer((px / block) % 16, (py / block) % 16, 4);
    return std::tuple{inBlock, blockRank, x % xScale};
  };
  Entry entry{width, height, {}};
  entry.cells = ThresholdsFromOrder(OrderByKey(width, height, key));
  return entry;
}

// Void-and-cluster: a dispersed order whose every prefix is as evenly spread as possible.
// The energy of a cell is the sum, over the black cells, of a bell-shaped weight of their
// distance on paper, wrapped around the tile.
Entry BlueNoise(uint32_t width, uint32_t height, uint32_t xScale) {
  const size_t n = static_cast<size_t>(width) * height;
  // weight[dy * width + dx] for the wrapped offsets, 1e6 / (1 + r^2 / 2.25)^2.
  std::vector<int64_t> weight(n);
  for (uint32_t dy = 0; dy < height; ++dy) {
    for (uint32_t dx = 0; dx < width; ++dx) {
      const int64_t wx = std::min(dx, width - dx);
      const int64_t wy = std::min(dy, height - dy);
      const double r2 = static_cast<double>(wx * wx) / static_cast<double>(xScale * xScale) +
                        static_cast<double>(wy * wy);
      const double base = 1.0 + r2 / 2.25;
      weight[dy * width + dx] = static_cast<int64_t>(1e6 / (base * base));
    }
  }
  std::vector<int64_t> energy(n, 0);
  std::vector<uint8_t> black(n, 0);
  auto flip = [&](size_t cell, int sign) {
    black[cell] = sign > 0 ? 1 : 0;
    const uint32_t cx = static_cast<uint32_t>(cell % width);
    const uint32_t cy = static_cast<uint32_t>(cell / width);
    for (uint32_t y = 0; y < height; ++y) {
      const int64_t *row = &weight[((y + height - cy) % height) * width];
      int64_t *out = &energy[static_cast<size_t>(y) * width];
      for (uint32_t x = 0; x < width; ++x) out[x] += sign * row[(x + width - cx) % width];
    }
  };
  // The black cell of highest energy (the tightest cluster) or the white one of lowest (the
  // largest void); the first such cell on a tie.
  auto tightest = [&] {
    size_t best = n;
    for (size_t i = 0; i < n; ++i) {
      if (black[i] && (best == n || energy[i] > energy[best])) best = i;
    }
    return best;
  };
  auto largestVoid = [&] {
    size_t best = n;
    for (size_t i = 0; i < n; ++i) {
      if (!black[i] && (best == n || energy[i] < energy[best])) best = i;
    }
    return best;
  };

  // A first pattern of a tenth of the cells from a fixed linear congruential sequence,
  // relaxed until moving its tightest cell into the largest void changes nothing.
  const size_t initial = n / 10;
  uint64_t seed = 12345;
  for (size_t placed = 0; placed < initial;) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const size_t cell = static_cast<size_t>((seed >> 33) % n);
    if (!black[cell]) {
      flip(cell, +1);
      ++placed;
    }
  }
  for (size_t round = 0; round < 4 * n; ++round) {
    const size_t cluster = tightest();
    flip(cluster, -1);
    const size_t gap = largestVoid();
    flip(gap, +1);
    if (gap == cluster) break;
  }
  const std::vector<uint8_t> start = black;
  const std::vector<int64_t> startEnergy = energy;

  std::vector<uint32_t> order(n);
  // Ranks below the first pattern: take its cells away, tightest first.
  for (size_t rank = initial; rank-- > 0;) {
    const size_t cell = tightest();
    order[rank] = static_cast<uint32_t>(cell);
    flip(cell, -1);
  }
  // Ranks above: fill the largest void, up to the last cell.
  black = start;
  energy = startEnergy;
  for (size_t rank = initial; rank < n; ++rank) {
    const size_t cell = largestVoid();
    order[rank] = static_cast<uint32_t>(cell);
    flip(cell, +1);
  }
  Entry entry{width, height, {}};
  entry.cells = ThresholdsFromOrder(order);
  return entry;
}

Entry Blank(uint32_t width, uint32_t height) {
  return Entry{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 0)};
}

void Put16(std::vector<uint8_t> &out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t> &out, uint32_t value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}

// The file: signature, entry count, a table of (index, 1, offset, size), then each entry's
// data back to back: (width, height, 1, 1) and the cells, row by row.
std::vector<uint8_t> ScreenFile(const std::vector<Entry> &entries) {
  std::vector<uint8_t> out = {'V', 'H', 'T', 'S'};
  Put32(out, static_cast<uint32_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(8 + 12 * entries.size());
  for (size_t j = 0; j < entries.size(); ++j) {
    const uint32_t size = static_cast<uint32_t>(entries[j].cells.size() + 8);
    Put16(out, static_cast<uint32_t>(j));
    Put16(out, 1);
    Put32(out, offset);
    Put32(out, size);
    offset += size;
  }
  for (const Entry &entry : entries) {
    Put16(out, entry.width);
    Put16(out, entry.height);
    Put16(out, 1);
    Put16(out, 1);
    out.insert(out.end(), entry.cells.begin(), entry.cells.end());
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screen_generator OUTPUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::vector<std::pair<std::string, std::vector<Entry>>> files = {
      {"OFF.1200x600.hft",
       {Blank(240, 120), OrderedDither(240, 120, 2, 1), OrderedDither(240, 120, 2, 2),
        OrderedDither(60, 30, 2, 3), OrderedDither(240, 120, 2, 0)}},
      {"OFF.600x600.hft",
       {Blank(128, 128), OrderedDither(128, 128, 1, 1), OrderedDither(128, 128, 1, 2),
        OrderedDither(128, 128, 1, 3), OrderedDither(128, 128, 1, 0)}},
      {"PHOTO.1200x600.hft", {ClusteredDot(192, 96, 2)}},
      {"PHOTO.600x600.hft", {ClusteredDot(128, 128, 1)}},
      {"TEXT.1200x600.hft", {BlueNoise(128, 64, 2)}},
      {"TEXT.600x600.hft", {BlueNoise(75, 75, 1)}},
  };
  for (const auto &[name, entries] : files) {
    const std::vector<uint8_t> bytes = ScreenFile(entries);
    const std::filesystem::path path = dir / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "screen_generator: %s: cannot write\n", path.string().c_str());
      return 1;
    }
  }
  return 0;
}
