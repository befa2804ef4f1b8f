// Job previews: small pictures of the pages of each finished job, decoded from the job stream
// the server sent to the printer (not from the document), with each page's paper, black dots
// and whether it was skipped as blank. The stream is copied as it goes to the device (a copy in
// memory, bounded); the store decodes it on a thread of its own after the job, with the decoder
// `qelprint inspect` uses, and keeps the pictures under the state directory (previews/), one
// folder a job, within the bounds below. Nothing here can fail or delay a job: a stream that
// cannot be copied, decoded or stored leaves the job without a preview and a message for the
// log. No PAPPL here: the printer application tells the store which jobs it still knows
// (Keep), and the web page (preview_page.cpp) asks it for what it shows.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace qelprinter {

// What the previews may cost (docs/bounds.md).
struct PreviewBounds {
  int pagesPerJob = 8;                          // pictures of a job's first pages
  uint64_t bytesPerJob = uint64_t{2} << 20;     // its pictures, in page order while they fit
  int pagesInTotal = 800;                       // pictures of every job kept
  uint64_t bytesInTotal = uint64_t{64} << 20;   // the oldest jobs' previews go first
  size_t streamBytes = size_t{16} << 20;        // of a job's stream, copied for its preview
  size_t waitingJobs = 4;                       // streams waiting to be decoded; more get none
};

// The pictures are this many times smaller than the page as it looks on paper: 75 dpi, a Letter
// page 638 x 825 pixels (`qelprint inspect --png DIR --scale 8` gives the same pictures).
inline constexpr int PreviewScale = 8;

struct PreviewKey {
  int printer = 0;
  int job = 0;
  friend bool operator<(const PreviewKey &a, const PreviewKey &b) {
    return std::tie(a.printer, a.job) < std::tie(b.printer, b.job);
  }
  friend bool operator==(const PreviewKey &a, const PreviewKey &b) {
    return a.job == b.job && a.printer == b.printer;
  }
};

// A printer's, job's or page's number as a folder's name or a web request gives it: a plain
// positive number of at most 9 digits, without a leading 0 (so that each has one spelling).
std::optional<int> ParseId(std::string_view text);

struct PreviewPage {
  int number = 0;           // in the stream, from 1
  std::string paper;        // the page header's paper name (letters, digits and _ only)
  long widthDots = 0, lengthDots = 0, resolution = 0;  // across at resolution, down at 600 dpi
  uint64_t blackDots = 0;
  bool blank = false;       // skipped as blank: the stream sent no image for it
  uint64_t pictureBytes = 0;  // 0: no picture (blank, or past the job's bound)
};

struct Preview {
  std::vector<PreviewPage> pages;  // the stream's first pages, at most pagesPerJob
  int pagesNotShown = 0;           // the stream's pages after them
  bool incomplete = false;  // the stream was longer than the copy kept, or ended in a fault
  uint64_t made = 0;        // its place in the store's order: the oldest go first
  uint64_t Bytes() const;
  int Pictures() const;
};

// The stream of one job as it goes to the device, up to its bound. Add never throws: past the
// bound, or when memory runs out, the copy stops and is marked cut.
class StreamCopy {
 public:
  explicit StreamCopy(size_t limit) : limit_(limit) {}
  void Add(std::span<const uint8_t> bytes) noexcept;
  bool cut() const { return cut_; }
  std::vector<uint8_t> &bytes() { return bytes_; }

 private:
  size_t limit_;
  bool cut_ = false;
  std::vector<uint8_t> bytes_;
};

class PreviewStore {
 public:
  // Opens FOLDER (made with mode 0700 when missing; one that is a link, not a folder, not the
  // server's account's or writable by others is refused, with WHY), loads the previews kept
  // there, removes anything else, and starts the store's thread. Null when it cannot.
  static std::unique_ptr<PreviewStore> Open(const std::string &folder, PreviewBounds bounds,
                                            std::string &why);
  ~PreviewStore();
  PreviewStore(const PreviewStore &) = delete;
  PreviewStore &operator=(const PreviewStore &) = delete;

  // Hands the job's stream over to be decoded on the store's thread, and returns at once; false
  // when it is dropped (empty, or too many streams wait already).
  bool Submit(PreviewKey key, StreamCopy copy);
  // Waits until no stream waits or is being decoded.
  void Drain();
  // The jobs a printer keeps, and the id its next job gets: a preview of a job below that id
  // that the printer no longer keeps is dropped, as is every preview of a printer not named.
  struct KnownJobs {
    std::set<int> jobs;
    int nextJob = 0;
  };
  void Keep(const std::map<int, KnownJobs> &printers);

  std::optional<Preview> Find(PreviewKey key) const;
  // The PNG of page NUMBER of the job's preview, when it has one.
  std::optional<std::vector<uint8_t>> Picture(PreviewKey key, int number) const;
  // What went wrong since the last call, for the server's log.
  std::vector<std::string> TakeMessages();

  const PreviewBounds &bounds() const { return bounds_; }
  uint64_t TotalBytes() const;
  int TotalPictures() const;
  size_t Jobs() const;

 private:
  PreviewStore(int folder, PreviewBounds bounds);
  void Load();
  void Run();
  void Decode(PreviewKey key, StreamCopy &copy);
  void Note(std::string message);
  void DropLocked(std::map<PreviewKey, Preview>::iterator entry);
  void DropOldestLocked();

  int folder_;  // the previews folder, open
  PreviewBounds bounds_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::pair<PreviewKey, StreamCopy>> waiting_;
  bool busy_ = false, stopping_ = false;
  std::map<PreviewKey, Preview> previews_;
  uint64_t totalBytes_ = 0;
  int totalPictures_ = 0;
  uint64_t lastMade_ = 0;
  std::vector<std::string> messages_;
  std::thread thread_;
};

}  // namespace qelprinter
