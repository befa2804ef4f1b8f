#include "driver.h"

#include <algorithm>
#include <memory>
#include <ctime>
#include <map>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app_context.h"
#include "file_device.h"
#include "page_placement.h"
#include "printer_icons.h"
#include "printer_model.h"
#include "printer_status.h"
#include "raster_callbacks.h"
#include "web_page.h"

namespace qelprinter {
namespace {

// The printer has no panel, lamp or beeper: identifying it puts identify-printer-requested in
// its state for a while (print dialogs and `lpstat -l` show it) and the message in its log.
constexpr time_t IdentifyShown = 30;  // seconds

// Called by PAPPL without the printer's lock.
void Identify(pappl_printer_t *printer, pappl_identify_actions_t, const char *message) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
                  message != nullptr ? message : "");
  AppContext &app = AppOf(printer);
  {
    std::lock_guard lock(app.identifyMutex);
    app.identifying[papplPrinterGetID(printer)] = time(nullptr);
  }
  papplPrinterSetReasons(printer, PAPPL_PREASON_IDENTIFY_PRINTER_REQUESTED, PAPPL_PREASON_NONE);
}

void EndIdentifying(pappl_printer_t *printer, void *data) {
  AppContext &app = AppFrom(data);
  {
    std::lock_guard lock(app.identifyMutex);
    const auto entry = app.identifying.find(papplPrinterGetID(printer));
    if (entry == app.identifying.end() || time(nullptr) - entry->second < IdentifyShown) return;
    app.identifying.erase(entry);
  }
  papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_IDENTIFY_PRINTER_REQUESTED);
}

// PAPPL's status poll, before it answers a client about the printer when no job prints.
bool Status(pappl_printer_t *printer) {
  if (papplPrinterGetSupplies(printer, 0, nullptr) == 0) {
    ReportSupplies(printer, PAPPL_PREASON_NONE);
  }
  PollPrinter(printer);
  return true;
}

// The common combinations, which print dialogs offer as choices (job-presets-supported).
void AddPresets(ipp_t *attrs) {
  struct Preset {
    const char *name;
    ipp_quality_t quality;
    const char *sides;
  };
  constexpr Preset presets[] = {
      {"economy", IPP_QUALITY_DRAFT, "one-sided"},
      {"two-sided", IPP_QUALITY_NORMAL, "two-sided-long-edge"},
      {"economy-two-sided", IPP_QUALITY_DRAFT, "two-sided-long-edge"},
      {"best", IPP_QUALITY_HIGH, "one-sided"},
  };
  ipp_attribute_t *list = nullptr;
  for (const Preset &preset : presets) {
    ipp_t *col = ippNew();
    ippAddString(col, IPP_TAG_ZERO, IPP_TAG_NAME, "preset-name", nullptr, preset.name);
    ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_ENUM, "print-quality", preset.quality);
    ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "sides", nullptr, preset.sides);
    if (list == nullptr) {
      list = ippAddCollection(attrs, IPP_TAG_PRINTER, "job-presets-supported", col);
    } else {
      ippSetCollection(attrs, &list, ippGetCount(list), col);
    }
    ippDelete(col);
  }
}

}  // namespace

void ListSupplies(pappl_printer_t *printer, void *) { ReportSupplies(printer, PAPPL_PREASON_NONE); }

void EndIdentifyingPrinters(AppContext &app, pappl_system_t *system) {
  papplSystemIteratePrinters(system, EndIdentifying, &app);
}

AppContext &AppOf(pappl_printer_t *printer) {
  // The driver data is a large structure, copied whole.
  const auto data = std::make_unique<pappl_pr_driver_data_t>();
  papplPrinterGetDriverData(printer, data.get());
  return AppFrom(data->extension);
}

AppContext &AppOf(pappl_job_t *job) { return AppOf(papplJobGetPrinter(job)); }

