// The host's side of a job: documents and pages driven through the render module's handlers,
// each page rendered in bands of rows, converted to gray by the module's tone curves, halftoned
// through the module's choice of screen and handed back to the module as 1-bit bands. The bands
// are made ahead on a pool of workers (band_pipeline.h); the module's page and band calls stay
// on the calling thread, in page order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "band_pipeline.h"
#include "host_error.h"
#include "qelrender/qelrender.h"
#include "oem_settings.h"
#include "page_placement.h"
#include "page_source.h"
#include "render_module.h"
#include "setting_table.h"

namespace varnel {
class JobSink;
}

namespace qelhost {

// The host's object-type bits for the colour and halftone handlers.
enum class Content : uint32_t {
  Text = QEL_OBJECT_TEXT,
  Graphics = QEL_OBJECT_GRAPHICS,
  Photo = QEL_OBJECT_PHOTO,
};

struct PageRange {
  int first = 1;
  int last = 1;  // INT32_MAX: to the end
};

struct PrintSettings {
  std::string configFile;     // an INI file, or empty
  std::string configSection;  // its section; empty means the module's "default"
  // What that section holds as the host read it, for the rules below and the settings shown.
  std::vector<Setting> configSettings;
  std::string modelName = "qelprint";
  std::vector<Setting> settings;      // the OEM key=value entries, in order
  std::optional<qelbase::PaperSize> paper;     // print every page on this paper
  // The system's paper, else none: the sheet of images and of pages of no named size.
  std::optional<qelbase::PaperSize> defaultPaper;
  qelbase::PlacementPolicy placement;          // how pages are turned and scaled onto their sheets
  int16_t source = 1;                 // media source code
  std::string mediaType = "Plain";    // driver media type name
  int32_t copies = 1;
  Content content = Content::Graphics;
  bool oneDocument = false;  // all inputs as one document
  // The pages to print as ranges [first, last] from 1, counted over the job's documents as
  // listed; empty: all of them. Pages print in document order whatever the order of the
  // ranges; the choice is made before manual duplex puts each document's pages in its order.
  std::vector<PageRange> pages;
  // The backs of a short-edge manual duplex (duplexMode QEL_DUPLEX_MODE_ROTATED) come turned
  // already: the print server's renderer turned every second page of the document, as CUPS
  // does for the filter (cupsBackSide ManualTumble). Otherwise the page loop turns them.
  bool backsTurned = false;
  int32_t bandRows = 256;    // rows rendered and handed on at a time
  int jobs = 0;              // workers making bands; 0: DefaultWorkers, about one per core
};

struct PageProgress {
  const qelbase::PageSource *document;
  int page;         // of the document, from 0
  int sheetSide;    // pages printed so far in the job, this one included
  bool blankPad;    // an inserted blank back of a manual-duplex sheet
  bool marksOnly = false;  // drawn as marks onto white rows (PageSource::RenderMarks)
};


// The order in which manual duplex prints a document's pages: the fronts (pages 1, 3, 5, ...),
// then, after the flip, the backs from the last sheet to the first, so that the stack taken from
// the output tray goes back in as it lies. -1 marks the blank back that pads an odd page count;
// Flip marks the flip between fronts and backs.
inline constexpr int Flip = -2;
std::vector<int> ManualDuplexOrder(int pageCount);

// Every key of the module with the value it gets: the built-in default, then the INI section,
// then the first OEM entry of the key, as the module applies them.
std::vector<Setting> EffectiveSettings(const PrintSettings &settings);

// Whether the job's effective settings are a manual duplex bound on the short edge
// (manualduplex on, duplexMode QEL_DUPLEX_MODE_ROTATED): its backs print turned by 180 degrees.
bool ShortEdgeDuplex(const PrintSettings &settings);

// Under blank-page suppression the module drops a blank page whole, sheet and all, even one that
// the host inserts; with manual duplex every later back would then land one sheet off. Hosts
// print a blank page of a manually duplexed job as the empty side it is: this turns suppression
// off for such a job and returns the warning to give, or "" when the job is not one.
std::string ApplyManualDuplexRule(PrintSettings &settings);

class JobPrinter {
 public:
  // outputName names the job stream in messages; canceled is the host's own cancel, asked
  // before every band on the calling thread and, while a job prints, every 50 ms on a thread
  // of its own (CancelWatch), so that a band under way is given up. The manual duplex rule
  // above is applied.
  JobPrinter(const RenderModule &module, varnel::JobSink &sink, PrintSettings settings,
             std::string outputName, qelbase::CancelCheck canceled);

