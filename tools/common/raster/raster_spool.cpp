#include "raster_spool.h"

#include <fcntl.h>
#include <poll.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "paper_catalogue.h"
#include "qelrender/qelrender.h"
#include "row_span.h"

using qelbase::CancelCheck;
using qelbase::FailureKind;
using qelbase::HostError;
using qelbase::MarkedSpan;
using qelbase::MaxDpiX;
using qelbase::MaxRasterDots;
using qelbase::RasterLayout;
using qelbase::RowSpan;

namespace qelraster {
namespace {

// A stream the reader cannot take: no raster, cut short, or a page header refused.
[[noreturn]] void Refuse(const std::string &why) { throw HostError(FailureKind::Input, why); }

// Bytes the spool writes at a time and reads ahead of the rows asked for: at least a row of the
// widest raster the header checks let through, in colour, with its header.
constexpr size_t SpoolChunk = size_t{1} << 20;
static_assert(SpoolChunk >= 20 + 3 * size_t{MaxRasterDots(MaxDpiX)});

// Whether each of `count` pixels of red, green and blue has the three equal.
bool GrayPixels(const uint8_t *p, size_t count) {
  const uint8_t *const end = p + 3 * count;
#if defined(__SSE2__)
  // Five pixels at a time: each byte against the next, the first two bytes of every pixel.
  constexpr int PixelPairs = 0x36DB;  // bytes 0, 1, 3, 4, 6, 7, 9, 10, 12 and 13
  for (; p + 16 <= end; p += 15) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i differ = _mm_xor_si128(v, _mm_srli_si128(v, 1));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) & PixelPairs) !=
        PixelPairs) {
      return false;
    }
  }
