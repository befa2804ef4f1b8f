#include "job_printer.h"

#include <varnel/varnel.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <system_error>
#include <thread>

#include "qelrender/qelrender.h"
#include "host_error.h"
#include "paper_catalogue.h"
#include "path_name.h"
#include "turned_pages.h"

using qelbase::CancelCheck;
using qelbase::FailureKind;
using qelbase::FeedProblem;
using qelbase::FileNameStart;
using qelbase::HostError;
using qelbase::PageMedia;
using qelbase::PageSource;
using qelbase::PaperSize;
using qelbase::RasterLayout;

namespace qelhost {
namespace {

constexpr int32_t FlipEvent = 1;
// While alive, looks at the host's cancel every CancelPoll, and once it says so asks every
// document to give up what it renders (PageSource::Cancel): a band of a slow page then ends
// within a moment, not when it is done.
class CancelWatch {
 public:
  static constexpr std::chrono::milliseconds CancelPoll{50};

  CancelWatch(const CancelCheck &canceled, std::span<PageSource *const> documents) {
    if (!canceled) return;
    try {
      thread_ = std::thread([this, &canceled, documents] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!woken_.wait_for(lock, CancelPoll, [this] { return done_; })) {
          if (canceled()) {
            for (PageSource *document : documents) document->Cancel();
            return;
          }
        }
      });
    } catch (const std::system_error &) {
      // No thread to spare: the page loop still looks at the cancel between bands.
    }
  }
  ~CancelWatch() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      done_ = true;
    }
    woken_.notify_one();
    thread_.join();
  }
  CancelWatch(const CancelWatch &) = delete;
  CancelWatch &operator=(const CancelWatch &) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

std::vector<Setting> EffectiveSettings(const PrintSettings &settings) {
  std::vector<Setting> effective;
  for (const SettingKey &key : SettingKeys()) {
    Setting setting{std::string(key.key), std::string(key.defaultValue)};
    const auto first = [&](const std::vector<Setting> &list) {
      return std::find_if(list.begin(), list.end(),
                          [&](const Setting &s) { return s.key == key.key; });
    };
    if (const auto oem = first(settings.settings); oem != settings.settings.end()) {
      setting.value = oem->value;
    } else if (const auto ini = first(settings.configSettings);
               ini != settings.configSettings.end()) {
      setting.value = ini->value;
    }
    effective.push_back(std::move(setting));
  }
  return effective;
}

std::string ApplyManualDuplexRule(PrintSettings &settings) {
  bool duplex = false, suppress = false;
  for (const Setting &setting : EffectiveSettings(settings)) {
    if (setting.key == "manualduplex") duplex = SettingIsOn(setting.value);
    if (setting.key == "ignoreblankpage") suppress = SettingIsOn(setting.value);
  }
  if (!duplex || !suppress) return {};
  auto &list = settings.settings;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const Setting &s) { return s.key == "ignoreblankpage"; }),
             list.end());
  list.push_back({"ignoreblankpage", "FALSE"});
  return "manual duplex prints blank pages as empty sides, so that every back lands on its own "
         "sheet: blank pages are not left out of this job";
}

bool ShortEdgeDuplex(const PrintSettings &settings) {
  // The module keeps the mode in a byte.
  static const uint32_t rotated = FlagsValue("QEL_DUPLEX_MODE_ROTATED").value_or(1);
  bool duplex = false, shortEdge = false;
  for (const Setting &setting : EffectiveSettings(settings)) {
    if (setting.key == "manualduplex") duplex = SettingIsOn(setting.value);
    if (setting.key == "duplexMode") {
      const std::optional<uint32_t> mode = FlagsValue(setting.value);
      shortEdge = mode && (*mode & 0xFF) == rotated;
    }
  }
  return duplex && shortEdge;
}

std::vector<int> ManualDuplexOrder(int pageCount) {
  std::vector<int> order;
  const int sheets = (pageCount + 1) / 2;
  for (int sheet = 0; sheet < sheets; ++sheet) order.push_back(2 * sheet);
  if (pageCount < 2) return order;  // one page: no back to print, nothing to turn over
  order.push_back(Flip);
  for (int sheet = sheets - 1; sheet >= 0; --sheet) {
    const int back = 2 * sheet + 1;
    order.push_back(back < pageCount ? back : -1);
  }
  return order;
}

