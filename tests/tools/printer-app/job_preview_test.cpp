// The store of job previews on hand-made job streams: what it keeps of a job, its bounds over
// many jobs, what goes when the server no longer keeps a job, what it removes when it opens, and
// streams it cannot make a preview of.
#include "job_preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "stream_fixture.h"

namespace {

namespace fs = std::filesystem;
using qelprinter::PreviewBounds;
using qelprinter::PreviewKey;
using qelprinter::PreviewStore;
using qelprinter::StreamCopy;
using qeltest::EncodeBie;
using qeltest::JobText;
using qeltest::PageText;

class PreviewStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qel_previews." + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    folder_ = (dir_ / "previews").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<PreviewStore> Open(PreviewBounds bounds = {}) {
    std::string why;
    std::unique_ptr<PreviewStore> store = PreviewStore::Open(folder_, bounds, why);
    EXPECT_TRUE(store) << why;
    return store;
  }

  // The stream as the device takes it, a piece at a time.
  static StreamCopy Copy(const std::string &stream, size_t limit = size_t{1} << 20) {
    StreamCopy copy(limit);
    for (size_t at = 0; at < stream.size(); at += 100) {
      copy.Add({reinterpret_cast<const uint8_t *>(stream.data()) + at,
                std::min<size_t>(100, stream.size() - at)});
    }
    return copy;
  }

  // Every file below the folder: its name to its size.
  std::map<std::string, uintmax_t> Files() const {
    std::map<std::string, uintmax_t> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder_)) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), folder_).string()] = entry.file_size();
      }
    }
    return files;
  }

  fs::path dir_;
  std::string folder_;
};

// A page of 64 x 40 dots with 10 black a row, a page skipped as blank, a page of 16 x 16.
std::string ThreePages() {
  std::string blank = PageText("", 0);
  blank.erase(blank.find("@PJL SET PAGESTATUS=END"));
  return JobText(PageText(EncodeBie(64, 40, 10), 400) + blank +
                 PageText(EncodeBie(16, 16, 1), 16));
}

TEST_F(PreviewStoreTest, KeepsEachPagesPaperDotsAndBlanknessWithItsPicture) {
  auto store = Open();
  ASSERT_TRUE(store->Submit({1, 7}, Copy(ThreePages())));
  store->Drain();
  const std::optional<qelprinter::Preview> preview = store->Find({1, 7});
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->incomplete);
  EXPECT_EQ(preview->pagesNotShown, 0);
  struct Expected {
    bool blank;
    uint64_t blackDots;
    bool pictured;
  };
  const Expected expected[] = {{false, 400, true}, {true, 0, false}, {false, 16, true}};
  ASSERT_EQ(preview->pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const qelprinter::PreviewPage &page = preview->pages[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(page.number, static_cast<int>(i + 1));
    EXPECT_EQ(page.paper, "LETTER");
    EXPECT_EQ(page.resolution, 600);
    EXPECT_EQ(page.blank, expected[i].blank);
    EXPECT_EQ(page.blackDots, expected[i].blackDots);
    EXPECT_EQ(store->Picture({1, 7}, page.number).has_value(), expected[i].pictured);
  }
  // The picture: a PNG eight times smaller than the image (64 x 40 dots: 8 x 5 pixels).
  const std::vector<uint8_t> png = store->Picture({1, 7}, 1).value();
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  EXPECT_EQ(png[19], 8);
  EXPECT_EQ(png[23], 5);
  EXPECT_FALSE(store->Find({1, 8}));
  EXPECT_FALSE(store->Picture({1, 7}, 4));
  // The server's alone: folders 0700, files 0600.
  for (const auto &entry : fs::recursive_directory_iterator(folder_)) {
    struct stat info {};
    ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, S_ISDIR(info.st_mode) ? 0700u : 0600u) << entry.path();
  }
  // Kept through a restart.
  store.reset();
  store = Open();
  EXPECT_EQ(store->Find({1, 7})->pages.size(), 3u);
  EXPECT_EQ(store->Picture({1, 7}, 1), png);
}

TEST_F(PreviewStoreTest, StaysWithinItsBoundsOver200Jobs) {
  PreviewBounds bounds;
  bounds.pagesPerJob = 2;
  bounds.bytesPerJob = 4096;
  bounds.pagesInTotal = 60;
  bounds.bytesInTotal = 3000;
  auto store = Open(bounds);
  const std::string stream = ThreePages();
  for (int job = 1; job <= 200; ++job) {
    ASSERT_TRUE(store->Submit({1 + job % 3, job}, Copy(stream)));
    store->Drain();
    uintmax_t pictureBytes = 0;
    int pictures = 0;
    for (const auto &[name, size] : Files()) {
      if (name.ends_with(".png")) {
        pictureBytes += size;
        ++pictures;
      }
    }
    ASSERT_LE(pictureBytes, bounds.bytesInTotal) << "after job " << job;
    ASSERT_LE(pictures, bounds.pagesInTotal) << "after job " << job;
    ASSERT_EQ(pictureBytes, store->TotalBytes());
  }
  // The newest jobs are kept, each with its first two pages and the third counted.
  const std::optional<qelprinter::Preview> last = store->Find({1 + 200 % 3, 200});
  ASSERT_TRUE(last);
  EXPECT_EQ(last->pages.size(), 2u);
  EXPECT_EQ(last->pagesNotShown, 1);
  EXPECT_FALSE(store->Find({2, 1}));
  EXPECT_GT(store->Jobs(), 1u);
}

