/*
 * Turns print jobs into the printer's stream and tells PAPPL what the printer can do. Driver
 * describes the printer and installs the raster callbacks; PrintPdf and PrintRasterFile take whole
 * files. The printing steps run inside Guarded, and the three ways in meet in RunJob, which prints
 * a PageSource through the module to the PAPPL device. Between the raster callbacks a RasterJob
 * hangs on the job as its data, from StartRasterJob to EndRasterJob. App holds the one AppContext
 * they share, and CheckRequest judges IPP requests by the same option tables that Driver
 * publishes.
 */
#include "printer_app.h"

#include <fcntl.h>
#include <unistd.h>
#include <varnel/varnel.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "documents.h"
#include "host_error.h"
#include "job_printer.h"
#include "printer_model.h"
#include "raster_spool.h"

namespace qelprinter {
namespace {

using qelhost::FailureKind;
using qelhost::HostError;
using qelhost::PageSource;

// ---------------------------------------------------------------- the job stream to the device

class DeviceSink : public varnel::JobSink {
 public:
  // The device is borrowed: the sink writes to it but neither flushes nor closes it, and RunJob
  // does the flushing.
  explicit DeviceSink(pappl_device_t *device) : device_(device) {}
  int32_t Write(std::span<const uint8_t> bytes) override {
    if (bytes.empty()) return 0;
    if (papplDeviceWrite(device_, bytes.data(), bytes.size()) < 0) {
      // The first failure is kept; later ones return EIO again without replacing it.
      if (firstError_ == 0) firstError_ = EIO;
      return EIO;
    }
    // Counts what the device took: a failed write has returned before this and adds nothing.
    bytesWritten_ += bytes.size();
    return 0;
  }

 private:
  pappl_device_t *device_;
};

// The job's user names the job header's USERNAME on this thread for as long as the job prints.
class JobUserScope {
 public:
  // A job without a user prints under the empty name rather than handing a null on.
  explicit JobUserScope(const char *user) { varnel::SetJobUser(user != nullptr ? user : ""); }
  // Without this the next job on the same thread could start under this user's name.
  ~JobUserScope() { varnel::SetJobUser(""); }
  JobUserScope(const JobUserScope &) = delete;
  JobUserScope &operator=(const JobUserScope &) = delete;
};

// A document whose pages stop at the next band once the job is cancelled.
class JobPages : public PageSource {
 public:
  // Keeps a reference, so the document must live until printing is over; RunJob's callers own it
  // for that long.
  JobPages(PageSource &document, pappl_job_t *job) : document_(document), job_(job) {}
  std::string Name() const override { return document_.Name(); }
  int PageCount() const override { return document_.PageCount(); }
  qelhost::PaperSize PageSize(int page) const override { return document_.PageSize(page); }
  qelhost::PageSizing Sizing(int page) const override { return document_.Sizing(page); }
  std::optional<qelhost::PageMedia> Media(int page) const override {
    return document_.Media(page);
  }
  void RenderRows(int page, const qelhost::RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    // The throw is the way out of the printer's page loop. RunJob catches it, sees that the job is
    // cancelled and reports success, so the Input kind given here does not become a document
    // error.
    if (papplJobIsCanceled(job_)) throw HostError(FailureKind::Input, "the job was cancelled");
    document_.RenderRows(page, layout, firstRow, rows, pixels, stride);
  }

