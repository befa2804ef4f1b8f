// The job printer: the order in which manual duplex prints a document's pages, and a step the
// module refuses (a page's end, a colour conversion) ending the job with its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qelrender/qelrender.h"
#include "documents.h"
#include "host_error.h"
#include "job_printer.h"
#include "render_module.h"
#include "varnel/varnel.h"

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

// The faulty module (faulty_module.cpp) refuses the slot QEL_FAULTY_SLOT names.
TEST(JobPrinter, AStepTheModuleRefusesEndsTheJobWithItsName) {
  const std::string endPage = std::string("the render module failed at EndPage (") +
                              qelhost::StatusName(STATUS_JOB_ERROR) + ")";
  const std::string convert = std::string("the render module cannot convert colour to gray (") +
                              qelhost::StatusName(STATUS_JOB_ERROR) + ")";
  const struct {
    int slot;
    int jobs;
    const std::string &message;
  } cases[] = {
      {SLOT_END_PAGE, 1, endPage},
      {SLOT_END_PAGE, 3, endPage},
      {SLOT_CONVERT_BITMAP, 1, convert},
      {SLOT_CONVERT_BITMAP, 3, convert},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot) + " with " + std::to_string(c.jobs) +
                 " workers");
    ASSERT_EQ(setenv("QEL_FAULTY_SLOT", std::to_string(c.slot).c_str(), 1), 0);
    const qelhost::RenderModule module(QEL_FAULTY_MODULE_PATH);
    const auto sink = varnel::JobSink::ToMemory();
    qelhost::PrintSettings settings;
    settings.jobs = c.jobs;
    qelhost::JobPrinter printer(module, *sink, settings, "memory", {});
    const std::unique_ptr<qelbase::PageSource> page = qelinputs::MakeTestPage({3010, 5000});
    qelbase::PageSource *const documents[] = {page.get()};
    try {
      printer.Print(documents);
      ADD_FAILURE() << "the job printed";
    } catch (const qelbase::HostError &error) {
      EXPECT_EQ(error.kind(), qelbase::FailureKind::Module);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  unsetenv("QEL_FAULTY_SLOT");
}

}  // namespace