#endif
  for (; p < end; p += 3) {
    if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

// A pixel of a spooled row (From bytes: gray, or blue, green and red) onto a pixel of the sheet
// (To bytes: 1 gray; 3 or 4 blue, green and red, a fourth byte left as it is).
template <uint32_t From, uint32_t To>
void PutPixel(const uint8_t *from, uint8_t *to) {
  if constexpr (From == 1 && To == 1) {
    to[0] = from[0];
  } else if constexpr (From == 1) {
    to[0] = to[1] = to[2] = from[0];
  } else {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  }
}

// The spooled pixels [first, end) of a raster row onto a row of the sheet: at the same
// resolution from sheet pixel `left` on, raster pixels [0, visible) landing on it; else sheet
// pixel x takes raster pixel column[x] (negative: left of the raster).
template <uint32_t From, uint32_t To>
void PlaceSpan(const uint8_t *from, int64_t first, int64_t end, uint8_t *out, int64_t left,
               int64_t visible, const std::vector<int64_t> *column) {
  if (column == nullptr) {
    const int64_t last = std::min(end, visible);
    if constexpr (From == To) {
      if (last > first) {
        std::memcpy(out + (left + first) * To, from, size_t(last - first) * From);
      }
    } else {
      for (int64_t sx = first; sx < last; ++sx) {
        PutPixel<From, To>(from + (sx - first) * From, out + (left + sx) * To);
      }
    }
    return;
  }
  for (size_t x = 0; x < column->size(); ++x) {
    const int64_t sx = (*column)[x];
    if (sx >= end) break;
    if (sx >= first) PutPixel<From, To>(from + (sx - first) * From, out + int64_t(x) * To);
  }
}

std::string SystemMessage(const std::string &what) { return what + ": " + std::strerror(errno); }

// The input as libcups reads it, counted: the bytes it has taken, and its first four, the
// stream's sync word. With a stop descriptor, a read waits for either and fails once that one
// is readable, so that a reading behind the job ends without waiting for its writer.
struct CountedInput {
  int fd;
  int stop = -1;
  uint64_t taken = 0;
  std::array<uint8_t, 4> sync{};
};

ssize_t ReadCounted(void *context, unsigned char *buffer, size_t length) {
  CountedInput &input = *static_cast<CountedInput *>(context);
  if (input.stop >= 0) {
    pollfd waits[2] = {{input.fd, POLLIN, 0}, {input.stop, POLLIN, 0}};
    int ready;
    do {
      ready = poll(waits, 2, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return -1;
    if (waits[1].revents != 0) {
      errno = ECANCELED;  // not EINTR or EAGAIN, which libcups would read again after
      return -1;
    }
  }
  ssize_t got;
  do {
    got = read(input.fd, buffer, length);
  } while (got < 0 && errno == EINTR);
  for (ssize_t i = 0; i < got && input.taken + uint64_t(i) < input.sync.size(); ++i) {
    input.sync[size_t(input.taken) + size_t(i)] = buffer[i];
  }
  if (got > 0) input.taken += uint64_t(got);
  return got;
}

// Whether the stream's rows are sent as they are, uncompressed (its sync word says so), so that
// libcups reads many rows at once straight into the caller's buffer, and the bytes it took tell
// how many whole rows a stream cut short held.
bool RowsAsSent(const CountedInput &input) {
  uint32_t sync;
  std::memcpy(&sync, input.sync.data(), sizeof sync);
  return sync == CUPS_RASTER_SYNC || sync == CUPS_RASTER_REVSYNC || sync == CUPS_RASTER_SYNCv1 ||
         sync == CUPS_RASTER_REVSYNCv1;
}

// Rows read on one thread and spooled on another, through two buffers of rows in turn: while the
// reading thread waits for the stream, the spooling thread finds the marks of the rows read
// before. Without a thread of its own, Hand spools on the calling thread.
class RowHandOff {
 public:
  using Spool = std::function<void(uint32_t y, const uint8_t *row)>;
  explicit RowHandOff(Spool spool) : spool_(std::move(spool)) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error &) {
    }
  }
  ~RowHandOff() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  RowHandOff(const RowHandOff &) = delete;
  RowHandOff &operator=(const RowHandOff &) = delete;

  // The next buffer, of `bytes`, once the spooling thread is done with it. Rethrows what spooling
  // threw.
  uint8_t *Take(size_t bytes) {
    Chunk &chunk = chunks_[filled_ % chunks_.size()];
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !chunk.full || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    chunk.bytes.resize(bytes);
    return chunk.bytes.data();
  }
  // The buffer Take gave holds `rows` rows of `rowBytes`, raster rows from y on.
  void Hand(uint32_t y, uint32_t rows, uint32_t rowBytes) {
    Chunk &chunk = chunks_[filled_++ % chunks_.size()];
    chunk.y = y;
    chunk.rows = rows;
    chunk.rowBytes = rowBytes;
    if (!thread_.joinable()) {
      SpoolRows(chunk);
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      chunk.full = true;
    }
    changed_.notify_all();
  }
  // Waits until every row handed is spooled; rethrows what spooling threw.
  void Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return failure_ || std::none_of(chunks_.begin(), chunks_.end(),
                                      [](const Chunk &c) { return c.full; });
    });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Chunk {
    std::vector<uint8_t> bytes;
    uint32_t y = 0, rows = 0, rowBytes = 0;
    bool full = false;  // handed, not yet spooled
  };
  void SpoolRows(const Chunk &chunk) {
    for (uint32_t r = 0; r < chunk.rows; ++r) {
      spool_(chunk.y + r, chunk.bytes.data() + size_t(r) * chunk.rowBytes);
    }
  }
  void Run() {
    size_t next = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      Chunk &chunk = chunks_[next % chunks_.size()];
      changed_.wait(lock, [&] { return chunk.full || stopping_; });
      if (stopping_) return;
      lock.unlock();
      std::exception_ptr failure;
      if (!failure_) {
        try {
          SpoolRows(chunk);
        } catch (...) {
          failure = std::current_exception();
        }
      }
      lock.lock();
      if (failure) failure_ = failure;
      chunk.full = false;
      ++next;
      changed_.notify_all();
    }
  }

  Spool spool_;
  std::array<Chunk, 2> chunks_;
  size_t filled_ = 0;  // the calling thread's next buffer
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace

