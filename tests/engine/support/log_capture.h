// Captures the engine's log lines for the life of the object, at the given threshold.
#pragma once

#include <cstdio>
#include <string>

#include "varnel/varnel.h"

namespace varneltest {

class LogCapture {
 public:
  explicit LogCapture(int maxLevel = 3) : previousLevel_(varnel::LogLevel()) {
    file_ = std::tmpfile();
    varnel::SetLogStream(file_);
    varnel::SetLogLevel(maxLevel);
  }
  ~LogCapture() {
    varnel::SetLogStream(nullptr);
    varnel::SetLogLevel(previousLevel_);
    std::fclose(file_);
  }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  // Everything logged so far.
  std::string Text() const {
    std::string text;
    std::rewind(file_);
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, got);
    return text;
  }
  // Lines logged at level 1 or 2.
  bool HasProblem() const {
    const std::string text = Text();
    return text.find("error ") != std::string::npos || text.find("warning ") != std::string::npos;
  }

 private:
  std::FILE *file_;
  int previousLevel_;
};

}  // namespace varneltest
