/*
 * Turns copies of printed jobs' streams into page pictures on disk, and serves them from there.
 * Submit queues a copy, the one thread in Run decodes it, and Decode writes the pictures and an
 * index into a folder per job, which Load reads back at the next start. The map previews_ mirrors
 * those folders, with totalBytes_ and totalPictures_ as its running sums; the three change
 * together under mutex_, as do the queue and the messages. The slow decoding and writing run
 * without the lock, which is taken again to put the result in place. When the totals pass their
 * bounds, the previews made first are dropped.
 */
#include "job_preview.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "stream_inspector.h"

namespace qelprinter {
namespace {

// A job's folder: pPRINTER-jJOB; while it is made, .new-pPRINTER-jJOB.
std::string FolderName(PreviewKey key) {
  // Room for two ints of up to 11 characters each, the letters, the dash and the closing zero.
  char name[32];
  std::snprintf(name, sizeof name, "p%d-j%d", key.printer, key.job);
  return name;
}

std::string PictureName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%d.png", number);
  return name;
}

constexpr const char *IndexName = "pages";
constexpr const char *IndexHeader = "qelprinter preview 1";
// An index of pagesPerJob lines of a few dozen bytes each; a larger file is no index of ours.
constexpr size_t MaxIndexBytes = 64 << 10;
// Messages kept for the log between two looks.
constexpr size_t MaxMessages = 16;
// The nice value of the thread that decodes (Linux gives each thread its own).
constexpr int PreviewNice = 10;

// Reverses FolderName: in "p3-j12" the dash is at 2, so the printer is the "3" before it and the
// job the "12" from position 4. A missing number, as in "p-j5", is refused by ParseId.
std::optional<PreviewKey> KeyOfFolder(std::string_view name) {
  if (!name.starts_with('p')) return std::nullopt;
  const size_t dash = name.find("-j");
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<int> printer = ParseId(name.substr(1, dash - 1));
  const std::optional<int> job = ParseId(name.substr(dash + 2));
  if (!printer || !job) return std::nullopt;
  return PreviewKey{*printer, *job};
}

// Makes a paper name one word of at most 32 characters, since the index is read back word by word:
// "A4 plain" becomes "A4_plain", and an empty name "_", so that its field is never missing. A name
// already made so comes out unchanged, which ParseIndex relies on as its check.
std::string SafePaper(const std::string &paper) {
  std::string safe;
  for (const char c : paper.substr(0, 32)) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '_';
    safe += plain ? c : '_';
  }
  return safe.empty() ? "_" : safe;
}

// Removes a job's folder and the files in it; a link or file of that name goes too (nothing is
// followed).
void RemoveFolder(int parent, const std::string &name) {
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlinkat(parent, name.c_str(), 0);
    return;
  }
  if (DIR *dir = fdopendir(fd)) {
    // The names are gathered before the first unlink, because removing entries while readdir walks
    // the folder may change what it returns.
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    // One level only: unlinkat without AT_REMOVEDIR removes no folder, and a parent that still
    // holds one stays as well.
    for (const std::string &file : names) unlinkat(dirfd(dir), file.c_str(), 0);
    // fdopendir took the descriptor over, so closedir closes it; only the other branch closes fd
    // itself.
    closedir(dir);
  } else {
    close(fd);
  }
  unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Writes a new file of the server's alone in FOLDER; false with the reason.
