/*
 * Keeps an empty file in the state directory for as long as a job's PrintingMark lives, so a file
 * found at the next start tells of a job whose end never came. AbortInterruptedJobs edits the
 * saved state as plain text, so it has to run before PAPPL loads that file. The keys it returns go
 * to ExplainInterruptedJobs once PAPPL has the jobs in memory, since messages are set on live job
 * objects. StartWaitingJobs needs neither and works on the running system.
 */
#include "job_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "app_context.h"

// PAPPL's own check of a printer's waiting jobs, which it runs only when a job arrives or ends.
extern "C" void _papplPrinterCheckJobs(pappl_printer_t *printer);

namespace qelprinter {
namespace {

constexpr const char *InterruptedMessage =
    "the server stopped while the job printed; it is not printed again";

std::string MarksFolder() { return App().stateDirectory + "/printing"; }

std::string MarkName(int printer, int job) {
  return std::to_string(printer) + "-" + std::to_string(job);
}

// Each mark is removed as it is read, so that it counts for one start only.
std::vector<JobKey> Marks() {
  std::vector<JobKey> marks;
  DIR *folder = opendir(MarksFolder().c_str());
  if (folder == nullptr) return marks;
  while (const dirent *entry = readdir(folder)) {
    int printer = 0, job = 0;
    char end = 0;
    // The %c catches leftovers: 3-17 fills two fields and is taken, 3-17x fills three and is
    // passed over.
    if (std::sscanf(entry->d_name, "%d-%d%c", &printer, &job, &end) == 2) {
      marks.emplace_back(printer, job);
    }
    if (entry->d_name[0] != '.') unlinkat(dirfd(folder), entry->d_name, 0);
  }
  closedir(folder);
  return marks;
}

// The value of NAME in a state file line of NAME="VALUE" options.
std::string OptionValue(const std::string &line, const char *name) {
  int count = 0;
  cups_option_t *options = nullptr;
  count = cupsParseOptions(line.c_str(), count, &options);
  const char *value = cupsGetOption(name, count, options);
  // Copied before cupsFreeOptions, which frees the string that value points to.
  std::string text = value != nullptr ? value : "";
  cupsFreeOptions(count, options);
  return text;
}

// Sets option NAME of a state file line to the number VALUE (PAPPL writes every value in quotes,
// and a quote inside one with a backslash: ` NAME="` starts that option and nothing else).
void SetOption(std::string &line, const std::string &name, const std::string &value) {
  const std::string start = " " + name + "=\"";
  const size_t at = line.find(start);
  if (at == std::string::npos) {
    line += start + value + "\"";
    return;
  }
  // With state="5" and the value 8, from is at the 5 and end at its closing quote, so the quotes
  // stay.
  const size_t from = at + start.size();
  const size_t end = line.find('"', from);
  line.replace(from, end == std::string::npos ? std::string::npos : end - from, value);
}

}  // namespace

// The name alone carries the printer and job ids. A mark that cannot be created raises no error
// here.
PrintingMark::PrintingMark(pappl_job_t *job) {
  mkdir(MarksFolder().c_str(), 0700);
  path_ = MarksFolder() + "/" +
          MarkName(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job));
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

PrintingMark::~PrintingMark() { unlink(path_.c_str()); }

std::vector<JobKey> AbortInterruptedJobs(const std::string &stateFile) {
  // Read before the state file is opened, so the marks go even when there is no state file.
  const std::vector<JobKey> marks = Marks();
  std::ifstream in(stateFile);
  if (!in) return {};
  std::vector<JobKey> aborted;
  std::ostringstream out;
  // A Job line belongs to the last <Printer line above it.
  int printer = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("<Printer ")) {
      printer = std::atoi(OptionValue(line.substr(9, line.size() - 10), "id").c_str());
    } else if (line.starts_with("Job ")) {
      // A copy from before the edits: SetOption changes line, while the reasons and filename below
      // are read from the old values.
      const std::string options = line.substr(4);
      const int job = std::atoi(OptionValue(options, "id").c_str());
      const int state = std::atoi(OptionValue(options, "state").c_str());
      const bool marked =
          std::find(marks.begin(), marks.end(), JobKey{printer, job}) != marks.end();
      // IPP counts pending 3, held 4, processing 5, stopped 6, and ended jobs higher. A 5 is
      // aborted even without a mark; a mark also catches a job still saved as 3. A marked job
      // saved as 9, completed, stays as it is.
      if (state == IPP_JSTATE_PROCESSING || (marked && state < IPP_JSTATE_STOPPED)) {
        const unsigned reasons =
            (static_cast<unsigned>(std::atoi(OptionValue(options, "state_reasons").c_str())) |
             PAPPL_JREASON_ABORTED_BY_SYSTEM) &
            ~static_cast<unsigned>(PAPPL_JREASON_JOB_PRINTING);
        SetOption(line, "state", std::to_string(IPP_JSTATE_ABORTED));
        SetOption(line, "state_reasons", std::to_string(reasons));
        SetOption(line, "completed", std::to_string(std::time(nullptr)));
        const std::string document = OptionValue(options, "filename");
        if (document.starts_with(App().spoolDirectory + "/")) unlink(document.c_str());
        aborted.emplace_back(printer, job);
      }
    }
    out << line << '\n';
  }
  in.close();
  if (aborted.empty()) return aborted;
  const std::string fresh = stateFile + ".new";
  {
    // The old state file is replaced only after the new one is written and flushed, so a failed
    // write leaves it in place.
    std::ofstream file(fresh, std::ios::trunc);
    file << out.str();
    if (!file.flush()) return {};
  }
  if (std::rename(fresh.c_str(), stateFile.c_str()) != 0) return {};
  return aborted;
}

void ExplainInterruptedJobs(pappl_system_t *system, const std::vector<JobKey> &jobs) {
  for (const auto &[printerId, jobId] : jobs) {
    pappl_printer_t *printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
    pappl_job_t *job = printer != nullptr ? papplPrinterFindJob(printer, jobId) : nullptr;
    if (job == nullptr) continue;
    papplJobSetMessage(job, "%s", InterruptedMessage);
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Aborted: %s.", InterruptedMessage);
  }
}

bool StartWaitingJobs(pappl_system_t *system, void *) {
  papplSystemIteratePrinters(
      system, [](pappl_printer_t *printer, void *) { _papplPrinterCheckJobs(printer); }, nullptr);
  // False keeps the timer from firing again.
  return false;
}

}  // namespace qelprinter