JobPrinter::JobPrinter(const RenderModule &module, varnel::JobSink &sink, PrintSettings settings,
                       std::string outputName, CancelCheck canceled)
    : module_(module),
      sink_(sink),
      settings_(std::move(settings)),
      outputName_(std::move(outputName)),
      canceled_(std::move(canceled)) {
  pendingWarning_ = ApplyManualDuplexRule(settings_);
}

std::vector<JobPrinter::DocumentPages> JobPrinter::Documents(
    std::span<PageSource *const> documents) const {
  std::vector<DocumentPages> out;
  int number = 0;
  for (PageSource *document : documents) {
    if (out.empty() || !settings_.oneDocument) out.push_back({document->Name(), {}});
    for (int i = 0; i < document->PageCount(); ++i, ++number) {
      const bool chosen =
          settings_.pages.empty() ||
          std::any_of(settings_.pages.begin(), settings_.pages.end(), [&](const PageRange &r) {
            return number + 1 >= r.first && number + 1 <= r.last;
          });
      if (chosen) out.back().pages.push_back({document, i});
    }
  }
  if (!settings_.pages.empty()) {
    // A document none of whose pages are chosen is left out of the job.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const DocumentPages &d) { return d.pages.empty(); }),
              out.end());
  }
  return out;
}

bool JobPrinter::ManualDuplex() const {
  bool duplex = false;
  for (const Setting &setting : EffectiveSettings(settings_)) {
    if (setting.key == "manualduplex") duplex = SettingIsOn(setting.value);
  }
  return duplex;
}

int JobPrinter::SideCount(std::span<PageSource *const> documents) const {
  const bool duplex = ManualDuplex();
  int sides = 0;
  for (const DocumentPages &document : Documents(documents)) {
    const int count = static_cast<int>(document.pages.size());
    sides += duplex && count > 1 ? count + count % 2 : count;
  }
  return sides;
}

std::string JobPrinter::InitString() const {
  for (const std::string *field : {&settings_.configFile, &settings_.configSection}) {
    if (field->find(',') != std::string::npos) {
      throw HostError(FailureKind::Usage,
                      "\"" + *field + "\": a configuration file or section cannot contain ','");
    }
  }
  if (settings_.configFile.empty()) return "qelprint";
  return "qelprint," + settings_.configFile + "," + settings_.configSection;
}

std::vector<uint8_t> JobPrinter::OemData(const std::string &documentName) const {
  std::vector<Setting> settings = settings_.settings;
  const bool named = std::any_of(settings.begin(), settings.end(),
                                 [](const Setting &s) { return s.key == "printjobdocname"; });
  if (!named) {
    // The job header names the document by its file name, without the folders.
    settings.push_back({"printjobdocname", documentName.substr(FileNameStart(documentName))});
  }
  return BuildOemList(settings_.modelName, settings);
}

void JobPrinter::Check(int32_t status, const char *step) {
  if (status == STATUS_OK) return;
  if (sink_.FirstError() != 0) {
    throw HostError(FailureKind::Output, outputName_ + ": " + std::strerror(sink_.FirstError()));
  }
  throw HostError(FailureKind::Module, std::string("the render module failed at ") + step + " (" +
                                           StatusName(status) + ")");
}

void JobPrinter::Print(std::span<PageSource *const> documents) {
  if (!pendingWarning_.empty() && warning_) warning_(pendingWarning_);
  if (documents.size() == 1 && documents[0]->Streams() && settings_.pages.empty() &&
      !ManualDuplex()) {
    PrintAsArriving(*documents[0]);
    return;
  }
  // Manual duplex prints the backs after the fronts, and a choice of pages counts over all the
  // documents: a document whose pages still arrive is waited for whole.
  for (PageSource *document : documents) {
    for (int page = 0; document->Streams() && document->Arrived(page); ++page) {
    }
  }
  const std::vector<DocumentPages> chosen = Documents(documents);
  if (chosen.empty() && !settings_.pages.empty()) {
    throw HostError(FailureKind::Usage, "none of the pages asked for is in the documents");
  }
  // Every page the job would print is one the printer can feed, or the job is refused before it
  // starts: nothing of it reaches the stream.
  for (const DocumentPages &document : chosen) {
    for (const Page &page : document.pages) CheckFeed(page);
  }
  const CancelWatch watch(canceled_, documents);
  RenderJob job(module_, InitString(), sink_.handle());
  sides_ = 0;
  Check(job.StartJob(), "StartJob");
  for (const DocumentPages &document : chosen) PrintDocument(job, document.pages, document.name);
  Check(job.EndJob(), "EndJob");
  Check(sink_.FirstError() == 0 ? STATUS_OK : STATUS_JOB_ERROR, "EndJob");
}