 private:
  PageSource &document_;
  pappl_job_t *job_;
};

using OptionsPtr = std::unique_ptr<pappl_pr_options_t, decltype(&papplJobDeletePrintOptions)>;

// The message goes through "%s" both times because it may hold text from a file or a client, where
// a percent sign would otherwise be read as a format.
void Fail(pappl_job_t *job, pappl_jreason_t reason, const std::string &message) {
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  papplJobSetMessage(job, "%s", message.c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
}

// PAPPL's threads must never see an exception: any that escapes a step aborts the job instead.
template <typename Step>
bool Guarded(pappl_job_t *job, Step step) {
  // Passes on the step's own answer, and false after an exception. Steps catch HostError
  // themselves where they know a better reason; what gets this far is put down to the system.
  try {
    return step();
  } catch (const std::exception &e) {
    Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, e.what());
  } catch (...) {
    Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "an unexpected failure");
  }
  return false;
}

// Input and Module failures are laid to the document; any other kind is reported as the system's
// own.
pappl_jreason_t ReasonFor(FailureKind kind) {
  switch (kind) {
    case FailureKind::Input:
      return PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
    case FailureKind::Module:
      return PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
    default:
      return PAPPL_JREASON_ABORTED_BY_SYSTEM;
  }
}

std::string ContentKeyword(pappl_content_t content) {
  switch (content) {
    case PAPPL_CONTENT_TEXT:
      return "text";
    case PAPPL_CONTENT_PHOTO:
      return "photo";
    case PAPPL_CONTENT_GRAPHIC:
      return "graphics";
    default:
      return "auto";
  }
}

// Gathers what MapJob needs, with the printer's defaults filled in where the job is silent. A job
// without a name leaves the title as JobRequest makes it.
JobRequest RequestOf(pappl_job_t *job, const pappl_pr_options_t &options) {
  JobRequest request;
  if (const char *title = papplJobGetName(job)) request.title = title;
  request.copies = options.copies;
  request.mediaWidth = options.media.size_width;
  request.mediaLength = options.media.size_length;
  request.mediaSource = options.media.source;
  request.mediaType = options.media.type;
  request.resolution = {options.printer_resolution[0], options.printer_resolution[1]};
  if (papplJobGetAttribute(job, "printer-resolution") == nullptr) {
    // Without a resolution of its own a job prints at the printer's default, and at the finest
    // resolution when it asks for high quality.
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    // Relies on Resolutions having its finest entry last. With Driver's defaults a normal job gets
    // 600 x 600 and a high-quality one that last entry.
    request.resolution = options.print_quality == IPP_QUALITY_HIGH
                             ? Resolution{Resolutions.back().x, Resolutions.back().y}
                             : Resolution{data.x_default, data.y_default};
  }
  request.contentOptimize = ContentKeyword(options.print_content_optimize);
  request.twoSided = options.sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE ||
                     options.sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
  // The job's own values, else the printer's defaults (PAPPL 1.3 looks for NAME-default among
  // the job's attributes, where it never is). A default at the option's plain value is left
  // out, so that the settings file, applied first, keeps its say.
  ipp_t *driverAttrs = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
  for (const VendorOption &option : VendorOptions) {
    const std::string name(option.name);
    char value[256];
    // A value the job names is passed on even when it equals the option's plain one, so a client
    // can override the settings file.
    if (ipp_attribute_t *attr = papplJobGetAttribute(job, name.c_str())) {
      ippAttributeString(attr, value, sizeof value);
      request.vendor.emplace_back(name, value);
    } else if (ipp_attribute_t *byDefault =
                   ippFindAttribute(driverAttrs, (name + "-default").c_str(), IPP_TAG_ZERO)) {
      ippAttributeString(byDefault, value, sizeof value);
      // If an option's plain value is "auto", a printer default of "auto" is dropped here, while
      // the same word in the job itself was passed on above.
      if (option.defaultValue != value) request.vendor.emplace_back(name, value);
    }
  }
  // PAPPL hands out a copy of the driver attributes, which the caller must free.
  ippDelete(driverAttrs);
  return request;
}

// Prints the job's pages of `document` through the module to the device. `rasterDocument`: the
// pages bring their own size and resolution (raster), rather than being laid out on the job's
// media (PDF).
bool RunJob(pappl_job_t *job, pappl_device_t *device, const pappl_pr_options_t &options,
            PageSource &document, bool rasterDocument) {
  qelhost::PrintSettings settings;
  try {
    // Settings are mapped before anything is written, so a failure here needs no flush and leaves
    // the device untouched.
    settings = MapJob(RequestOf(job, options), App().settingsFolder);
  } catch (const HostError &e) {
    Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, e.what());
    return false;
  }
  // Raster from a client comes at the resolution it chose from the printer's list; PAPPL's own
  // rendering of an image follows print-quality instead, and is scaled to the job's resolution.
  const char *format = papplJobGetFormat(job);
  const bool clientRaster = format != nullptr && (std::strcmp(format, "image/pwg-raster") == 0 ||
                                                  std::strcmp(format, "image/urf") == 0);
  // Raster pages bring their own paper size, taken from their headers in FormatOf, so the job's
  // media must not be imposed on them.
  if (rasterDocument) settings.paper.reset();
  if (clientRaster && document.PageCount() > 0) {
    // The cast holds because the raster callbacks and PrintRasterFileStep both pass a RasterSpool.
    // Any other PageSource given for a job of these two formats would make it undefined behaviour.
    // The first page's resolution decides for the whole job.
    const RasterPageFormat &first = static_cast<RasterSpool &>(document).Format(0);
    const bool offered = std::any_of(Resolutions.begin(), Resolutions.end(), [&](Resolution r) {
      return r.x == first.dpiX && r.y == first.dpiY;
    });
    if (offered) {
      // Rewrites the entries MapJob made and adds none. A resolution the printer does not list
      // leaves them as they were.
      for (qelhost::Setting &s : settings.settings) {
        if (s.key == "dpi.x") s.value = std::to_string(first.dpiX);
        if (s.key == "dpi.y") s.value = std::to_string(first.dpiY);
      }
    }
  }
  // page-ranges: PAPPL takes one range; the page loop picks its pages.
  const int first = std::max(1, static_cast<int>(options.first_page));
  // Zero means no end was given. A first and last page of 0 become 1 and INT32_MAX, which sets no
  // range at all; 2 and 4 become the single range {2, 4}. The clamp keeps a larger unsigned value
  // from turning negative in the cast.
  const int last = options.last_page == 0 || options.last_page > INT32_MAX
                       ? INT32_MAX
                       : static_cast<int>(options.last_page);
  if (first > 1 || last < INT32_MAX) settings.pages = {{first, last}};
  JobPages pages(document, job);
  if (!rasterDocument) {
    // Pages 3 to 5 of a ten-page document count 3. A range that starts at page 12 of 10 would give
    // 10 - 12 + 1 = -1, which is raised to 0.
    papplJobSetImpressions(job, std::max(0, std::min(last, pages.PageCount()) - first + 1));
  }

