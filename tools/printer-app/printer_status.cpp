/*
 * Asks a printer over PJL how it is and turns the answer into PAPPL's state reasons, status
 * message, page counter and supplies. Ask writes a question and leaves the answer to Read, which
 * collects bytes until a deadline and hands them to Apply; Listen uses the same Read without a
 * question, and WaitWhileStopped repeats both. What was heard is kept per printer in app.reports
 * under reportsMutex, while stopped_, closed_ and lastBytes_ belong to one conversation.
 * WorthAsking and PollPrinter decide from the report whether to ask at all.
 */
#include "printer_status.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "app_context.h"

namespace qelprinter {
namespace {

using Clock = std::chrono::steady_clock;
using qelstream::ConditionOf;
using qelstream::PjlAnswerReader;
using qelstream::PjlCondition;
using qelstream::PjlDeviceStatus;

// The reasons this reader sets, and so the only ones it clears.
constexpr pappl_preason_t OwnReasons = PAPPL_PREASON_OTHER | PAPPL_PREASON_DOOR_OPEN |
                                       PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_JAM |
                                       PAPPL_PREASON_OFFLINE | PAPPL_PREASON_TONER_EMPTY |
                                       PAPPL_PREASON_TONER_LOW;

// A keyword outside the table becomes PAPPL_PREASON_OTHER, so an unfamiliar reason still shows. A
// bit added here must be in OwnReasons too, or Apply would set it and never clear it.
pappl_preason_t ReasonBit(std::string_view keyword) {
  static constexpr std::pair<std::string_view, pappl_preason_t> bits[] = {
      {"other", PAPPL_PREASON_OTHER},         {"door-open", PAPPL_PREASON_DOOR_OPEN},
      {"media-empty", PAPPL_PREASON_MEDIA_EMPTY}, {"media-jam", PAPPL_PREASON_MEDIA_JAM},
      {"offline", PAPPL_PREASON_OFFLINE},     {"toner-empty", PAPPL_PREASON_TONER_EMPTY},
      {"toner-low", PAPPL_PREASON_TONER_LOW},
  };
  for (const auto &[name, bit] : bits) {
    if (name == keyword) return bit;
  }
  return PAPPL_PREASON_OTHER;
}

// The PJL job of questions: the UEL framing around PJL lines, outside any print job.
std::string Request(PrinterTalk::Moment moment) {
  std::string request = "\x1b%-12345X@PJL\r\n";
  if (moment == PrinterTalk::Moment::JobStart) request += "@PJL USTATUS DEVICE=ON\r\n";
  request += "@PJL INFO STATUS\r\n";
  // Ask waits for a page count under this same condition; if the two differed, Read would wait out
  // its deadline for a count that was not asked for.
  if (moment != PrinterTalk::Moment::JobStart) request += "@PJL INFO PAGECOUNT\r\n";
  if (moment == PrinterTalk::Moment::JobEnd) request += "@PJL USTATUS DEVICE=OFF\r\n";
  request += "\x1b%-12345X";
  return request;
}

// Callers hold reportsMutex for as long as they use the reference.
PrinterReport &ReportOf(AppContext &app, pappl_printer_t *printer) {
  return app.reports[papplPrinterGetID(printer)];
}

}  // namespace

bool TalksBack(const char *deviceUri) {
  if (deviceUri == nullptr) return false;
  const std::string_view uri(deviceUri);
  return uri.starts_with("socket://") || uri.starts_with("usb://") ||
         uri.starts_with("dnssd://");
}

bool WorthAsking(pappl_printer_t *printer) {
  if (!TalksBack(papplPrinterGetDeviceURI(printer))) return false;
  AppContext &app = AppOf(printer);
  std::lock_guard lock(app.reportsMutex);
  const PrinterReport &report = ReportOf(app, printer);
  // A printer silent at second 1000 is asked again from second 1060 on; 0 means that it was not
  // silent at the last question, or has had none.
  return report.silentAt == 0 || time(nullptr) - report.silentAt >= SilentPause;
}

bool PrinterTalk::Ask(Moment moment) {
  const std::string request = Request(moment);
  const bool sent = papplDeviceWrite(device_, request.data(), request.size()) >= 0;
  papplDeviceFlush(device_);
  // Read sets this, but a failed write skips Read; the 0 then makes the printer count as silent.
  lastBytes_ = 0;
  const bool heard = sent && Read(AnswerTime, true, moment != Moment::JobStart);
  if (moment == Moment::JobStart) answered_ = heard;
  // Silent: not a byte came. One that sent bytes but no answer (Read logged it) is asked again.
  const bool silent = !heard && lastBytes_ == 0;
  // Locked only after Read, because Apply takes the same mutex and because the wait for an answer
  // should not hold up other printers' reports.
  AppContext &app = AppOf(printer_);
  std::lock_guard lock(app.reportsMutex);
  PrinterReport &report = ReportOf(app, printer_);
  if (silent && report.silentAt == 0) {
    papplLogPrinter(printer_, PAPPL_LOGLEVEL_INFO,
                    "The printer did not answer its status request within %lld ms; its state "
                    "is not known.",
                    static_cast<long long>(AnswerTime.count()));
  }
  // Each silent question restarts the pause, and a single byte ends it, even where no status could
  // be made of it.
  report.silentAt = silent ? time(nullptr) : 0;
  if (moment == Moment::Poll) report.lastPoll = time(nullptr);
  return heard;
}

void PrinterTalk::Listen() { Read(std::chrono::milliseconds(0), false, false); }

// Feeds the reader until what was wanted has come, the deadline passes, the connection closes or
// the byte bound is reached. With nothing wanted it goes on only while bytes keep coming.
bool PrinterTalk::Read(std::chrono::milliseconds wait, bool wantStatus, bool wantPages) {
  const qelstream::PjlAnswerBounds bounds;
  PjlAnswerReader reader(bounds);
  const Clock::time_point deadline = Clock::now() + wait;
  std::array<uint8_t, 1024> buffer{};
  for (;;) {
    // Taken before the read, so a wait of 0 still makes one read, with a timeout of 0. With 2000
    // ms left the timeout is 250, with 100 ms left it is 100.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Short waits, so that the deadline holds whatever the device's own wait is.
    papplDeviceSetReadTimeout(device_, static_cast<int>(std::clamp<int64_t>(left.count(), 0, 250)));
    // Keeps within the reader's bound: with 300 bytes to go, room is 300 and not 1024. At room 0
    // nothing is read, and got becomes -1 so that it is not taken for a closed connection.
    const size_t room = std::min(buffer.size(), bounds.maxBytes - reader.BytesTaken());
    const ssize_t got = room == 0 ? -1 : papplDeviceRead(device_, buffer.data(), room);
    if (got > 0) reader.Feed({buffer.data(), static_cast<size_t>(got)});
    if (got == 0) closed_ = true;  // the printer closed its side
    if (reader.Cut() || room == 0) {
      papplLogPrinter(printer_, PAPPL_LOGLEVEL_WARN,
                      "The printer's answer was cut at %lu bytes; the rest is not read.",
                      static_cast<unsigned long>(reader.BytesTaken()));
      break;
    }
    if (closed_) break;
    if (wantStatus || wantPages) {
      // A negative got does not end a read that waits for something; the loop tries again until
      // the deadline.
      const bool whole = (!wantStatus || !reader.Statuses().empty()) &&
                         (!wantPages || reader.PageCount().has_value());
      if (whole || left.count() <= 0) break;
    } else if (got <= 0) {
      break;  // listening: only what had come
    }
  }
  // The last short timeout, perhaps 0 ms, must not stay on the device for its next use.
  papplDeviceSetReadTimeout(device_, -1);
  lastBytes_ = reader.BytesTaken();
  if (reader.BytesTaken() > 0 && reader.Statuses().empty() && !reader.PageCount()) {
    papplLogPrinter(printer_, PAPPL_LOGLEVEL_INFO,
                    "The printer's answer (%lu bytes) holds no status; nothing is made of it.",
                    static_cast<unsigned long>(reader.BytesTaken()));
  }
  Apply(reader);
  return !reader.Statuses().empty() || reader.PageCount().has_value();
}

void PrinterTalk::Apply(const PjlAnswerReader &reader) {
  AppContext &app = AppOf(printer_);
  std::lock_guard lock(app.reportsMutex);
  PrinterReport &report = ReportOf(app, printer_);
  const std::optional<int64_t> &pages = reader.PageCount();
  if (pages && *pages != report.pages) {
    report.pages = static_cast<long>(*pages);
    papplLogPrinter(printer_, PAPPL_LOGLEVEL_INFO, "The printer's page counter: %ld.",
                    report.pages);
  }
  // The last status heard that the table knows says how the printer is now; others change
  // nothing.
  std::optional<PjlCondition> condition;
  const PjlDeviceStatus *status = nullptr;
  // Later entries replace earlier ones: paper out followed by ready leaves ready, and an unknown
  // status after that does not change it.
  for (const PjlDeviceStatus &heard : reader.Statuses()) {
    PjlCondition meaning = ConditionOf(heard);
    if (!meaning.known) continue;
    condition = std::move(meaning);
    status = &heard;
  }
  if (!condition) {
    // A count without a known status updates only the counter; the reasons, the message and
    // stopped_ stay as they were.
    if (pages) papplPrinterSetDeviceStatus(printer_, report.message.c_str(), report.pages);
    return;
  }
  pappl_preason_t add = PAPPL_PREASON_NONE;
  std::string keywords;
  for (const std::string &reason : condition->reasons) {
    add |= ReasonBit(reason);
    keywords += (keywords.empty() ? "" : ", ") + reason;
  }
  // Only a change of code is logged, so that regular polls do not repeat the same line.
  if (status->code != report.code) {
    papplLogPrinter(printer_, PAPPL_LOGLEVEL_INFO, "The printer reports %d \"%s\": %s.",
                    status->code, status->display.c_str(),
                    keywords.empty() ? "ready" : keywords.c_str());
  }
  report.code = status->code;
  // The panel's words while something is the matter; PAPPL's own ("Idle.", "Printing.") else.
  report.message = add != PAPPL_PREASON_NONE ? status->display : std::string();
  stopped_ = condition->stopped;
  // Going from media-empty to door-open adds the one and removes the other in one call; reasons
  // outside OwnReasons are left alone.
  papplPrinterSetReasons(printer_, add, OwnReasons & ~add);
  papplPrinterSetDeviceStatus(printer_, report.message.c_str(), report.pages);
  ReportSupplies(printer_, add);
}

void PrinterTalk::WaitWhileStopped(const std::function<bool()> &canceled, bool mayAsk) {
  if (!stopped_) return;
  papplLogPrinter(printer_, PAPPL_LOGLEVEL_INFO, "Waiting for the printer to be ready.");
  if (job_ != nullptr) papplJobSetReasons(job_, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
  while (stopped_ && !closed_ && !canceled()) {
    // Its unasked messages meanwhile, a while at a time so that a cancel is seen.
    Read(std::chrono::milliseconds(mayAsk ? 2000 : 1000), true, false);
    // Read may have brought the change already, so the question is put only while the printer is
    // still stopped. A round can take 2 s of listening and 2 s for the answer, so a cancel may be
    // seen only after about 4 s.
    if (mayAsk && stopped_ && !closed_ && !Ask(Moment::Poll)) {
      break;  // silent now: its state is not known, and not waited for
    }
  }
  // Each way out of the loop comes through here, so the job does not keep the reason after a
  // cancel or a closed connection.
  if (job_ != nullptr) papplJobSetReasons(job_, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
  if (!stopped_) papplLogPrinter(printer_, PAPPL_LOGLEVEL_INFO, "The printer is ready again.");
}

void PollPrinter(pappl_printer_t *printer) {
  // A printer with jobs is asked by them; the poll would only hold the device from the next.
  if (papplPrinterGetNumberOfActiveJobs(printer) > 0 || !WorthAsking(printer)) return;
  {
    // The block releases the mutex before the device is opened, since Ask locks it again. Only Ask
    // updates lastPoll, so a poll that could not open the device does not start a new interval.
    AppContext &app = AppOf(printer);
    std::lock_guard lock(app.reportsMutex);
    if (time(nullptr) - ReportOf(app, printer).lastPoll < PollInterval) return;
  }
  pappl_device_t *device = papplPrinterOpenDevice(printer);
  if (device == nullptr) return;  // printing, or it cannot be reached
  PrinterTalk talk(printer, device);
  talk.Ask(PrinterTalk::Moment::Poll);
  papplPrinterCloseDevice(printer);
}

void ReportSupplies(pappl_printer_t *printer, pappl_preason_t reasons) {
  pappl_supply_t toner{};
  toner.color = PAPPL_SUPPLY_COLOR_BLACK;
  // Empty wins where both bits are set. The text brings its own separator: low gives "Black toner
  // (low; level not reported)", and neither bit gives "Black toner (level not reported)".
  const char *state = (reasons & PAPPL_PREASON_TONER_EMPTY) != 0 ? "empty; "
                      : (reasons & PAPPL_PREASON_TONER_LOW) != 0 ? "low; "
                                                                 : "";
  std::snprintf(toner.description, sizeof toner.description, "Black toner (%slevel not reported)",
                state);
  toner.is_consumed = true;
  toner.level = -2;  // IPP's unknown: PJL's status reports no level
  toner.type = PAPPL_SUPPLY_TYPE_TONER;
  papplPrinterSetSupplies(printer, 1, &toner);
}

}  // namespace qelprinter