void JobPrinter::CheckFeed(const Page &page) const {
  const PaperSize paper = PaperOf(page);
  if (const std::string problem = FeedProblem(paper.width, paper.length); !problem.empty()) {
    throw HostError(FailureKind::Input, page.source->Name() + ": page " +
                                            std::to_string(page.index + 1) + ": " + problem);
  }
}

void JobPrinter::PrintAsArriving(PageSource &document) {
  // The first page is checked before the job starts, so that a job the printer cannot begin
  // leaves nothing in the stream; a later page that fails ends the job after the pages before it.
  bool more = document.Arrived(0);
  if (more) CheckFeed({&document, 0});
  RenderJob job(module_, InitString(), sink_.handle());
  sides_ = 0;
  Check(job.StartJob(), "StartJob");
  const RenderFormat format = StartDocument(job, document.Name());
  if ((job.Capabilities() & QEL_CAPS_MANUAL_DUPLEX) != 0) {
    throw std::logic_error("a manually duplexed job printed as its pages arrive");
  }
  // The pages arrived whole so far go to the band pipeline together, then those that came
  // meanwhile, until the source ends. What ends it early between pages (a page the source or the
  // printer refuses, a cancel while it arrives) ends the document and the job as they end
  // well, so that the stream holds the pages before it whole, and is thrown after.
  std::exception_ptr stopped;
  for (int next = 0; more;) {
    std::vector<Page> pages;
    for (int count = document.PageCount(); next + int(pages.size()) < count;) {
      const Page page{&document, next + int(pages.size())};
      try {
        if (page.index > 0) CheckFeed(page);
      } catch (const HostError &) {
        stopped = std::current_exception();
        break;
      }
      pages.push_back(page);
    }
    if (!pages.empty()) PrintPages(job, pages, format, false);
    next += int(pages.size());
    if (stopped) break;
    try {
      more = document.Arrived(next);
    } catch (const HostError &) {
      stopped = std::current_exception();
      break;
    }
  }
  Check(job.EndDoc(), "EndDoc");
  Check(job.EndJob(), "EndJob");
  Check(sink_.FirstError() == 0 ? STATUS_OK : STATUS_JOB_ERROR, "EndJob");
  if (stopped) std::rethrow_exception(stopped);
}

RenderFormat JobPrinter::StartDocument(RenderJob &job, const std::string &name) {
  const std::vector<uint8_t> oem = OemData(name);
  const int32_t started = job.StartDoc(false, oem);
  if (started == STATUS_FAILED) {
    throw HostError(FailureKind::Module, "the render module cannot load its halftone screens");
  }
  Check(started, "StartDoc");
  return job.QueryRenderFormat();
}

void JobPrinter::PrintDocument(RenderJob &job, std::span<const Page> pages,
                               const std::string &name) {
  const RenderFormat format = StartDocument(job, name);
  PrintPages(job, pages, format, (job.Capabilities() & QEL_CAPS_MANUAL_DUPLEX) != 0);
  Check(job.EndDoc(), "EndDoc");
}