  // Declared before the sink and the printer, so it is destroyed after them and the name stays set
  // until both are gone.
  JobUserScope user(papplJobGetUsername(job));
  DeviceSink sink(device);
  qelhost::JobPrinter printer(*App().module, sink, std::move(settings), "the printer");
  if (!rasterDocument) {
    printer.SetProgress([job](const qelhost::PageProgress &progress) {
      // PAPPL adds this number to its count, so each page reports 1. Blank pages put in as padding
      // are not pages of the document and are left out.
      if (!progress.blankPad) papplJobSetImpressionsCompleted(job, 1);
    });
  }
  try {
    // The wrapper is passed instead of the document itself, since a cancel is noticed in its
    // RenderRows.
    PageSource *documents[] = {&pages};
    printer.Print(documents);
  } catch (const HostError &e) {
    // Flushed on every way out of printing, failures included, so that what was already written
    // does not stay in PAPPL's buffer.
    papplDeviceFlush(device);
    // Asked before the error's kind: a cancelled job ends through an exception too, and must not
    // be marked as failed.
    if (papplJobIsCanceled(job)) {
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled; the job stream was ended.");
      return true;
    }
    Fail(job, ReasonFor(e.kind()), e.what());
    return false;
  } catch (const std::exception &e) {
    papplDeviceFlush(device);
    Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, e.what());
    return false;
  }
  papplDeviceFlush(device);
  return true;
}

// ---------------------------------------------------------------- raster

std::optional<RasterPageFormat> FormatOf(const cups_page_header2_t &header, std::string &why) {
  // Checks a page header and turns it into the spool's terms; on nullopt, why holds the text for
  // the user. The callbacks and the file reader share it, so both accept the same rasters.
  RasterPageFormat format;
  format.width = header.cupsWidth;
  format.height = header.cupsHeight;
  format.bitsPerPixel = header.cupsBitsPerPixel;
  format.dpiX = static_cast<int32_t>(header.HWResolution[0]);
  format.dpiY = static_cast<int32_t>(header.HWResolution[1]);
  // The fractional cupsPageSize is preferred where it is set, since PageSize holds whole points.
  // Paper is kept in thousandths of an inch: 612 points give 8500. An A4 width of 595.276 points
  // gives 8268, while the whole 595 would give 8264.
  const double widthPoints =
      header.cupsPageSize[0] > 0 ? double{header.cupsPageSize[0]} : double(header.PageSize[0]);
  const double lengthPoints =
      header.cupsPageSize[1] > 0 ? double{header.cupsPageSize[1]} : double(header.PageSize[1]);
  format.paper = {static_cast<int32_t>(std::lround(widthPoints * 1000 / 72)),
                  static_cast<int32_t>(std::lround(lengthPoints * 1000 / 72))};
  // A raster file's colour space word holds whatever the client sent; read through its enum type,
  // a value outside the enumeration would be undefined, so it is read as the integer it is.
  uint32_t space;
  static_assert(sizeof header.cupsColorSpace == sizeof space);
  std::memcpy(&space, &header.cupsColorSpace, sizeof space);
  switch (space) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
      if (header.cupsBitsPerPixel == 8) return format;
      break;
    case CUPS_CSPACE_K:
      // In this colour space a high value means black, the reverse of the gray ones above; without
      // the flag the page would come out inverted.
      format.blackIsHigh = true;
      if (header.cupsBitsPerPixel == 8) return format;
      break;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
      if (header.cupsBitsPerPixel == 24) return format;
      break;
    default:
      break;
  }
  why = "a raster of " + std::to_string(header.cupsBitsPerPixel) + " bits in colour space " +
        std::to_string(space) + "; the printer takes 8-bit gray or black, or 24-bit RGB";
  return std::nullopt;
}