  void SetProgress(std::function<void(const PageProgress &)> progress) {
    progress_ = std::move(progress);
  }
  // Receives each warning line (without a prefix); by default warnings are dropped.
  void SetWarning(std::function<void(const std::string &)> warning) {
    warning_ = std::move(warning);
  }

  // The sides the job prints, blank backs included, for progress.
  int SideCount(std::span<qelbase::PageSource *const> documents) const;

  // One job holding the documents (or, with oneDocument, one document of all their pages).
  // Throws HostError: Input for a document's fault or a page the printer cannot feed (the job is
  // then refused before it starts, FeedProblem), Output for a failed write, Module for a step
  // the module refused, Canceled when the cancel check says so.
  // One document whose pages arrive while it prints (PageSource::Streams) is printed page by page
  // as they arrive, unless the job needs its page count first (manual duplex, a choice of
  // pages): then, and for several documents, it is waited for whole. Printed as they arrive, a
  // page that fails (a fault of the source, a sheet the printer cannot feed) ends the job after
  // the pages before it, the stream closed; only a first page that fails leaves it empty.
  void Print(std::span<qelbase::PageSource *const> documents);

  // The settings as the OEM data of one document, with its name unless a setting gives one.
  std::vector<uint8_t> OemData(const std::string &documentName) const;
  std::string InitString() const;

 private:
  struct Page {
    qelbase::PageSource *source;
    int index;
  };
  void PrintDocument(RenderJob &job, std::span<const Page> pages, const std::string &name);
  void PrintAsArriving(qelbase::PageSource &document);
  // StartDoc with the document's OEM data; the format the module renders it in.
  RenderFormat StartDocument(RenderJob &job, const std::string &name);
  // The pages in printing order (with manualDuplex the fronts, the flip, the backs, turned for
  // the short edge unless they came turned) through one band pipeline.
  void PrintPages(RenderJob &job, std::span<const Page> pages, const RenderFormat &format,
                  bool manualDuplex);
  // HostError (Input) for a page on a sheet the printer cannot feed.
  void CheckFeed(const Page &page) const;
  bool ManualDuplex() const;  // the job's effective manualduplex
  // planned: the page's place among the document's printed pages, as the pipeline has them.
  void PrintPage(RenderJob &job, const Page &page, const RenderFormat &format,
                 BandPipeline &bands, int planned);
  // The sheet a page prints on (ChooseSheet), and the raster it is rendered on.
  qelbase::PaperSize PaperOf(const Page &page) const;
  qelbase::RasterLayout LayoutOf(const Page &page, const RenderFormat &format) const;
  void InsertBlank(RenderJob &job, qelbase::PaperSize paper, const RenderFormat &format);
  void Check(int32_t status, const char *step);
  struct DocumentPages {
    std::string name;
    std::vector<Page> pages;
  };
  // The job's documents with their chosen pages.
  std::vector<DocumentPages> Documents(std::span<qelbase::PageSource *const> documents) const;

  const RenderModule &module_;
  varnel::JobSink &sink_;
  PrintSettings settings_;
  std::string outputName_;
  qelbase::CancelCheck canceled_;
  std::function<void(const PageProgress &)> progress_;
  std::function<void(const std::string &)> warning_;
  std::string pendingWarning_;
  int sides_ = 0;
};

}  // namespace qelhost
