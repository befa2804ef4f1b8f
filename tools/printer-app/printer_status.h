// The printer's own status, read back over a two-way device (a network socket, USB): asked with
// PJL's INFO STATUS and INFO PAGECOUNT at the printer's status poll and around each job, heard
// unasked during a job (USTATUS DEVICE), and shown as printer-state-reasons, printer-state-message,
// the toner's state on the Supplies page and the printer's page counter on its page. A one-way
// device (file:) is never asked.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "pjl_status.h"

namespace qelprinter {

// The longest wait for one answer; a printer that answers not at all costs a job or a status
// poll this much, once.
inline constexpr std::chrono::milliseconds AnswerTime{2000};
// The status poll asks a printer at most this often, and one that fell silent not again for
// SilentPause (it may not speak PJL at all).
inline constexpr time_t PollInterval = 5;    // seconds
inline constexpr time_t SilentPause = 60;    // seconds

// Whether the device URI's printer can answer: socket and USB devices (and DNS-SD, a socket).
bool TalksBack(const char *deviceUri);
// Whether a job on the printer asks it: it talks back, and has not fallen silent (sent not a
// byte) within SilentPause: a printer that speaks no PJL costs one wait of AnswerTime a
// SilentPause.
bool WorthAsking(pappl_printer_t *printer);

// What the printer last reported, kept per printer (AppContext::reports).
struct PrinterReport {
  int code = 0;            // its last status code, 0 before any
  long pages = -1;         // its page counter, -1 before any
  time_t lastPoll = 0;     // the status poll's last exchange
  time_t silentAt = 0;     // when it last failed to answer
  std::string message;     // its panel's text while something is the matter
};

// One conversation with the printer over its open device, on the one thread that uses it.
class PrinterTalk {
 public:
  // job: the job printing, if any, which shows printer-stopped while it waits.
  PrinterTalk(pappl_printer_t *printer, pappl_device_t *device, pappl_job_t *job = nullptr)
      : printer_(printer), device_(device), job_(job) {}

  enum class Moment { Poll, JobStart, JobEnd };
  // Asks what the moment needs and reads the answer within AnswerTime and the reader's bounds;
  // what it says is set on the printer. False when nothing whole came.
  bool Ask(Moment moment);
  // Takes what the printer sent unasked and has come already, without waiting.
  void Listen();
  // While the printer's last word is that it prints nothing until a person acts (paper out, a
  // jam, an open door), waits for it to say otherwise, until canceled says so. Between jobs it
  // is asked again every few seconds (mayAsk), and one that stops answering is not waited for;
  // inside a job's stream only its unasked messages are heard.
  void WaitWhileStopped(const std::function<bool()> &canceled, bool mayAsk);
  // It answered the first question of the job.
  bool Answered() const { return answered_; }

 private:
  bool Read(std::chrono::milliseconds wait, bool wantStatus, bool wantPages);
  void Apply(const qelstream::PjlAnswerReader &reader);

  pappl_printer_t *printer_;
  pappl_device_t *device_;
  pappl_job_t *job_;
  bool answered_ = false;
  bool stopped_ = false;
  bool closed_ = false;  // the printer closed its side of the connection
  size_t lastBytes_ = 0;  // what the last read took
};

// The status poll (the driver's status callback): asks the printer when it has no jobs, at most
// every PollInterval.
void PollPrinter(pappl_printer_t *printer);

// The toner as the Supplies page and printer-supply list it: its state from the printer's last
// status (low, empty), its level never, since PJL's status does not report one.
void ReportSupplies(pappl_printer_t *printer, pappl_preason_t reasons);

}  // namespace qelprinter