// A raster job's state between PAPPL's callbacks.
struct RasterJob {
  std::unique_ptr<RasterSpool> spool;
  std::string error;  // the first fault; the job is aborted at its end
};

// Null until StartRasterJobStep has stored a state and again once EndRasterJobStep has taken it,
// so each step tests for it.
RasterJob *RasterOf(pappl_job_t *job) { return static_cast<RasterJob *>(papplJobGetData(job)); }

bool StartRasterJobStep(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
  try {
    // Both objects are made before the job is given the pointer: if the spool throws, the
    // unique_ptr frees the state and the job is left without data.
    auto state = std::make_unique<RasterJob>();
    state->spool = std::make_unique<RasterSpool>(App().spoolDirectory,
                                                 papplJobGetName(job) ? papplJobGetName(job) : "");
    // Ownership passes to the job's data pointer here; EndRasterJobStep takes it back and frees
    // it.
    papplJobSetData(job, state.release());
    return true;
  } catch (const HostError &e) {
    Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, e.what());
    return false;
  }
}

bool StartRasterPageStep(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *,
                         unsigned) {
  RasterJob *state = RasterOf(job);
  if (state == nullptr) return false;
  // After a first fault no more pages are taken, so the error kept is the one that began the
  // trouble.
  if (!state->error.empty()) return false;
  std::string why;
  const std::optional<RasterPageFormat> format = FormatOf(options->header, why);
  try {
    // A raster that cannot be printed takes the same path as a spool failure: the text is stored
    // in state->error, and the job is failed with it in EndRasterJobStep.
    if (!format) throw HostError(FailureKind::Input, why);
    state->spool->StartPage(*format);
  } catch (const HostError &e) {
    state->error = e.what();
    return false;
  }
  return true;
}

bool WriteRasterLineStep(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned y,
                         const unsigned char *line) {
  RasterJob *state = RasterOf(job);
  // Once a fault is stored, the remaining lines are refused without touching the spool.
  if (state == nullptr || !state->error.empty()) return false;
  try {
    state->spool->WriteLine(y, line);
  } catch (const HostError &e) {
    state->error = e.what();
    return false;
  }
  return true;
}

// Reports whether the page went through. It has no Guarded around it because nothing it calls
// throws.
bool EndRasterPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned) {
  RasterJob *state = RasterOf(job);
  return state != nullptr && state->error.empty();
}

bool EndRasterJobStep(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  // Takes the state back into an owner and clears the job's pointer, so every return below frees
  // it and no later call finds a freed object.
  std::unique_ptr<RasterJob> state(RasterOf(job));
  papplJobSetData(job, nullptr);
  if (!state) return false;
  // Tested ahead of the stored error, so a job cancelled halfway is not reported as a bad
  // document.
  if (papplJobIsCanceled(job)) return true;  // nothing was sent yet: no stream to end
  if (!state->error.empty()) {
    Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, state->error);
    return false;
  }
  if (state->spool->PageCount() == 0) {
    Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the document has no pages");
    return false;
  }
  // The device gets its first byte here, after the whole job has been spooled: a fault in the last
  // page means that no page was printed.
  return RunJob(job, device, *options, *state->spool, true);
}

// This wrapper and the next three have the signatures PAPPL expects and run their step inside
// Guarded.
bool StartRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  return Guarded(job, [&] { return StartRasterJobStep(job, options, device); });
}
bool StartRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned page) {
  return Guarded(job, [&] { return StartRasterPageStep(job, options, device, page); });
}
bool WriteRasterLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned y, const unsigned char *line) {
  return Guarded(job, [&] { return WriteRasterLineStep(job, options, device, y, line); });
}
bool EndRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  return Guarded(job, [&] { return EndRasterJobStep(job, options, device); });
}

