// How often a progress line is redrawn: at most every quarter second, whatever the page rate, so
// that 100k pages write some hundred lines rather than one each.
#pragma once

#include <chrono>

namespace qelhost {

class ProgressPace {
 public:
  static constexpr std::chrono::milliseconds Interval{250};

  // True for the first call, then once Interval has passed since the last true.
  bool Due() {
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < Interval) return false;
    shown_ = true;
    last_ = now;
    return true;
  }

 private:
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace qelhost