bool WriteNewFile(int folder, const std::string &name, std::span<const uint8_t> bytes,
                  std::string &why) {
  // O_EXCL makes an existing name an error instead of overwriting it. A failure further down
  // leaves the partial file behind, and Decode then removes the whole temporary folder.
  const int fd = openat(folder, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = name + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = name + ": " + std::strerror(n < 0 ? errno : EIO);
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the file counts as written only
  // after this succeeds.
  if (close(fd) != 0) {
    why = name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Reads at most LIMIT bytes of a file of FOLDER, without following a link; none when it is
// missing, not a plain file or larger.
std::optional<std::vector<uint8_t>> ReadSmallFile(int folder, const std::string &name,
                                                  uint64_t limit) {
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::vector<uint8_t>> bytes;
  // The size is checked before the memory is taken, so an oversized file costs no allocation.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) <= limit) {
    bytes.emplace(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The file became shorter between fstat and read: nothing is returned rather than a buffer
    // with a tail of zeros.
    if (done != bytes->size()) bytes.reset();
  }
  close(fd);
  return bytes;
}

// The order of the fields here is the order ParseIndex reads them in; change both together, and
// IndexHeader with them, so that an index of the old form is refused. A line "page 2 0 5100 600
// 4960 7016 8300 A4" is page 2, not blank, 5100 black dots, 600 for the resolution, 4960 by 7016
// dots, a picture of 8300 bytes, paper A4.
std::string FormatIndex(const Preview &preview) {
  std::string text = std::string(IndexHeader) + "\n";
  text += "more " + std::to_string(preview.pagesNotShown) + " incomplete " +
          (preview.incomplete ? "1" : "0") + " made " + std::to_string(preview.made) + "\n";
  for (const PreviewPage &page : preview.pages) {
    text += "page " + std::to_string(page.number) + " " + (page.blank ? "1" : "0") + " " +
            std::to_string(page.blackDots) + " " + std::to_string(page.resolution) + " " +
            std::to_string(page.widthDots) + " " + std::to_string(page.lengthDots) + " " +
            std::to_string(page.pictureBytes) + " " + page.paper + "\n";
  }
  return text;
}

// All or nothing: one bad line refuses the whole index, and Load then removes that job's folder.
// The values are held to the present bounds, so a preview made under larger ones per job is
// refused too.
std::optional<Preview> ParseIndex(const std::vector<uint8_t> &bytes, const PreviewBounds &bounds) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line, word;
  if (!std::getline(in, line) || line != IndexHeader) return std::nullopt;
  Preview preview;
  int incomplete = 0;
  if (!std::getline(in, line)) return std::nullopt;
  {
    std::istringstream fields(line);
    std::string more, cut, made;
    if (!(fields >> more >> preview.pagesNotShown >> cut >> incomplete >> made >> preview.made) ||
        more != "more" || cut != "incomplete" || made != "made" || preview.pagesNotShown < 0) {
      return std::nullopt;
    }
  }
  preview.incomplete = incomplete != 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    PreviewPage page;
    int blank = 0;
    // The number goes into a file name and the picture's size into the totals and a read limit,
    // hence the checks before the page is taken.
    if (!(fields >> word >> page.number >> blank >> page.blackDots >> page.resolution >>
          page.widthDots >> page.lengthDots >> page.pictureBytes >> page.paper) ||
        word != "page" || page.number < 1 || page.paper != SafePaper(page.paper) ||
        page.pictureBytes > bounds.bytesPerJob ||
        preview.pages.size() >= static_cast<size_t>(bounds.pagesPerJob)) {
      return std::nullopt;
    }
    page.blank = blank != 0;
    preview.pages.push_back(std::move(page));
  }
  if (preview.Bytes() > bounds.bytesPerJob) return std::nullopt;
  return preview;
}

}  // namespace

// Accepts just the spelling std::to_string gives a positive number, so an id has one text form:
// "12" passes, while "0", "012" and "+12" do not. Nine digits at most keep the value, up to
// 999999999, inside an int.
std::optional<int> ParseId(std::string_view text) {
  if (text.empty() || text.size() > 9 || text[0] == '0') return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

uint64_t Preview::Bytes() const {
  uint64_t bytes = 0;
  for (const PreviewPage &page : pages) bytes += page.pictureBytes;
  return bytes;
}

// Pages without a picture do not count, so pagesInTotal, which is compared with the sum of these,
// bounds pictures and not pages.
int Preview::Pictures() const {
  return static_cast<int>(std::count_if(pages.begin(), pages.end(),
                                        [](const PreviewPage &p) { return p.pictureBytes > 0; }));
}

// What is kept is always an unbroken beginning of the stream. With a limit of 100 and 90 bytes
// held, a piece of 20 is dropped whole and sets cut_; a later piece of 5 would fit but is refused,
// since it would follow a gap. Running out of memory ends the copy the same way instead of
// throwing.
void StreamCopy::Add(std::span<const uint8_t> bytes) noexcept {
  if (cut_ || bytes.empty()) return;
  if (bytes.size() > limit_ - bytes_.size()) {
    cut_ = true;
    return;
  }
  try {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc &) {
    cut_ = true;
  }
}

std::unique_ptr<PreviewStore> PreviewStore::Open(const std::string &folder, PreviewBounds bounds,
                                                 std::string &why) {
  // A folder that is already there is fine here; whether it is a real folder and whose it is gets
  // checked below on the opened descriptor, which later calls work from, so exchanging the path
  // afterwards changes nothing.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = folder + ": " + std::strerror(errno);
    return nullptr;
  }
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    why = folder + ": " + (errno == ELOOP || errno == ENOTDIR ? "not a folder (a link or file)"
                                                              : std::strerror(errno));
    if (fd >= 0) close(fd);
    return nullptr;
  }
  // The store deletes whatever it does not recognise in this folder and trusts the indexes in it,
  // so it must belong to this user, with no write permission for group or others.
  if (info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = folder + ": other users may write to it; not used";
    close(fd);
    return nullptr;
  }
  // From here the store owns fd and its destructor closes it; only when the allocation failed is
  // it still closed here.
  std::unique_ptr<PreviewStore> store(new (std::nothrow) PreviewStore(fd, bounds));
  if (!store) {
    close(fd);
    why = "out of memory";
    return nullptr;
  }
  // Called from PAPPL's C callbacks: nothing may escape.
  try {
    // Load comes before the thread starts, so no decoded job can be added while the old ones are
    // being read.
    store->Load();
    store->thread_ = std::thread(&PreviewStore::Run, store.get());
  } catch (const std::exception &e) {
    why = std::string("cannot open the previews: ") + e.what();
    return nullptr;
  }
  return store;
}

