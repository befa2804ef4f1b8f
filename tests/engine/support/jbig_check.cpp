/*
 * Supports encoder tests from both ends: a collector hands out output buffers through a callback
 * and joins what was written, and three decoders turn an encoded image back into a Bitmap for
 * comparison. Two decoders run in the process through libjbig, the third runs jbgtopbm as a child
 * process with temporary files. Each reports a failed decode by throwing, whereas the callback
 * only sets a flag or answers with null.
 */
#include "support/jbig_check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern "C" {
#include <jbig.h>
#include <jbig85.h>
}

namespace varneltest {

// A null *buffer asks for a buffer; a non-null one reports *count bytes written to the last chunk.
// A report below 65536 leaves both arguments as they are, and a larger one is answered with a new
// buffer.
void ChunkCollector::Callback(void *self, void **buffer, uint32_t *count) {
  auto *collector = static_cast<ChunkCollector *>(self);
  ++collector->calls;
  uint32_t capacity = 65556;
  if (*buffer != nullptr) {
    if (collector->chunks.empty()) {
      // Never thrown: this runs inside the engine's C frames.
      collector->protocolError = true;
      return;
    }
    collector->chunks.back().used = *count;
    if (*count < 65536) return;
    capacity = 65536;
  }
  // With failAfter 1 the first request gets a buffer and the next one gets null. Reports that need
  // no new buffer do not count.
  if (collector->failAfter == 0) {
    *buffer = nullptr;
    *count = 0;
    return;
  }
  if (collector->failAfter > 0) --collector->failAfter;
  // Growing chunks moves the payload vectors without moving their heap storage, so pointers handed
  // out earlier stay valid.
  collector->chunks.push_back({std::vector<uint8_t>(capacity), 0});
  *buffer = collector->chunks.back().payload.data();
  *count = capacity;
}

std::vector<uint8_t> ChunkCollector::Bytes() const {
  std::vector<uint8_t> all;
  for (const Chunk &chunk : chunks) {
    // Relies on used being no larger than the payload. A chunk never reported on has used 0 and
    // adds nothing.
    all.insert(all.end(), chunk.payload.begin(), chunk.payload.begin() + chunk.used);
  }
  return all;
}

Bitmap DecodeWithLibjbig(const std::vector<uint8_t> &bie) {
  jbg_dec_state state;
  jbg_dec_init(&state);
  // jbg_dec_in takes a non-const pointer, so it works on a copy.
  std::vector<uint8_t> copy = bie;
  size_t consumed = 0;
  const int result = jbg_dec_in(&state, copy.data(), copy.size(), &consumed);
  // The whole image goes in at once, so a request for more data also counts as an error.
  if (result != JBG_EOK) {
    const std::string why = jbg_strerror(result);
    jbg_dec_free(&state);
    throw std::runtime_error("libjbig: " + why);
  }
  Bitmap image;
  image.width = static_cast<uint32_t>(jbg_dec_getwidth(&state));
  image.height = static_cast<uint32_t>(jbg_dec_getheight(&state));
  const uint8_t *plane = jbg_dec_getimage(&state, 0);
  // The plane belongs to the decoder state and has to be copied before jbg_dec_free.
  image.bits.assign(plane, plane + jbg_dec_getsize(&state));
  jbg_dec_free(&state);
  if (consumed != bie.size()) throw std::runtime_error("libjbig: bytes after the image");
  return image;
}

namespace {

int KeepLine(const jbg85_dec_state *state, unsigned char *start, size_t length, unsigned long y,
             void *file) {
  auto *image = static_cast<Bitmap *>(file);
  // The first line delivered sets the size and allocates a white image. Later lines are copied to
  // their row y, and one that does not fit the image is skipped.
  if (image->bits.empty()) {
    image->width = static_cast<uint32_t>(jbg85_dec_getwidth(state));
    image->height = static_cast<uint32_t>(jbg85_dec_getheight(state));
    image->bits.assign(image->RowBytes() * image->height, 0);
  }
  if (y < image->height && length == image->RowBytes()) {
    std::memcpy(image->bits.data() + y * length, start, length);
  }
  // Zero tells the decoder to go on.
  return 0;
}

}  // namespace

Bitmap DecodeWithJbg85(const std::vector<uint8_t> &bie) {
  if (bie.size() < 20) throw std::runtime_error("jbg85: no header");
  // Bytes 4 to 7 of the header hold the width, high byte first: 00 00 13 EC is 5100. It is needed
  // before decoding because the caller supplies the decoder's line buffer, here 3 * 638 + 3 = 1917
  // bytes.
  const uint32_t width = static_cast<uint32_t>(bie[4]) << 24 | static_cast<uint32_t>(bie[5]) << 16 |
                         static_cast<uint32_t>(bie[6]) << 8 | bie[7];
  std::vector<uint8_t> lines(3 * ((static_cast<size_t>(width) + 7) / 8) + 3);
  Bitmap image;
  jbg85_dec_state state;
  jbg85_dec_init(&state, lines.data(), lines.size(), &KeepLine, &image);
  std::vector<uint8_t> copy = bie;
  size_t consumed = 0;
  int result = jbg85_dec_in(&state, copy.data(), copy.size(), &consumed);
  // The decoder may still expect input after the last byte; jbg85_dec_end tells it that none
  // follows and yields the final result.
  if (result == JBG_EAGAIN) result = jbg85_dec_end(&state);
  if (result != JBG_EOK) throw std::runtime_error(std::string("jbg85: ") + jbg85_strerror(result));
  if (consumed != bie.size()) throw std::runtime_error("jbg85: bytes after the image");
  return image;
}

Bitmap DecodeWithJbgtopbm(const std::vector<uint8_t> &bie, const std::string &scratchName) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  // The process id keeps test processes running side by side apart; within one process,
  // scratchName has to do so.
  const std::filesystem::path in = dir / (scratchName + "." + std::to_string(getpid()) + ".jbg");
  const std::filesystem::path out = dir / (scratchName + "." + std::to_string(getpid()) + ".pbm");
  {
    // The inner scope closes the file, so its data is written out before the child reads it.
    std::ofstream file(in, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bie.data()), static_cast<std::streamsize>(bie.size()));
  }
  const pid_t child = fork();
  if (child == 0) {
    execl(JBGTOPBM_PROGRAM, "jbgtopbm", in.c_str(), out.c_str(), static_cast<char *>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, and 127 makes the parent throw.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove(in);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::filesystem::remove(out);
    throw std::runtime_error("jbgtopbm failed");
  }
  std::ifstream file(out, std::ios::binary);
  std::vector<uint8_t> pbm((std::istreambuf_iterator<char>(file)), {});
  std::filesystem::remove(out);
  // P4 header: "P4", white space, width, white space, height, one white space, rows.
  Bitmap image;
  unsigned width = 0;
  unsigned height = 0;
  int headerLength = 0;
  const std::string head(pbm.begin(), pbm.begin() + std::min<size_t>(pbm.size(), 64));
  // %n does not count as a conversion, so success is 2. For "P4\n16 2\n" headerLength is 7, and
  // the rows start at 8, after the single white space.
  if (std::sscanf(head.c_str(), "P4 %u %u%n", &width, &height, &headerLength) != 2) {
    throw std::runtime_error("jbgtopbm wrote no P4 header");
  }
  image.width = width;
  image.height = height;
  const size_t start = static_cast<size_t>(headerLength) + 1;
  // The min keeps the iterator in range when the file ends with its header. PBM rows are packed
  // just as Bitmap rows are, so they are taken over unchanged.
  image.bits.assign(pbm.begin() + static_cast<std::ptrdiff_t>(std::min(start, pbm.size())),
                    pbm.end());
  return image;
}

}  // namespace varneltest
