// The order in which manual duplex prints a document's pages.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "job_printer.h"

namespace {

TEST(ManualDuplexOrder, FrontsFlipBacksFromTheLastSheet) {
  const int flip = qelhost::Flip;
  const std::vector<std::pair<int, std::vector<int>>> cases = {
      {0, {}},
      {1, {0}},
      {2, {0, flip, 1}},
      {3, {0, 2, flip, -1, 1}},
      {4, {0, 2, flip, 3, 1}},
      {5, {0, 2, 4, flip, -1, 3, 1}},
  };
  for (const auto &[pages, order] : cases) {
    EXPECT_EQ(qelhost::ManualDuplexOrder(pages), order) << pages << " pages";
  }
}

}  // namespace