RasterSpool::RasterSpool(const std::string &directory, std::string name, RasterPolicy policy)
    : name_(std::move(name)), policy_(policy) {
  std::string path = directory + "/raster-spool-XXXXXX";
  fd_ = mkstemp(path.data());
  if (fd_ < 0) {
    throw HostError(FailureKind::Output, SystemMessage("cannot make a raster spool in " + directory));
  }
  unlink(path.c_str());
}

RasterSpool::~RasterSpool() {
  if (behind_.joinable()) {
    const char stop = 1;
    while (write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    behind_.join();
  }
  for (int end : stopPipe_) {
    if (end >= 0) close(end);
  }
  close(fd_);
}

void RasterSpool::ReadBehind(int fd, CancelCheck canceled) {
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
    throw HostError(FailureKind::Output, SystemMessage("cannot read the raster stream behind the job"));
  }
  {
    const std::lock_guard lock(pagesMutex_);
    readingBehind_ = true;
  }
  behindCanceled_ = canceled;
  const auto read = [this, fd, canceled = std::move(canceled)] {
    std::exception_ptr failure;
    try {
      ReadStream(fd, canceled);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard lock(pagesMutex_);
      readingBehind_ = false;
      readFailure_ = failure;
    }
    pageArrived_.notify_all();
  };
  try {
    behind_ = std::thread(read);
  } catch (const std::system_error &e) {
    const std::lock_guard lock(pagesMutex_);
    readingBehind_ = false;
    throw HostError(FailureKind::Output,
                    std::string("cannot read the raster stream behind the job: ") + e.what());
  }
}

int RasterSpool::PageCount() const {
  const std::lock_guard lock(pagesMutex_);
  return behind_.joinable() ? arrived_ : static_cast<int>(pages_.size());
}

bool RasterSpool::Arrived(int page) {
  std::unique_lock lock(pagesMutex_);
  pageArrived_.wait(lock, [&] { return arrived_ > page || !readingBehind_; });
  if (arrived_ > page) return true;
  if (!readFailure_) return false;
  // A cancelling print server ends the programs before this one too, so the stream ends early;
  // the cancel may reach this thread only after the reading thread met that end.
  if (behindCanceled_ && behindCanceled_()) {
    throw HostError(FailureKind::Canceled, "the job was cancelled");
  }
  std::rethrow_exception(readFailure_);
}

void RasterSpool::ReadStream(int fd, const CancelCheck &canceled) {
  const auto stop = [&] { return canceled && canceled(); };
  CountedInput input{fd, stopPipe_[0]};
  std::unique_ptr<cups_raster_t, decltype(&cupsRasterClose)> in(
      cupsRasterOpenIO(&ReadCounted, &input, CUPS_RASTER_READ), &cupsRasterClose);
  if (!in) Refuse("the input is no raster stream");
  const bool asSent = RowsAsSent(input);
  // The rows are spooled on a thread of their own while this one waits for the next.
  RowHandOff rows([this](uint32_t y, const uint8_t *line) { WriteLine(y, line); });
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(in.get(), &header) != 0) {
    rows.Drain();  // the page before is spooled whole
    StartPage(header);
    const RasterPage &page = pages_.back().page;
    const uint32_t bytes = page.bytesPerLine;
    const uint32_t chunkRows = std::max<uint32_t>(1, uint32_t(SpoolChunk / bytes));
    for (uint32_t y = 0; y < page.height;) {
      const uint32_t count = std::min(chunkRows, page.height - y);
      uint8_t *chunk = rows.Take(size_t(count) * bytes);
      // Rows sent as they are come in one read; others row by row, each decoded by libcups.
      uint32_t whole = 0;  // rows read
      if (asSent) {
        const uint64_t before = input.taken;
        if (cupsRasterReadPixels(in.get(), chunk, count * bytes) == count * bytes) {
          whole = count;
        } else {
          whole = uint32_t((input.taken - before) / bytes);
        }
      } else {
        while (whole < count &&
               cupsRasterReadPixels(in.get(), chunk + size_t(whole) * bytes, bytes) == bytes) {
          ++whole;
        }
      }
      if (whole < count) {
        if (stop()) throw HostError(FailureKind::Canceled, "the job was cancelled");
        Refuse("page " + std::to_string(pages_.size()) + ": the raster stream ends after row " +
               std::to_string(y + whole) + " of a page of " + std::to_string(page.height));
      }
      rows.Hand(y, count, bytes);
      y += count;
    }
    rows.Drain();
    EndPage();
    if (stop()) throw HostError(FailureKind::Canceled, "the job was cancelled");
  }
  if (stop()) throw HostError(FailureKind::Canceled, "the job was cancelled");
}