void JobPrinter::PrintPages(RenderJob &job, std::span<const Page> pages,
                            const RenderFormat &format, bool manualDuplex) {
  std::vector<int> order;
  if (manualDuplex) {
    order = ManualDuplexOrder(static_cast<int>(pages.size()));
  } else {
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) order.push_back(i);
  }
  // The backs of a short-edge binding, turned as the workers render them (the stack is turned
  // over its long edge), unless their source turned them.
  const bool turnBacks = manualDuplex && ShortEdgeDuplex(settings_) && !settings_.backsTurned;
  std::vector<std::unique_ptr<TurnedPages>> turned;  // one for each source of a back
  const auto turnedOf = [&](PageSource *source) -> PageSource * {
    for (const auto &pagesTurned : turned) {
      if (&pagesTurned->Source() == source) return pagesTurned.get();
    }
    return turned.emplace_back(std::make_unique<TurnedPages>(*source)).get();
  };
  {
    // The raster of every page printed, in the order printed, for the workers to make ahead.
    std::vector<PipelinePage> planned;
    bool back = false;
    for (int entry : order) {
      back = back || entry == Flip;
      if (entry < 0) continue;
      const Page &page = pages[size_t(entry)];
      planned.push_back({back && turnBacks ? turnedOf(page.source) : page.source, page.index,
                         LayoutOf(page, format)});
    }
    int32_t widest = 0;
    for (const PipelinePage &page : planned) widest = std::max(widest, page.layout.width);
    const int workers =
        settings_.jobs > 0 ? settings_.jobs : DefaultWorkers(widest, settings_.bandRows);
    BandPipeline bands(job, static_cast<uint32_t>(settings_.content), workers,
                       settings_.bandRows, std::move(planned));
    int printed = 0;
    for (int entry : order) {
      if (entry == Flip) {
        job.NotifyEvent(FlipEvent);
      } else if (entry < 0) {
        // The blank back of the last sheet, whose front is the document's last page.
        InsertBlank(job, PaperOf(pages.back()), format);
      } else {
        PrintPage(job, pages[size_t(entry)], format, bands, printed++);
      }
    }
  }  // the workers stop before the document ends
}

PaperSize JobPrinter::PaperOf(const Page &page) const {
  return ChooseSheet(page.source->PageSize(page.index), page.source->Sizing(page.index),
                     settings_.paper, settings_.placement, settings_.defaultPaper);
}

RasterLayout JobPrinter::LayoutOf(const Page &page, const RenderFormat &format) const {
  RasterLayout layout = RasterLayout::For(PaperOf(page), format.dpiX, format.dpiY);
  layout.placement = settings_.placement;
  return layout;
}

void JobPrinter::InsertBlank(RenderJob &job, PaperSize paper, const RenderFormat &format) {
  const int32_t dpi[2] = {format.dpiX, format.dpiY};
  const int32_t paperPair[2] = {paper.width, paper.length};
  Check(job.InsertBlankPage(dpi, paperPair, settings_.source, settings_.mediaType.c_str(),
                            settings_.copies),
        "InsertBlankPage");
  ++sides_;
  if (progress_) progress_({nullptr, 0, sides_, true, false});
}

void JobPrinter::PrintPage(RenderJob &job, const Page &page, const RenderFormat &format,
                           BandPipeline &bands, int planned) {
  const PaperSize paper = PaperOf(page);
  const RasterLayout layout = LayoutOf(page, format);
  const int32_t dpi[2] = {format.dpiX, format.dpiY};
  const int32_t paperPair[2] = {paper.width, paper.length};
  const PageMedia media = page.source->Media(page.index)
                              .value_or(PageMedia{settings_.source, settings_.mediaType,
                                                  settings_.copies});
  Check(job.StartPage(dpi, paperPair, media.source, media.mediaType.c_str(), media.copies),
        "StartPage");
  const int32_t rect[4] = {0, 0, layout.width, layout.height};
  Check(job.SetImageArea(rect), "SetImageArea");
  // The bands come rendered, converted and halftoned, top to bottom.
  for (int band = 0; band < bands.BandCount(planned); ++band) {
    // The job ends as it unwinds (RenderJob ends a job it did not see end): the page is cut
    // short where it stands, and the stream still closes.
    if (canceled_ && canceled_()) throw HostError(FailureKind::Canceled, "the job was cancelled");
    HostBitmap bits = bands.Next();
    Check(job.WriteBand(bits), "WriteBand");
  }
  Check(job.EndPageImage(), "EndPageImage");
  Check(job.EndPage(), "EndPage");
  ++sides_;
  if (progress_) {
    progress_({page.source, page.index, sides_, false, page.source->MarkPixelBytes(page.index) != 0});
  }
}

}  // namespace qelhost
