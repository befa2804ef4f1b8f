// What a crash does to jobs. While a job writes to its printer, a mark of it lies in the state
// directory's printing/ folder. When the server starts, before PAPPL reads its state, every job the
// state file says was processing, or that left a mark, is made aborted (aborted-by-system, with
// the reason as job-state-message): part of it may be on paper, and it is not printed again. The
// jobs that were waiting start as soon as the server runs; cancelling one takes effect at once.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <utility>
#include <vector>

namespace qelprinter {

// The mark of a job that prints, from its first byte to the device to its last.
class PrintingMark {
 public:
  explicit PrintingMark(pappl_job_t *job);
  ~PrintingMark();
  PrintingMark(const PrintingMark &) = delete;
  PrintingMark &operator=(const PrintingMark &) = delete;

 private:
  std::string path_;
};

using JobKey = std::pair<int, int>;  // printer id, job id

// Makes the interrupted jobs of STATEFILE aborted and removes their documents (of the spool
// folder) and every mark; the jobs so ended.
std::vector<JobKey> AbortInterruptedJobs(const std::string &stateFile);

// After PAPPL has read the state: the reason of each job so ended.
void ExplainInterruptedJobs(pappl_system_t *system, const std::vector<JobKey> &jobs);

// A timer callback that runs once: every printer starts its first waiting job.
bool StartWaitingJobs(pappl_system_t *system, void *data);

}  // namespace qelprinter