void RasterSpool::StartPage(const cups_page_header2_t &header) {
  EndPage();
  RasterPage page;
  try {
    page = CheckRasterHeader(header, policy_);
  } catch (const HostError &e) {
    Refuse("page " + std::to_string(pages_.size() + 1) + ": " + e.what());
  }
  const uint64_t at = spoolEnd_ + pending_.size();
  {
    const std::lock_guard lock(pagesMutex_);
    pages_.push_back({page, at, at, false, {}, 0});
  }
  writing_ = true;
  linesWritten_ = 0;
}

void RasterSpool::WriteLine(uint32_t y, const uint8_t *line) {
  if (!writing_) return;
  // Lines come in order; one that comes again or past the page's end is dropped.
  if (y < linesWritten_ || y >= pages_.back().page.height) return;
  SpoolRow(y, line);
  linesWritten_ = y + 1;
}

void RasterSpool::SpoolRow(uint32_t y, const uint8_t *line) {
  Spooled &spooled = pages_.back();
  const RasterPage &page = spooled.page;
  const auto width = static_cast<int32_t>(page.width);
  const uint8_t *in = line;
  RowSpan span;
  if (page.colour == RasterColour::Rgb) {
    span = MarkedSpan<3, true>(in, width);
  } else {
    if (page.colour == RasterColour::Black) {
      // Ink to the gray of the sheet: 0 is white in black raster.
      gray_.resize(page.width);
      for (size_t x = 0; x < page.width; ++x) gray_[x] = static_cast<uint8_t>(255 - line[x]);
      in = gray_.data();
    }
    span = MarkedSpan<1, true>(in, width);
  }
  if (span.Empty()) {  // a white row takes nothing
    lastRow_ = SIZE_MAX;
    return;
  }
  const auto first = size_t(span.first), count = size_t(span.end - span.first);
  const bool gray = page.colour != RasterColour::Rgb || GrayPixels(in + 3 * first, count);
  const RowHeader row{y, 1, uint32_t(span.first), uint32_t(span.end), gray ? 1u : 3u};
  const size_t at = pending_.size();
  pending_.resize(at + sizeof row + count * row.pixelBytes);
  std::memcpy(pending_.data() + at, &row, sizeof row);
  uint8_t *out = pending_.data() + at + sizeof row;
  if (page.colour != RasterColour::Rgb) {
    std::memcpy(out, in + first, count);
  } else if (gray) {
    for (size_t x = 0; x < count; ++x) out[x] = in[3 * (first + x)];
  } else {
    // Red, green and blue to the sheet's blue, green and red.
    for (size_t x = 0; x < count; ++x) {
      const uint8_t *p = in + 3 * (first + x);
      out[3 * x] = p[2];
      out[3 * x + 1] = p[1];
      out[3 * x + 2] = p[0];
    }
    spooled.colour = true;
  }
  // A row like the one before it (an image scaled up, a rule, a flat of colour) lengthens that
  // one's run instead.
  if (lastRow_ != SIZE_MAX) {
    RowHeader last;
    std::memcpy(&last, pending_.data() + lastRow_, sizeof last);
    if (last.y + last.rows == y && last.first == row.first && last.end == row.end &&
        last.pixelBytes == row.pixelBytes &&
        std::memcmp(pending_.data() + lastRow_ + sizeof last, out, count * row.pixelBytes) == 0) {
      pending_.resize(at);
      ++last.rows;
      std::memcpy(pending_.data() + lastRow_, &last, sizeof last);
      return;
    }
  }
  lastRow_ = at;
  if (y >= spooled.nextIndexed) {
    spooled.index.emplace_back(y, spoolEnd_ + at);
    spooled.nextIndexed = (y / IndexRows + 1) * IndexRows;
  }
  if (pending_.size() >= SpoolChunk) Flush();
}