// ---------------------------------------------------------------- checking options

std::optional<std::string> CheckAttribute(ipp_attribute_t *attr, const VendorOption &option) {
  // Returns the reason for a refusal, or nullopt for a value the printer takes. A list is refused
  // even if each of its values would do.
  if (ippGetCount(attr) != 1) return std::string("takes one value");
  const ipp_tag_t tag = ippGetValueTag(attr);
  const bool syntax =
      (option.kind == OptionKind::Boolean && tag == IPP_TAG_BOOLEAN) ||
      (option.kind == OptionKind::Integer && tag == IPP_TAG_INTEGER) ||
      (option.kind == OptionKind::Keyword && (tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME));
  // The tag is tested first because the text form below hides it: the keyword "true" and the
  // boolean true would look the same to CheckVendorValue.
  if (!syntax) return std::string("wrong syntax ") + ippTagString(tag);
  char text[256];
  ippAttributeString(attr, text, sizeof text);
  return CheckVendorValue(option, text, App().settingsFolder);
}

// The printer has no panel or beeper: identifying it shows the message in its log and state.
void Identify(pappl_printer_t *printer, pappl_identify_actions_t, const char *message) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
                  message != nullptr ? message : "");
}

bool IsJobOperation(ipp_op_t op) {
  // CheckRequest uses this twice: to choose which attribute group is checked and to decide what
  // clients on other hosts may send.
  return op == IPP_OP_PRINT_JOB || op == IPP_OP_VALIDATE_JOB || op == IPP_OP_CREATE_JOB ||
         op == IPP_OP_SEND_DOCUMENT || op == IPP_OP_PRINT_URI || op == IPP_OP_SEND_URI;
}

// A media-source or media-type of a job's media-col that the printer does not have.
ipp_attribute_t *BadMediaMember(ipp_t *media, std::string &why) {
  // A member the client left out passes. ippGetString returns null for a value that is not text,
  // and such a value is refused like an unknown tray.
  if (ipp_attribute_t *source = ippFindAttribute(media, "media-source", IPP_TAG_ZERO)) {
    const char *value = ippGetString(source, 0, nullptr);
    if (value == nullptr ||
        std::none_of(MediaSources.begin(), MediaSources.end(),
                     [&](const MediaSource &s) { return s.keyword == value; })) {
      why = "no such tray";
      return source;
    }
  }
  if (ipp_attribute_t *type = ippFindAttribute(media, "media-type", IPP_TAG_ZERO)) {
    const char *value = ippGetString(type, 0, nullptr);
    if (value == nullptr || std::none_of(MediaTypes.begin(), MediaTypes.end(),
                                         [&](const MediaType &t) { return t.keyword == value; })) {
      why = "not a media type of the printer";
      return type;
    }
  }
  return nullptr;
}

// The first value of the printer's own options in the request that it does not offer.
ipp_attribute_t *FirstBadValue(ipp_t *request, bool defaults, std::string &why) {
  // Walks the attributes in order and stops at the first refusal. With defaults set it looks at
  // the printer group's NAME-default attributes, otherwise at the job group. The attribute
  // returned belongs to the request, so the request must outlive its use.
  for (ipp_attribute_t *attr = ippFirstAttribute(request); attr != nullptr;
       attr = ippNextAttribute(request)) {
    const char *name = ippGetName(attr);
    // Group separators have no name.
    if (name == nullptr) continue;
    std::string_view key(name);
    if (defaults) {
      if (ippGetGroupTag(attr) != IPP_TAG_PRINTER || !key.ends_with("-default")) continue;
      // "-default" is 8 characters long; what remains is the name as VendorOptions lists it.
      key.remove_suffix(8);
    } else if (ippGetGroupTag(attr) != IPP_TAG_JOB) {
      continue;
    }
    if (!defaults && key == "media-col" && ippGetValueTag(attr) == IPP_TAG_BEGIN_COLLECTION) {
      // The refused member itself is returned, not the whole collection, so the answer names the
      // tray or the media type at fault.
      if (ipp_attribute_t *bad = BadMediaMember(ippGetCollection(attr, 0), why)) return bad;
      continue;
    }
    const VendorOption *option = FindVendorOption(key);
    // Attributes outside the printer's own table are passed over here.
    if (option == nullptr) continue;
    if (std::optional<std::string> bad = CheckAttribute(attr, *option)) {
      why = *bad;
      return attr;
    }
  }
  return nullptr;
}

}  // namespace

