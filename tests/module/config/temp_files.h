// Small INI fixtures: files written by a test into a directory of its own, removed afterwards.
#pragma once

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

namespace qeltest {

class TempDir {
 public:
  TempDir() {
#if defined(_WIN32)
    // Windows has no mkdtemp: the process id and a counter name the directory, and
    // create_directory refuses one that exists already.
    static unsigned counter = 0;
    std::error_code error;
    for (int attempt = 0; path_.empty() && attempt < 1000; ++attempt) {
      std::filesystem::path candidate =
          std::filesystem::temp_directory_path() /
          ("qelconfig-" + std::to_string(_getpid()) + "-" + std::to_string(counter++));
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "qelconfig-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  // Writes bytes (NULs included) to name in the directory; returns its path.
  std::string Write(const std::string &name, const std::string &bytes) const {
    std::string file = Path(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  std::string Path(const std::string &name) const { return (path_ / name).string(); }
  const std::filesystem::path &Root() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qeltest