void RasterSpool::Flush() {
  // The page's last row stays, for the rows alike that may follow it.
  const size_t bytes = lastRow_ == SIZE_MAX ? pending_.size() : lastRow_;
  size_t done = 0;
  while (done < bytes) {
    const ssize_t wrote =
        pwrite(fd_, pending_.data() + done, bytes - done, static_cast<off_t>(spoolEnd_ + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      throw HostError(FailureKind::Output, SystemMessage("the raster spool cannot be written"));
    }
    done += size_t(wrote);
  }
  spoolEnd_ += bytes;
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(bytes));
  if (lastRow_ != SIZE_MAX) lastRow_ = 0;
}

void RasterSpool::EndPage() {
  if (!writing_) return;
  writing_ = false;  // lines not written are white: they take nothing
  lastRow_ = SIZE_MAX;
  pages_.back().end = spoolEnd_ + pending_.size();
  Flush();
  {
    const std::lock_guard lock(pagesMutex_);
    ++arrived_;
  }
  pageArrived_.notify_all();
}

const RasterSpool::Spooled &RasterSpool::SpooledPage(int page) const {
  const std::lock_guard lock(pagesMutex_);
  return pages_.at(static_cast<size_t>(page));
}

const RasterPage &RasterSpool::Page(int page) const { return SpooledPage(page).page; }

uint32_t RasterSpool::MarkPixelBytes(int page) const { return SpooledPage(page).colour ? 3 : 1; }