AppContext &App() {
  // Made on the first call and shared by every thread from then on; C++ runs the initialisation
  // once even if two threads arrive together.
  static AppContext context;
  return context;
}

// Settles two separate matters: whether the request's values are offered, which goes into the IPP
// answer, and whether this client may send the operation, which is the returned status.
http_status_t CheckRequest(pappl_client_t *client, const char *, gid_t, void *) {
  ipp_t *request = papplClientGetRequest(client);
  const bool loopback = httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client)));
  if (request != nullptr) {
    const ipp_op_t op = ippGetOperation(request);
    const bool jobOp = IsJobOperation(op);
    // Create-Job would make its job whatever the answer says: its values are checked when the
    // job starts instead.
    if ((jobOp && op != IPP_OP_CREATE_JOB) || op == IPP_OP_SET_PRINTER_ATTRIBUTES) {
      std::string why;
      // Job operations have their job attributes checked; Set-Printer-Attributes, the one other
      // operation let in here, has its defaults checked.
      if (ipp_attribute_t *bad = FirstBadValue(request, !jobOp, why)) {
        // A refused value does not return at once: the access rule below still decides the status.
        papplClientRespondIPPUnsupported(client, bad);
        papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "%s: %s", ippGetName(bad), why.c_str());
        // These two operations carry a document behind their attributes, which is read here to its
        // end or to an error and thrown away.
        if (op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT) {
          // Without its document the request is not taken: the answer keeps the status that
          // names the refused attribute.
          char buffer[8192];
          http_t *http = papplClientGetHTTP(client);
          while (httpRead2(http, buffer, sizeof buffer) > 0) {
          }
        }
      }
    }
    // Another host may send job operations, ask about the printer and its jobs, and cancel.
    // Set-Printer-Attributes from there gets 403, while the same request over loopback goes on.
    if (loopback || jobOp || op == IPP_OP_GET_PRINTER_ATTRIBUTES || op == IPP_OP_GET_JOBS ||
        op == IPP_OP_GET_JOB_ATTRIBUTES || op == IPP_OP_CANCEL_JOB) {
      return HTTP_STATUS_CONTINUE;
    }
    return HTTP_STATUS_FORBIDDEN;
  }
  // Without an IPP request, as for a web page, the address alone decides.
  return loopback ? HTTP_STATUS_CONTINUE : HTTP_STATUS_FORBIDDEN;
}

static bool PrintPdfStep(pappl_job_t *job, pappl_device_t *device) {
  // A cancel is not a failure, so the step reports success and leaves the job's reasons alone.
  if (papplJobIsCanceled(job)) return true;
  const char *filename = papplJobGetFilename(job);
  if (filename == nullptr) {
    Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the job has no document");
    return false;
  }
  std::unique_ptr<PageSource> document;
  try {
    document = qelhost::OpenDocument(filename);
  } catch (const HostError &e) {
    Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, e.what());
    return false;
  }
  // The page count is known by now and goes to PAPPL with the options. The pointer's deleter frees
  // them on every way out, exceptions included.
  OptionsPtr options(
      papplJobCreatePrintOptions(job, static_cast<unsigned>(document->PageCount()), false),
      &papplJobDeletePrintOptions);
  if (!options) {
    Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "cannot make the job's print options");
    return false;
  }
  // The last argument says the pages are laid out on the job's media, which also lets RunJob count
  // the impressions.
  return RunJob(job, device, *options, *document, false);
}