TEST_F(PreviewStoreTest, DropsWhatTheServerNoLongerKeepsAndLeftoversAtOpen) {
  auto store = Open();
  for (const PreviewKey key : {PreviewKey{1, 1}, {1, 2}, {1, 5}, {2, 1}}) {
    ASSERT_TRUE(store->Submit(key, Copy(ThreePages())));
  }
  store->Drain();
  // Printer 1 keeps job 2 and gives its next job id 4 (job 5 is newer than what it listed);
  // printer 2 is gone.
  store->Keep({{1, {{2}, 4}}});
  EXPECT_FALSE(store->Find({1, 1}));
  EXPECT_TRUE(store->Find({1, 2}));
  EXPECT_TRUE(store->Find({1, 5}));
  EXPECT_FALSE(store->Find({2, 1}));
  store.reset();

  // What lies in the folder beside previews goes when it opens, no link followed.
  fs::create_directories(dir_ / "elsewhere");
  std::ofstream(dir_ / "elsewhere" / "pages") << "kept";
  fs::create_directories(fs::path(folder_) / ".new-p1-j9");
  std::ofstream(fs::path(folder_) / ".new-p1-j9" / "page-1.png") << "half made";
  fs::create_directories(fs::path(folder_) / "p1-j7");
  std::ofstream(fs::path(folder_) / "p1-j7" / "pages") << "no index of ours";
  fs::create_directory_symlink(dir_ / "elsewhere", fs::path(folder_) / "p1-j8");
  std::ofstream(fs::path(folder_) / "junk") << "junk";
  store = Open();
  EXPECT_EQ(store->Jobs(), 2u);
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder_)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"p1-j2", "p1-j5"}));
  EXPECT_TRUE(fs::exists(dir_ / "elsewhere" / "pages"));
}

TEST_F(PreviewStoreTest, RefusesAFolderOthersMayChange) {
  struct Case {
    const char *what;
    void (*make)(const fs::path &folder, const fs::path &dir);
    const char *why;
  };
  const Case cases[] = {
      {"writable by others",
       [](const fs::path &folder, const fs::path &) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::all);
       },
       "other users may write to it"},
      {"a link to a folder",
       [](const fs::path &folder, const fs::path &dir) {
         fs::create_directory(dir / "real");
         fs::create_directory_symlink(dir / "real", folder);
       },
       "not a folder"},
      {"a file",
       [](const fs::path &folder, const fs::path &) { std::ofstream(folder) << "x"; },
       "not a folder"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make(folder_, dir_);
    std::string why;
    EXPECT_FALSE(PreviewStore::Open(folder_, {}, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST_F(PreviewStoreTest, StreamsWithoutAPreviewLeaveNoneAndSaySo) {
  const std::string stream = ThreePages();
  const std::string pageStart = "@PJL SET PAGESTATUS=START";
  // Inside the third page's image.
  const size_t cut = stream.find("@PJL SET PAGESTATUS=END", stream.rfind(pageStart)) - 10;
  struct Case {
    const char *what;
    std::string bytes;
    size_t limit;
    size_t pages;  // 0: no preview
  };
  const Case cases[] = {
      {"no job stream", "%PDF-1.7\nnot what a printer gets\n", 1 << 20, 0},
      {"cut inside its third page", stream.substr(0, cut), 1 << 20, 3},
      {"longer than the copy kept", stream, cut, 3},
  };
  int job = 0;
  auto store = Open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(store->Submit({1, ++job}, Copy(c.bytes, c.limit)));
    store->Drain();
    const std::optional<qelprinter::Preview> preview = store->Find({1, job});
    ASSERT_EQ(preview ? preview->pages.size() : 0u, c.pages);
    if (!preview) continue;
    // The pages the printer got whole have their pictures; the one cut short none.
    EXPECT_TRUE(preview->incomplete);
    EXPECT_TRUE(store->Picture({1, job}, 1));
    EXPECT_FALSE(store->Picture({1, job}, 3));
  }
  // A stream that cannot be decoded says so for the log; none waits past the bound.
  const std::vector<std::string> messages = store->TakeMessages();
  EXPECT_FALSE(messages.empty());
  PreviewBounds none;
  none.waitingJobs = 0;
  store.reset();
  store = Open(none);
  EXPECT_FALSE(store->Submit({1, 9}, Copy(stream)));
  ASSERT_EQ(store->TakeMessages().size(), 1u);
}

}  // namespace