bool Driver(pappl_system_t *system, const char *driverName, const char *deviceUri, const char *,
            pappl_pr_driver_data_t *data, ipp_t **attrs, void *context) {
  if (driverName == nullptr || std::strcmp(driverName, DriverName) != 0) return false;
  AppContext &app = AppFrom(context);
  // Where the callbacks PAPPL gives only the printer or the job find the server (AppOf).
  data->extension = &app;
  // A file: device this server may not write through makes no printer (nor keeps one of the
  // state file).
  if (const std::optional<std::string> why = FileDeviceRefusal(deviceUri)) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s: %s", deviceUri, why->c_str());
    return false;
  }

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
  data->status_cb = Status;
  data->testpage_cb = TestPageFile;
  data->has_supplies = true;
  for (size_t i = 0; i < std::size(Icons); ++i) {
    data->icons[i].data = Icons[i].data;
    data->icons[i].datalen = Icons[i].size;
  }
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->format = "image/pwg-raster";
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "qelrender Monochrome Laser");
  data->ppm = 20;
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
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  // Two-sided printing is the manual duplex of this printer: fronts, the flip, then the backs,
  // which the page loop turns by 180 degrees for the short edge. So clients send every back
  // as it is to look (pwg-raster-document-sheet-back normal), and the job's page choice decides
  // which pages are backs.
  data->duplex = PAPPL_DUPLEX_NORMAL;
  data->sides_supported = static_cast<pappl_sides_t>(
      PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE);
  data->sides_default = PAPPL_SIDES_ONE_SIDED;

  data->num_resolution = static_cast<int>(Resolutions.size());
  for (size_t i = 0; i < Resolutions.size(); ++i) {
    data->x_resolution[i] = Resolutions[i].x;
    data->y_resolution[i] = Resolutions[i].y;
  }
  data->x_default = 600;
  data->y_default = 600;
  // What the printer cannot reach, in hundredths of a millimetre: 423 for 12 points.
  data->left_right = static_cast<int>(qelbase::PrintableMarginPoints * 2540 / 72);
  data->bottom_top = data->left_right;

  data->num_media = static_cast<int>(std::min<size_t>(mediaNames.size(), PAPPL_MAX_MEDIA));
  for (int i = 0; i < data->num_media; ++i)
    data->media[i] = mediaNames[static_cast<size_t>(i)].c_str();
  data->num_source = static_cast<int>(MediaSources.size());
  for (size_t i = 0; i < MediaSources.size(); ++i) data->source[i] = MediaSources[i].keyword.data();
  data->num_type = static_cast<int>(MediaTypes.size());
  for (size_t i = 0; i < MediaTypes.size(); ++i) data->type[i] = MediaTypes[i].keyword.data();

  // The system's paper, or Letter (AppContext::defaultMedia); a printer of the state file then
  // takes its saved default and ready media in place of these.
  pwg_media_t *paper = pwgMediaForPWG(app.defaultMedia.c_str());
  if (paper == nullptr) paper = pwgMediaForPWG("na_letter_8.5x11in");
  auto fill = [&](pappl_media_col_t &media, const char *source) {
    std::snprintf(media.size_name, sizeof media.size_name, "%s", paper->pwg);
    media.size_width = paper->width;
    media.size_length = paper->length;
    media.left_margin = media.right_margin = data->left_right;
    media.top_margin = media.bottom_margin = data->bottom_top;
    std::snprintf(media.source, sizeof media.source, "%s", source);
    std::snprintf(media.type, sizeof media.type, "%s", MediaTypes[0].keyword.data());
  };
  fill(data->media_default, MediaSources[0].keyword.data());
  for (size_t i = 0; i < MediaSources.size() && i < PAPPL_MAX_SOURCE; ++i) {
    fill(data->media_ready[i], MediaSources[i].keyword.data());
  }

  if (*attrs == nullptr) *attrs = ippNew();
  // The module converts colour by its own tone curves, whatever the intent.
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
               nullptr, "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  AddPresets(*attrs);
  data->num_vendor = 0;
  for (const VendorOption &option : VendorOptions()) {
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
                       static_cast<int>(option.steps.size()), option.steps.data());
        ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, byDefault.c_str(),
                      std::stoi(std::string(option.defaultValue)));
        break;
      case OptionKind::Keyword: {
        const std::vector<std::string> choices = KeywordChoices(option, app.settingsFolder);
        std::vector<const char *> values;
        for (const std::string &choice : choices) values.push_back(choice.c_str());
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