static bool PrintRasterFileStep(pappl_job_t *job, pappl_device_t *device) {
  if (papplJobIsCanceled(job)) return true;
  const char *filename = papplJobGetFilename(job);
  const int fd = filename != nullptr ? open(filename, O_RDONLY) : -1;
  if (fd < 0) {
    Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
         std::string("cannot open the document: ") + std::strerror(errno));
    return false;
  }
  // cupsRasterClose frees the reader but leaves the descriptor open, so fd is closed separately at
  // the end.
  std::unique_ptr<cups_raster_t, decltype(&cupsRasterClose)> raster(
      cupsRasterOpen(fd, CUPS_RASTER_READ), &cupsRasterClose);
  // The number of pages is not known until the file has been read, hence 0.
  OptionsPtr options(papplJobCreatePrintOptions(job, 0, false), &papplJobDeletePrintOptions);
  bool printed = false;
  try {
    // Tested inside the try, so a file that is no raster is reported through the catch and still
    // reaches the cleanup below.
    if (!raster || !options) throw HostError(FailureKind::Input, "not a raster document");
    RasterSpool spool(App().spoolDirectory, papplJobGetName(job) ? papplJobGetName(job) : "");
    cups_page_header2_t header;
    while (cupsRasterReadHeader2(raster.get(), &header) != 0) {
      std::string why;
      const std::optional<RasterPageFormat> format = FormatOf(header, why);
      if (!format) throw HostError(FailureKind::Input, why);
      // WriteLine is given no length, so a line must be exactly as long as the format implies:
      // 5100 pixels take 5100 bytes at 8 bits and 15300 at 24.
      if (header.cupsBytesPerLine != format->width * format->bitsPerPixel / 8) {
        throw HostError(FailureKind::Input, "a raster page with padded lines");
      }
      spool.StartPage(*format);
      std::vector<uint8_t> line(header.cupsBytesPerLine);
      for (uint32_t y = 0; y < header.cupsHeight; ++y) {
        // A short read means the file ends early. Nothing has been printed yet, so the whole job
        // is refused rather than a part of it printed.
        if (cupsRasterReadPixels(raster.get(), line.data(), header.cupsBytesPerLine) !=
            header.cupsBytesPerLine) {
          throw HostError(FailureKind::Input, "the raster document ends inside page " +
                                                  std::to_string(spool.PageCount()));
        }
        spool.WriteLine(y, line.data());
      }
      // Looked at once per page, after its last line, so the spool holds whole pages when the loop
      // is left.
      if (papplJobIsCanceled(job)) break;
    }
    if (spool.PageCount() == 0)
      throw HostError(FailureKind::Input, "the document has no raster pages");
    papplJobSetImpressions(job, spool.PageCount());
    // Asked again because the loop may have ended through a cancel; the job then counts as dealt
    // with and nothing is sent.
    if (!papplJobIsCanceled(job))
      printed = RunJob(job, device, *options, spool, true);
    else
      printed = true;
  } catch (const HostError &e) {
    Fail(job, ReasonFor(e.kind()), e.what());
  }
  // The reader goes first, since it reads from the descriptor closed next.
  raster.reset();
  close(fd);
  return printed;
}

bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *) {
  return Guarded(job, [&] { return PrintPdfStep(job, device); });
}

bool PrintRasterFile(pappl_job_t *job, pappl_device_t *device, void *) {
  return Guarded(job, [&] { return PrintRasterFileStep(job, device); });
}