PreviewStore::PreviewStore(int folder, PreviewBounds bounds) : folder_(folder), bounds_(bounds) {}

// Jobs still waiting are given up, but one being decoded is finished, and the join waits for it.
// The folder is closed only after that, because Decode works through its descriptor.
PreviewStore::~PreviewStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  close(folder_);
}

void PreviewStore::Load() {
  // A descriptor of its own for the listing: closedir closes the one it was given, and folder_ has
  // to stay open.
  const int fd = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    // Note locks mutex_ itself, so it is called before the lock below is taken.
    Note("cannot read the previews folder: " + std::string(std::strerror(errno)));
    return;
  }
  std::vector<std::string> names;
  while (const dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  std::lock_guard lock(mutex_);
  for (const std::string &name : names) {
    const std::optional<PreviewKey> key = KeyOfFolder(name);
    std::optional<Preview> preview;
    if (key && FolderName(*key) == name) {
      const int job = openat(folder_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (job >= 0) {
        if (std::optional<std::vector<uint8_t>> index = ReadSmallFile(job, IndexName, MaxIndexBytes)) {
          preview = ParseIndex(*index, bounds_);
        }
        close(job);
      }
    }
    if (!preview) {
      // A folder left half made, or anything else: not a preview of ours.
      RemoveFolder(folder_, name);
      continue;
    }
    totalBytes_ += preview->Bytes();
    totalPictures_ += preview->Pictures();
    // Numbering goes on above the highest one found, so a new preview always counts as younger
    // than the loaded ones.
    lastMade_ = std::max(lastMade_, preview->made);
    previews_.emplace(*key, std::move(*preview));
  }
  // A store kept under larger bounds: the oldest go.
  while (!previews_.empty() &&
         (totalBytes_ > bounds_.bytesInTotal || totalPictures_ > bounds_.pagesInTotal)) {
    DropOldestLocked();
  }
}

// True means only that the job is queued; its decoding may still fail, which then shows up in the
// messages. A full queue refuses the new job rather than an older one, which bounds the memory
// held by waiting streams.
bool PreviewStore::Submit(PreviewKey key, StreamCopy copy) {
  if (copy.bytes().empty()) return false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (waiting_.size() >= bounds_.waitingJobs) {
      if (messages_.size() < MaxMessages) {
        // Pushed directly and not through Note, which would lock the mutex held here a second
        // time.
        messages_.push_back("job " + std::to_string(key.job) +
                            ": no preview, since the streams of " +
                            std::to_string(waiting_.size()) + " jobs wait to be decoded");
      }
      return false;
    }
    try {
      waiting_.emplace_back(key, std::move(copy));
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  wake_.notify_one();
  return true;
}

// An empty queue is not enough, since the last job leaves it before it is decoded; busy_ covers
// that time.
void PreviewStore::Drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return waiting_.empty() && !busy_; });
}

