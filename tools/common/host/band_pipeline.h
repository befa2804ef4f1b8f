// The bands of a document's pages made ahead on a pool of workers: each worker renders a band
// (PageSource::RenderRows), converts it to gray (the module's ConvertBitmap) and halftones it
// (the module's HalftoneBand); the module's thread takes the finished 1-bit bands one by one, in
// page order, and hands them to WriteBand itself, so that the module's stream is the same
// whatever the number of workers.
//
// Memory stays flat: at most MadeBandBytes of 1-bit bands (or twice as many bands as workers,
// plus two, where that is more) are made or being made at once, every worker has one band of
// pixels and ChunkRows rows of gray levels (a band is converted and halftoned that many rows at
// a time), and no worker starts a band of a page more than PagesAhead pages past the one the
// module's thread is taking. Bands are claimed in order but for the first band of each page in
// that window, which one worker at a time claims ahead of its turn (unless a source is read in
// order): the source prepares the page (MuPDF makes its display list, under the document's
// lock) while the others render the pages before it, and its encoding ahead starts early. The
// 1-bit rows, and what the engine made of them, come back from the engine (varnel::AheadPool)
// once the module's encoder is done with them, so that the workers' next bands allocate
// nothing.
//
// Pages are encoded ahead, too, when there are workers: the worker that finishes a band of a
// page encodes it (varnel::AheadEncoder), and the bands after it that are ready, while no other
// worker encodes that page, so that several pages are encoded at once, each band after band.
// Next offers each band's encoding to the engine (varnel::OfferAhead) before it hands the band
// out; the module's encoder then hands out those bytes while the rows it gets are the ones
// encoded, and encodes from the first that differs. Once the module has changed a page's rows
// (toner save), the pages not yet begun are left to it.
//
// White is free: rows whose pixels are all white skip conversion and halftoning, rows whose
// gray has no ink skip halftoning (the host's screens make no dot at gray 0), and a band without
// ink at all goes without raster. Of a run of rows with marks only the span of their marks, in
// whole bytes of dots, is converted and halftoned. A page drawn as marks only
// (PageSource::MarkPixelBytes) gets a worker's rows white, and only the spans the worker's last
// band marked are made white again; each band in the pixel size the source gives it
// (BandMarkPixelBytes: gray for a band without colour on a page with colour). A page drawn in
// gray converts through a table that the module's conversion of each gray, as blue, green and
// red, makes once per document.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <varnel/varnel.h>

#include "page_source.h"
#include "render_module.h"
#include "row_span.h"

namespace qelhost {

// The cores this process may run on.
int OnlineCores();

// The workers a job uses when none are asked for: one per core, at most MaxDefaultWorkers, and no
// more than keep their buffers (pixels of bandRows rows of widestRow dots each, and gray levels
// of ChunkRows of them) within WorkerBufferBudget bytes, so that a wide raster on a machine of
// many cores stays in bounds. Measured with pages encoded ahead, five pages in flight (the
// calling thread, which feeds the module, is then on the CPU a tenth to a fifth of the time):
// on 2 cores 2 workers beat 3 by 2 to 3 %; on 4 cores 4 beat 3 by 10 % (text manual) and 22 %
// (photographs), and 5 by 3 to 8 %; on 15 cores 6 beat 4 by 9 % and 26 %, and 8 (more CPU for
// the same pages: the workers contend for the renderer's shared caches and locks) are 4 %
// slower on the manual, 12 % faster on the photographs at 600 dpi, even at 1200 x 600, where
// they take the photographs' peak from 128 to 154 MB.
inline constexpr size_t WorkerBufferBudget = size_t{80} << 20;
inline constexpr int MaxDefaultWorkers = 6;
int DefaultWorkers(int32_t widestRow, int32_t bandRows);

// A page as the pipeline makes it: which page of which document, on what raster.
struct PipelinePage {
  qelbase::PageSource *source;
  int index;
  qelbase::RasterLayout layout;
};

class BandPipeline {
 public:
  // Pages that workers may run ahead of the page the module's thread is taking. On 4 cores 4
  // pages make the text manual 6 % faster than 2 (a worker that waits less for a band of a page
  // it may start), the photographs the same, 2 cores alike, peak memory within a few MB.
  static constexpr int PagesAhead = 4;
  // The bytes of finished 1-bit bands that may wait for the module's thread (or be made or
  // encoded ahead). 20 MB, over 10, hold two and a half pages at 1200 x 600 rather than one
  // and a quarter: on 4 cores the text manuals are 23 to 25 % faster there, with several pages
  // encoded at once and the next page's first band claimed early; other rows alike.
  static constexpr size_t MadeBandBytes = size_t{20} << 20;
  // The rows of a band converted, tested for ink and halftoned at a time.
  static constexpr int32_t ChunkRows = 32;

  // job is the module's job, already inside a document (its tone curves and screens are loaded);
  // flags are the object flags of every band. workers 1 makes every band on the calling thread,
  // when Next asks for it. The workers start at once.
  BandPipeline(RenderJob &job, uint32_t flags, int workers, int32_t bandRows,
               std::vector<PipelinePage> pages);
  // Stops the workers after the band each is on and waits for them; bands not taken are dropped.
  ~BandPipeline();
  BandPipeline(const BandPipeline &) = delete;
  BandPipeline &operator=(const BandPipeline &) = delete;

  // The bands of pages[page], top to bottom, as Next hands them out.
  int BandCount(int page) const;