// Fills in PAPPL's description of the printer, and returns false for any driver name but this one.
// The tables it publishes are those that RequestOf, CheckAttribute and BadMediaMember read, so
// what is offered and what is accepted change together.
bool Driver(pappl_system_t *, const char *driverName, const char *, const char *,
            pappl_pr_driver_data_t *data, ipp_t **attrs, void *) {
  if (driverName == nullptr || std::strcmp(driverName, DriverName) != 0) return false;

  // The names PAPPL keeps pointers to live as long as the process.
  static const std::vector<std::string> mediaNames = [] {
    std::vector<std::string> names;
    for (const MediaSize &size : MediaSizes()) names.emplace_back(size.pwgName);
    names.push_back(CustomMinName());
    names.push_back(CustomMaxName());
    return names;
  }();

  data->rstartjob_cb = StartRasterJob;
  data->rstartpage_cb = StartRasterPage;
  data->rwriteline_cb = WriteRasterLine;
  data->rendpage_cb = EndRasterPage;
  data->rendjob_cb = EndRasterJob;
  data->identify_cb = Identify;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->format = "image/pwg-raster";
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "qelrender Monochrome Laser");
  data->ppm = 20;
  // In C++ an "or" of C enum values is an integer, hence the cast here and for the colours and
  // sides below.
  data->kind = static_cast<pappl_kind_t>(PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE);
  data->orient_default =
      IPP_ORIENT_PORTRAIT;  // one of the four orientations, as IPP/2.0 clients expect
  data->color_supported =
      static_cast<pappl_color_mode_t>(PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME);
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  // 8-bit gray: the module's own tone curves and screens make the dots.
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  // PAPPL's own renderings come as 8-bit gray too, one of the layouts FormatOf accepts.
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  // Two-sided printing is the manual duplex of this printer: fronts, the flip, then the backs.
  data->duplex = PAPPL_DUPLEX_NORMAL;
  data->sides_supported =
      static_cast<pappl_sides_t>(PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE);
  data->sides_default = PAPPL_SIDES_ONE_SIDED;

  data->num_resolution = static_cast<int>(Resolutions.size());
  for (size_t i = 0; i < Resolutions.size(); ++i) {
    data->x_resolution[i] = Resolutions[i].x;
    data->y_resolution[i] = Resolutions[i].y;
  }
  // RequestOf falls back to these for a job that names no resolution and does not ask for high
  // quality.
  data->x_default = 600;
  data->y_default = 600;
  // PAPPL measures in hundredths of a millimetre: 12 / 72 x 2540 = 423.3.
  data->left_right = 423;  // 12 points, as the print server's driver declares
  data->bottom_top = 423;

  // The custom minimum and maximum are last in the list, so they would be the first to go if it
  // outgrew PAPPL's array.
  data->num_media = static_cast<int>(std::min<size_t>(mediaNames.size(), PAPPL_MAX_MEDIA));
  for (int i = 0; i < data->num_media; ++i)
    data->media[i] = mediaNames[static_cast<size_t>(i)].c_str();
  data->num_source = static_cast<int>(MediaSources.size());
  // PAPPL gets the bare character pointers, so the keywords in these tables must end in a null
  // character and live as long as the process.
  for (size_t i = 0; i < MediaSources.size(); ++i) data->source[i] = MediaSources[i].keyword.data();
  data->num_type = static_cast<int>(MediaTypes.size());
  for (size_t i = 0; i < MediaTypes.size(); ++i) data->type[i] = MediaTypes[i].keyword.data();

  // PWG sizes are in hundredths of a millimetre as well, so they are copied as they are: letter is
  // 21590 by 27940.
  pwg_media_t *letter = pwgMediaForPWG("na_letter_8.5x11in");
  // Reads the margins from data, so it must be called after left_right and bottom_top are set.
  auto fill = [&](pappl_media_col_t &media, const char *source) {
    std::snprintf(media.size_name, sizeof media.size_name, "%s", letter->pwg);
    media.size_width = letter->width;
    media.size_length = letter->length;
    media.left_margin = media.right_margin = data->left_right;
    media.top_margin = media.bottom_margin = data->bottom_top;
    std::snprintf(media.source, sizeof media.source, "%s", source);
    std::snprintf(media.type, sizeof media.type, "%s", MediaTypes[0].keyword.data());
  };
  fill(data->media_default, MediaSources[0].keyword.data());
  // Every tray is declared loaded with letter paper of the first media type; the trays differ in
  // their source alone.
  for (size_t i = 0; i < MediaSources.size() && i < PAPPL_MAX_SOURCE; ++i) {
    fill(data->media_ready[i], MediaSources[i].keyword.data());
  }

  // Attributes already in the set are kept and added to.
  if (*attrs == nullptr) *attrs = ippNew();
  // The module converts colour by its own tone curves, whatever the intent.
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
               nullptr, "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  data->num_vendor = 0;
  // Each option gets its name in the vendor list and a NAME-supported and NAME-default attribute.
  // RequestOf later looks up that NAME-default for jobs that do not name the option.
  for (const VendorOption &option : VendorOptions) {
    data->vendor[data->num_vendor++] = option.name.data();
    const std::string supported = std::string(option.name) + "-supported";
    const std::string byDefault = std::string(option.name) + "-default";
    switch (option.kind) {
      case OptionKind::Boolean:
        ippAddBoolean(*attrs, IPP_TAG_PRINTER, supported.c_str(), 1);
        ippAddBoolean(*attrs, IPP_TAG_PRINTER, byDefault.c_str(), option.defaultValue == "true");
        break;
      case OptionKind::Integer:
        ippAddIntegers(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, supported.c_str(),
                       static_cast<int>(ToneSteps.size()), ToneSteps.data());
        // stoi throws on text that does not begin with a number, so an Integer option's default in
        // the table must be one.
        ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, byDefault.c_str(),
                      std::stoi(std::string(option.defaultValue)));
        break;
      case OptionKind::Keyword: {
        // The choices depend on the settings folder, so App().settingsFolder must be set before
        // this callback runs.
        const std::vector<std::string> choices = KeywordChoices(option, App().settingsFolder);
        std::vector<const char *> values;
        for (const std::string &choice : choices) values.push_back(choice.c_str());
        // The pointers lead into choices, which ends with this case; ippAddStrings copies the
        // text, as the tag is not marked constant.
        ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                      static_cast<int>(values.size()), nullptr, values.data());
        ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, byDefault.c_str(), nullptr,
                     std::string(option.defaultValue).c_str());
        break;
      }
    }
  }
  return true;
}

}  // namespace qelprinter