void PreviewStore::Run() {
  // Below the printing threads: decoding takes some ten times the CPU of printing the same
  // pages, and a job waiting to print must not wait for the last one's preview.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), PreviewNice);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) break;
    std::pair<PreviewKey, StreamCopy> next = std::move(waiting_.front());
    waiting_.pop_front();
    // Set under the same lock as the pop, so Drain cannot see an empty queue and no work while a
    // job is in hand.
    busy_ = true;
    // Submit, Find and the others stay usable during the long decoding; Decode takes the lock
    // itself where it needs it.
    lock.unlock();
    try {
      Decode(next.first, next.second);
    } catch (const std::exception &e) {
      // An exception leaving the thread would end the whole process, so it costs this job its
      // preview and nothing more.
      Note("job " + std::to_string(next.first.job) + ": no preview: " + e.what());
    }
    next.second = StreamCopy(0);  // its memory goes before the next one is taken
    lock.lock();
    busy_ = false;
    if (waiting_.empty()) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

void PreviewStore::Note(std::string message) {
  std::lock_guard lock(mutex_);
  if (messages_.size() < MaxMessages) messages_.push_back(std::move(message));
}

// Reads the stream, builds the page list, writes everything into a temporary folder and swaps that
// in under the lock. Called from Run without mutex_ held, since it locks it and calls Note.
void PreviewStore::Decode(PreviewKey key, StreamCopy &copy) {
  // The pictures of the first pages, each while the job's pictures fit their bound.
  std::map<int, std::vector<uint8_t>> pictures;
  // A picture that would pass bytesPerJob is skipped without ending the search: with a bound of
  // 100 and 60 used, one of 50 is left out and a later one of 30 can still be kept.
  uint64_t used = 0;
  qelstream::InspectOptions options;
  options.pngPixels = qelstream::PngPixels::Square;
  options.pngScale = PreviewScale;
  options.pngPages = bounds_.pagesPerJob;
  options.onPicture = [&](const qelstream::PageReport &page, std::vector<uint8_t> png) {
    if (!page.images.empty() || used + png.size() > bounds_.bytesPerJob) return;
    used += png.size();
    pictures[page.number] = std::move(png);
  };
  const qelstream::StreamReport report = qelstream::ReadStream(copy.bytes(), options);
  const std::vector<const qelstream::PageReport *> pages = report.Pages();
  Preview preview;
  // A cut copy or a faulty stream still gives a preview of the pages read before that point,
  // marked as incomplete.
  preview.incomplete = copy.cut() || report.faulty;
  for (const qelstream::PageReport *page : pages) {
    // Further pages are only counted: with pagesPerJob at 20, a job of 23 pages lists 20 and has 3
    // in pagesNotShown.
    if (preview.pages.size() >= static_cast<size_t>(bounds_.pagesPerJob)) {
      ++preview.pagesNotShown;
      continue;
    }
    PreviewPage shown;
    shown.number = page->number;
    shown.paper = SafePaper(page->paper);
    shown.widthDots = page->paperWidth;
    shown.lengthDots = page->paperLength;
    shown.resolution = page->resolution;
    for (const qelstream::ImageReport &image : page->images) shown.blackDots += image.blackDots;
    shown.blank = page->suppressed;
    // A page without a kept picture stays in the list with pictureBytes 0, which tells the writing
    // below and Picture that it has no file.
    if (const auto picture = pictures.find(page->number); picture != pictures.end()) {
      shown.pictureBytes = picture->second.size();
    }
    preview.pages.push_back(std::move(shown));
  }
  if (preview.pages.empty()) {
    if (report.faulty) {
      Note("job " + std::to_string(key.job) + ": no preview: offset " +
           std::to_string(report.faultOffset) + ": " + report.fault);
    }
    return;
  }

  {
    std::lock_guard lock(mutex_);
    // A running number and not a clock time; it gives the order in which previews are dropped. A
    // job that fails after this leaves a gap, which does no harm.
    preview.made = ++lastMade_;
  }
  // Made whole in a folder of its own, then renamed into place.
  const std::string name = FolderName(key), temporary = ".new-" + name;
  // Clears what an earlier attempt may have left, as mkdirat fails on an existing name. After a
  // crash Load removes it, because a name starting with .new- is no key.
  RemoveFolder(folder_, temporary);
  if (mkdirat(folder_, temporary.c_str(), 0700) != 0) {
    // Run catches this and notes it for the log.
    throw std::runtime_error("cannot make its folder: " + std::string(std::strerror(errno)));
  }
  const int fd = openat(folder_, temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::string why = fd < 0 ? std::string(std::strerror(errno)) : "";
  bool written = fd >= 0;
  for (const PreviewPage &page : preview.pages) {
    if (written && page.pictureBytes > 0) {
      written = WriteNewFile(fd, PictureName(page.number), pictures[page.number], why);
    }
  }
  const std::string index = FormatIndex(preview);
  if (written) {
    written = WriteNewFile(fd, IndexName,
                           {reinterpret_cast<const uint8_t *>(index.data()), index.size()}, why);
  }
  if (fd >= 0) close(fd);
  // Held from the removal of the old preview until the totals are right again, so Find and Picture
  // never see the map and the folders disagree.
  std::lock_guard lock(mutex_);
  if (written) {
    // A folder can be renamed only onto an empty one, so the old preview has to go first; this
    // also frees its key for the emplace below.
    if (const auto old = previews_.find(key); old != previews_.end()) DropLocked(old);
    if (renameat(folder_, temporary.c_str(), folder_, name.c_str()) != 0) {
      why = std::strerror(errno);
      written = false;
    }
  }
  if (!written) {
    RemoveFolder(folder_, temporary);
    if (messages_.size() < MaxMessages) {
      messages_.push_back("job " + std::to_string(key.job) + ": no preview: " + why);
    }
    return;
  }
  totalBytes_ += preview.Bytes();
  totalPictures_ += preview.Pictures();
  previews_.emplace(key, std::move(preview));
  // The preview just added has the highest number and so is the last candidate; the size check
  // keeps it even if it passes the totals alone.
  while (previews_.size() > 1 &&
         (totalBytes_ > bounds_.bytesInTotal || totalPictures_ > bounds_.pagesInTotal)) {
    DropOldestLocked();
  }
}

// The caller holds mutex_ and has made sure that previews_ is not empty, as the entry found is
// used unchecked.
void PreviewStore::DropOldestLocked() {
  DropLocked(std::min_element(previews_.begin(), previews_.end(), [](const auto &a, const auto &b) {
    return a.second.made < b.second.made;
  }));
}

// The caller holds mutex_. The sums and the folder's name are taken from the entry, so it is
// erased last.
void PreviewStore::DropLocked(std::map<PreviewKey, Preview>::iterator entry) {
  totalBytes_ -= entry->second.Bytes();
  totalPictures_ -= entry->second.Pictures();
  RemoveFolder(folder_, FolderName(entry->first));
  previews_.erase(entry);
}

// Drops the previews of jobs and printers that are gone. With nextJob 8 and the jobs 5 and 7
// known, job 6 is dropped, 5 and 7 stay, and so does 8, which started after the caller's look. A
// printer absent from the map loses all its previews.
void PreviewStore::Keep(const std::map<int, KnownJobs> &printers) {
  std::lock_guard lock(mutex_);
  for (auto entry = previews_.begin(); entry != previews_.end();) {
    // Taken beforehand, because DropLocked erases the entry and makes its iterator invalid.
    const auto next = std::next(entry);
    const auto printer = printers.find(entry->first.printer);
    // A job at or past the printer's next id is newer than what the caller looked at.
    if (printer == printers.end() || (entry->first.job < printer->second.nextJob &&
                                      !printer->second.jobs.contains(entry->first.job))) {
      DropLocked(entry);
    }
    entry = next;
  }
}

// Hands out a copy, so the caller can use it after the lock is gone and the preview perhaps
// dropped.
std::optional<Preview> PreviewStore::Find(PreviewKey key) const {
  std::lock_guard lock(mutex_);
  const auto found = previews_.find(key);
  if (found == previews_.end()) return std::nullopt;
  return found->second;
}

// The file is read under the lock, so the preview cannot be dropped or replaced halfway. A number
// becomes a file name only when the preview lists it with a picture, and a file larger than the
// listed size is refused.
std::optional<std::vector<uint8_t>> PreviewStore::Picture(PreviewKey key, int number) const {
  std::lock_guard lock(mutex_);
  const auto found = previews_.find(key);
  if (found == previews_.end()) return std::nullopt;
  const auto &pages = found->second.pages;
  const auto page = std::find_if(pages.begin(), pages.end(),
                                 [&](const PreviewPage &p) { return p.number == number; });
  if (page == pages.end() || page->pictureBytes == 0) return std::nullopt;
  const int fd = openat(folder_, FolderName(key).c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = ReadSmallFile(fd, PictureName(number), page->pictureBytes);
  close(fd);
  return bytes;
}

// Leaves the list empty, which makes room for new messages after MaxMessages had been reached.
std::vector<std::string> PreviewStore::TakeMessages() {
  std::lock_guard lock(mutex_);
  return std::exchange(messages_, {});
}

uint64_t PreviewStore::TotalBytes() const {
  std::lock_guard lock(mutex_);
  return totalBytes_;
}

int PreviewStore::TotalPictures() const {
  std::lock_guard lock(mutex_);
  return totalPictures_;
}

size_t PreviewStore::Jobs() const {
  std::lock_guard lock(mutex_);
  return previews_.size();
}

}  // namespace qelprinter