  // The next band in page order, for WriteBand: 1-bit rows in the module's layout, or without
  // raster (hasData 0) when the band has no ink. The bitmap's rows stay valid until the next
  // call. Rethrows, unchanged, what a worker's making of this band threw (a document's fault, a
  // cancel, a module's refusal); the bands before it have all been handed out by then.
  HostBitmap Next();

 private:
  struct Task {
    int page;  // into pages_
    int32_t top, rows;
  };
  // A band being made or made: its 1-bit rows and how it ended.
  struct Slot {
    size_t task = SIZE_MAX;  // the band it holds; SIZE_MAX when none
    bool done = false;
    bool ink = false;
    std::exception_ptr failure;
    std::vector<uint8_t> bits;  // until encoded ahead, when the band takes them
    bool encoded = false;       // encoded ahead, or failed to be
    varnel::AheadBandPtr ahead;
  };
  // A page's encoding ahead: one worker at a time encodes its bands, in order.
  struct PageAhead {
    std::unique_ptr<varnel::AheadEncoder> encoder;
    size_t next = 0;     // its next band to encode, a task
    bool busy = false;   // a worker is encoding its bands
    bool skip = false;   // left to the module's encoder
  };
  // A worker's own buffers, kept across bands.
  struct Scratch {
    std::vector<uint8_t> pixels, gray;
    uint32_t pixelStride = 0, pixelBytes = 0;
    // Per row of pixels, the span that has marks; when white, every byte outside them is 0xFF.
    std::vector<qelbase::RowSpan> spans;
    bool white = false;
    std::vector<qelbase::RowSpan> levelSpans;  // per row of the band, the span of its gray levels
    std::vector<uint8_t> rowInk;
  };

  void Work();
  void StopWorkers();
  // Renders the band into scratch's pixels; a source read in order gets one call at a time,
  // in the order the bands were claimed.
  void Render(size_t task, Scratch &scratch);
  // Renders, converts and halftones the band into slot.
  void Make(size_t task, Scratch &scratch, Slot &slot);
  HostBitmap Bits(size_t task, Slot &slot, uint8_t *rows) const;
  // Encodes the page's bands that are made, in order, unless a worker is at it already; with
  // the lock held, let go while encoding.
  void EncodeAhead(std::unique_lock<std::mutex> &lock, size_t page);
  // The band of task waits for its encoding ahead before it is handed out.
  bool WaitsForAhead(size_t task) const;
  // With the lock held: a worker may claim the band (a slot is free, its page near enough).
  bool Claimable(size_t task) const;
  // With the lock held: moves nextTask_ past the bands claimed out of turn.
  void SkipClaimed();
  // With the lock held: the band a worker claims next, SIZE_MAX when none may be claimed now.
  size_t NextClaim();
  // With the lock held: the band of task may be handed out, or its failure thrown.
  bool Ready(size_t task) const;
  // Wakes one of the waiters, the lock let go meanwhile, so that the one woken finds it free.
  static void WakeOutside(std::unique_lock<std::mutex> &lock, std::condition_variable &waiters);
  // Wakes Next when it waits and its band is ready: only then, as a band done or encoded
  // out of turn lets it go on no more than before.
  void WakeNextIfReady(std::unique_lock<std::mutex> &lock);

  RenderJob &job_;
  const uint32_t flags_;
  const int32_t bandRows_;
  std::vector<PipelinePage> pages_;
  std::vector<Task> tasks_;
  std::vector<size_t> firstTask_;  // per page, its first band's task
  bool whiteIsBlank_ = false;      // white pixels convert to gray 0 under this document's curves
  std::array<uint8_t, 256> grayLevels_{};  // the level of each gray, as the module converts it
  bool inOrder_ = false;           // some source reads its rows only cheaply in order
  bool threaded_ = false;          // workers make the bands, not Next
  bool encodeAhead_ = false;       // workers encode the pages ahead, too

  std::mutex mutex_;
  std::condition_variable workReady_;  // a band may be claimed, or the job stops
  std::condition_variable bandDone_;   // the band Next waits for is ready
  int idleWorkers_ = 0;                // workers waiting for a band to claim
  bool nextWaiting_ = false;           // Next waits for its band
  std::vector<Slot> slots_;
  size_t nextTask_ = 0;  // the next band a worker claims in turn
  std::vector<uint8_t> claimed_;  // per band, claimed by a worker (in turn, or ahead of it)
  size_t earlyPage_ = 0;          // pages before it have had their first band claimed
  bool earlyBusy_ = false;        // a worker makes a band claimed ahead of its turn
  size_t taken_ = 0;     // the next band Next hands out; those before are the module's
  size_t released_ = 0;  // bands before this one are done with: their slots may take others
  size_t failedTask_ = SIZE_MAX;  // the first band whose making failed
  bool stopping_ = false;
  std::mutex renderMutex_;
  std::condition_variable renderTurnChanged_;
  size_t renderTurn_ = 0;  // the band whose rendering is next, for a source read in order
  std::vector<PageAhead> ahead_;  // per page
  // The bands the module is done with, for the workers' next ones: their rows, bytes and state.
  std::shared_ptr<varnel::AheadPool> aheadPool_;
  bool leaveToModule_ = false;    // the module changed rows: pages not begun are not encoded ahead
  uint64_t fallbacksBefore_ = 0;  // the engine's count of images left ahead when this began
  std::vector<uint8_t> handedOut_;  // the rows of the band handed out last, the module's to change
  Scratch inline_;  // the calling thread's buffers, with one worker
  std::vector<std::thread> workers_;
};

}  // namespace qelhost