void RasterSpool::Fill(size_t bytes) {
  if (readLen_ - readPos_ >= bytes) return;
  std::memmove(readBuffer_.data(), readBuffer_.data() + readPos_, readLen_ - readPos_);
  readLen_ -= readPos_;
  readPos_ = 0;
  const uint64_t end = SpooledPage(readPage_).end;
  while (readLen_ < bytes) {
    const size_t want = size_t(std::min<uint64_t>(readBuffer_.size() - readLen_, end - readAt_));
    const ssize_t got =
        want == 0 ? 0 : pread(fd_, readBuffer_.data() + readLen_, want, static_cast<off_t>(readAt_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      readPage_ = -1;
      throw HostError(FailureKind::Input, "the raster spool cannot be read back");
    }
    readLen_ += size_t(got);
    readAt_ += uint64_t(got);
  }
}

const RasterSpool::RowHeader *RasterSpool::RowAtOrAfter(int pageIndex, uint32_t y) {
  const Spooled &spooled = SpooledPage(pageIndex);
  if (readPage_ != pageIndex || y < lastAsked_) {
    readPage_ = pageIndex;
    // From the last row of the index at or above y: the row holding y lies there or after it.
    const auto after = std::upper_bound(
        spooled.index.begin(), spooled.index.end(), y,
        [](uint32_t row, const std::pair<uint32_t, uint64_t> &entry) { return row < entry.first; });
    readAt_ = after == spooled.index.begin() ? spooled.offset : std::prev(after)->second;
    readPos_ = readLen_ = 0;
    holding_ = false;
    readBuffer_.resize(SpoolChunk);
  }
  lastAsked_ = y;
  for (;;) {
    if (holding_ && held_.y + held_.rows > y) return &held_;
    if (holding_) {
      readPos_ += size_t(held_.end - held_.first) * held_.pixelBytes;
      holding_ = false;
    }
    if (readAt_ - (readLen_ - readPos_) >= spooled.end) return nullptr;
    Fill(sizeof held_);
    std::memcpy(&held_, readBuffer_.data() + readPos_, sizeof held_);
    const RasterPage &page = spooled.page;
    if (held_.rows == 0 || held_.y >= page.height || held_.rows > page.height - held_.y ||
        held_.first >= held_.end || held_.end > page.width ||
        (held_.pixelBytes != 1 && held_.pixelBytes != 3)) {
      readPage_ = -1;
      throw HostError(FailureKind::Input, "the raster spool cannot be read back");
    }
    readPos_ += sizeof held_;
    Fill(size_t(held_.end - held_.first) * held_.pixelBytes);
    holding_ = true;
  }
}

void RasterSpool::RenderRows(int pageIndex, const RasterLayout &layout, int32_t firstRow,
                             int32_t rows, uint8_t *pixels, size_t stride) {
  const size_t width = size_t(std::max(layout.width, 0));
  if (width > 0) {
    for (int32_t r = 0; r < rows; ++r) std::memset(pixels + size_t(r) * stride, 0xFF, width * 4);
  }
  Draw(pageIndex, layout, firstRow, rows, pixels, stride, 4);
}

void RasterSpool::RenderMarks(int pageIndex, const RasterLayout &layout, int32_t firstRow,
                              int32_t rows, uint32_t pixelBytes, uint8_t *pixels, size_t stride) {
  if (pixelBytes != MarkPixelBytes(pageIndex)) {
    throw std::logic_error("RenderMarks of a spooled page in another pixel size than its own");
  }
  Draw(pageIndex, layout, firstRow, rows, pixels, stride, pixelBytes);
}

void RasterSpool::Draw(int pageIndex, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                       uint8_t *pixels, size_t stride, uint32_t pixelBytes) {
  const RasterPage &page = Page(pageIndex);
  if (!policy_.scaled && (layout.dpiX != page.dpiX || layout.dpiY != page.dpiY)) {
    throw HostError(FailureKind::Input,
                    "page " + std::to_string(pageIndex + 1) + " is rendered at " +
                        std::to_string(page.dpiX) + "x" + std::to_string(page.dpiY) +
                        " dpi, but the module prints it at " + std::to_string(layout.dpiX) +
                        "x" + std::to_string(layout.dpiY));
  }
  const int32_t width = std::max(layout.width, 0);
  if (width == 0) return;
  const std::lock_guard lock(readMutex_);
  // The sheet's columns and rows at the layout's resolution onto the raster's: the same dot at
  // the same resolution, else the nearest pixel.
  const bool sameDots = layout.dpiX == page.dpiX;
  std::vector<int64_t> column;
  if (!sameDots) {
    column.resize(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
      column[static_cast<size_t>(x)] = int64_t{x} * page.dpiX / layout.dpiX - page.left;
    }
  }
  const std::vector<int64_t> *columns = sameDots ? nullptr : &column;
  // The raster's columns that land on the sheet, at the same resolution.
  const int64_t visible = std::clamp<int64_t>(int64_t{width} - page.left, 0, page.width);
  for (int32_t r = 0; r < rows; ++r) {
    const int64_t y = int64_t{firstRow + r} * page.dpiY / layout.dpiY - page.top;
    if (y < 0 || y >= page.height) continue;
    const RowHeader *row = RowAtOrAfter(pageIndex, uint32_t(y));
    if (row == nullptr || y < row->y) continue;  // white
    const uint8_t *from = readBuffer_.data() + readPos_;
    uint8_t *out = pixels + static_cast<size_t>(r) * stride;
    const auto place = [&]<uint32_t From, uint32_t To>() {
      PlaceSpan<From, To>(from, row->first, row->end, out, page.left, visible, columns);
    };
    if (row->pixelBytes == 1) {
      if (pixelBytes == 1) place.template operator()<1, 1>();
      else if (pixelBytes == 3) place.template operator()<1, 3>();
      else place.template operator()<1, 4>();
    } else if (pixelBytes == 3) {
      place.template operator()<3, 3>();
    } else if (pixelBytes == 4) {
      place.template operator()<3, 4>();
    } else {
      // Only a page with a colour row has one, and it is drawn in colour.
      throw HostError(FailureKind::Input, "the raster spool cannot be read back");
    }
  }
}

}  // namespace qelraster
