// Checking a job stream and telling what it holds: jobs, documents, pages and their page images,
// each image decoded with a real JBIG decoder and its black dots counted against the DOTCOUNT
// line. The first fault stops the check with a StreamError naming its byte offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bilevel_image.h"

namespace qelstream {

struct ImageReport {
  uint64_t offset = 0;  // of its first IMAGELEN line
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t blackDots = 0;
  // The box that holds every black dot, in dots: left, top, right, bottom (right and bottom
  // past the last); all 0 for an image without black.
  uint32_t marks[4] = {0, 0, 0, 0};
  uint64_t bytes = 0;  // compressed, over all its chunks
  uint32_t chunks = 0;
  std::string pngPath;  // when pictures were asked for
};

struct PageReport {
  uint64_t offset = 0;  // of its PAGESTATUS=START line
  int number = 0;       // counted over the whole stream, from 1
  bool flipSide = false;    // announced by MANUALDUPLEX=FLIPSIDE
  bool emptySheet = false;  // PURPOSE=MANUALDUPLEXEMPTYPAPER
  bool ended = false;       // closed by PAGESTATUS=END
  bool suppressed = false;  // a blank page that the stream leaves without image and end
  bool cutShort = false;    // ended without its DOTCOUNT line by a cancelled job
  uint64_t cutShortImageBytes = 0;  // image data of the unfinished image
  long copies = 0;
  std::string mediaSource;
  std::string mediaType;
  std::string paper;
  long paperWidth = 0;   // dots
  long paperLength = 0;  // dots
  long resolution = 0;
  long dotCount = -1;  // the last DOTCOUNT line of the page; -1 when none
  std::vector<ImageReport> images;
};

struct DocumentReport {
  uint64_t offset = 0;
  std::string timestamp;
  std::string fileName;
  std::string compress;
  std::string userName;
  std::string cover;
  std::string hold;
  std::vector<PageReport> pages;
};

struct JobReport {
  uint64_t offset = 0;
  std::vector<DocumentReport> documents;
};

struct StreamReport {
  uint64_t size = 0;
  std::vector<JobReport> jobs;
  std::vector<std::string> notes;  // lines that are no fault but not of this printer's stream
  // The fault that stopped the reading, when ReadStream found one; the rest of the report is
  // what was read before it.
  bool faulty = false;
  uint64_t faultOffset = 0;
  std::string fault;

  // Every page of every document, in stream order; the pointers live as long as the report.
  std::vector<const PageReport *> Pages() const &;
  std::vector<const PageReport *> Pages() const && = delete;
};

struct InspectOptions {
  std::string pngDir;   // empty: no pictures
  // Square pixels (at 1200 x 600 dpi two dots across to a pixel), or one pixel a dot.
  PngPixels pngPixels = PngPixels::Square;
  std::string pngStem = "page";  // pictures are named <stem>-<page>.png (<stem>-<page>-<n>.png
                                 // for a further image of the same page)
};

// Throws StreamError on the first fault, HostError (Output) when a picture cannot be written.
StreamReport InspectStream(std::span<const uint8_t> stream, const InspectOptions &options = {});
// The same, but a fault of the stream ends the report instead (faulty, faultOffset, fault).
StreamReport ReadStream(std::span<const uint8_t> stream, const InspectOptions &options = {});

// Text as a JSON string, quotes included.
std::string JsonString(std::string_view text);

std::string FormatReportText(const StreamReport &report);
std::string FormatReportJson(const StreamReport &report);

}  // namespace qelstream
