/*
 * Checks that a job stream is consistent and builds a report of its jobs, documents, pages and
 * images, which can then be written as text or JSON. Inspector pulls items from JobStreamReader,
 * sends known SET lines to a handler by name and feeds image data to a JbigDecoder. An image lives
 * from its first IMAGELEN line to its DOTCOUNT line, where the decoded dots are compared with the
 * count. InspectStream throws at the first fault, while ReadStream returns what was read up to it.
 */
#include "stream_inspector.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <utility>

#include "host_error.h"
#include "jbig_decoder.h"
#include "page_source.h"
#include "paper_catalogue.h"
#include "qelrender/qelrender.h"
#include "job_stream.h"

using qelbase::FeedProblem;
using qelbase::MaxCopies;
using qelbase::StreamError;

namespace qelstream {
namespace {

// The page image's rows run at RESOLUTION across; the printer's rows are always 600 dpi apart.
constexpr int RowResolution = 600;

// The number must fill the whole text, so an empty value, "12x" or one too large for a long is a
// fault at the line's offset. A minus sign is accepted, and ranges are left to the callers.
long ParseNumber(std::string_view text, const StreamItem &item) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw StreamError(item.offset, "\"" + std::string(item.text) + "\" does not carry a number");
  }
  return value;
}

// Serves for one pass, since the report is moved out at the end. The current job, document and
// page are the last elements of the report's vectors; the flags say whether that page is open and
// which lines may follow.
class Inspector {
 public:
  Inspector(std::span<const uint8_t> stream, const InspectOptions &options)
      : reader_(stream), options_(options) {
    report_.size = stream.size();
  }

  StreamReport Run() {
    StreamItem item;
    while (reader_.Next(item)) {
      switch (item.kind) {
        case StreamItem::Kind::JobStart:
          report_.jobs.push_back(JobReport{item.offset, {}});
          // Only these two flags start afresh with a job. Page numbers run on through the whole
          // stream.
          eojSeen_ = false;
          cutShort_ = false;
          break;
        case StreamItem::Kind::JobEnd:
          if (!eojSeen_) throw StreamError(item.offset, "the job ends without \"@PJL EOJ\"");
          CloseOpenPage(item);
          break;
        case StreamItem::Kind::Line:
          Line(item);
          break;
        case StreamItem::Kind::ImageData:
          // image_ is set here: the reader yields data only after an IMAGELEN line, and
          // OnImageLength has either opened an image for that line or thrown.
          image_->decoder->Feed(item.data, item.offset);
          image_->report.bytes += item.data.size();
          break;
      }
    }
    // The reader throws on stray bytes, so a pass without a job means that there were no bytes.
    if (report_.jobs.empty()) throw StreamError(0, "the stream is empty");
    return std::move(report_);
  }

  // What was read up to the first fault, and the fault.
  StreamReport RunToFault() {
    // Run moves report_ out only on success, so after a throw it still holds what the handlers
    // stored. Exceptions other than StreamError go on to the caller.
    try {
      return Run();
    } catch (const StreamError &error) {
      report_.faulty = true;
      report_.faultOffset = error.offset();
      report_.fault = error.reason();
      return std::move(report_);
    }
  }

 private:
  // An image still being received. Its report is copied to the page only after the dot count
  // agrees.
  struct OpenImage {
    ImageReport report;
    std::unique_ptr<JbigDecoder> decoder;
  };

  // The current document, or a fault when a line needs one too early. A job is there, because the
  // reader delivers lines only after a JobStart.
  DocumentReport &Document(const StreamItem &item) {
    JobReport &job = report_.jobs.back();
    if (job.documents.empty()) {
      throw StreamError(item.offset, "\"" + std::string(item.text) +
                                         "\" comes before the document's FILENAME line");
    }
    return job.documents.back();
  }

  // The open page is the last page of the last document, because NewDocument closes a page before
  // it adds a document.
  PageReport &Page(const StreamItem &item) {
    if (!pageOpen_) {
      throw StreamError(item.offset, "\"" + std::string(item.text) + "\" outside a page");
    }
    return Document(item).pages.back();
  }

  // A page left open is a fault unless it is a blank page that blank-page suppression left
  // without image data and page end: dot counts all 0, no IMAGELEN.
  void CloseOpenPage(const StreamItem &item) {
    // Tested before the page, so that an unfinished image is reported by its own offset.
    if (image_) {
      throw StreamError(item.offset, "the page image that starts at offset " +
                                         std::to_string(image_->report.offset) +
                                         " has no DOTCOUNT line");
    }
    if (!pageOpen_) return;
    PageReport &page = Document(item).pages.back();
    pageOpen_ = false;
    // An image without a single black dot still counts as an image, so such a page needs its
    // PAGESTATUS=END.
    const bool blank = page.dotCount == 0 && page.images.empty();
    if (!blank) {
      throw StreamError(item.offset, "the page that starts at offset " +
                                         std::to_string(page.offset) + " is not ended");
    }
    page.suppressed = true;
  }

  void NewDocument(const StreamItem &item) {
    // Must come before the push: CloseOpenPage finds the page through the last document, which
    // would otherwise be the new, empty one.
    CloseOpenPage(item);
    report_.jobs.back().documents.push_back(DocumentReport{});
    report_.jobs.back().documents.back().offset = item.offset;
  }

  // One handler per "@PJL SET NAME=value" line that the printer's stream carries.
  using Handler = void (Inspector::*)(const StreamItem &item, std::string_view value);
  // Pairs the name between "@PJL SET " and '=' with the member function that takes its value.
  struct LineRule {
    std::string_view name;
    Handler handler;
  };

  // Checks first whether the line may stand here at all, then looks for its handler. A line
  // without a handler is noted in the report and is no fault.
  void Line(const StreamItem &item) {
    const std::string_view line = item.text;
    if (eojSeen_) {
      throw StreamError(item.offset, "\"" + std::string(line) + "\" after \"@PJL EOJ\"");
    }
    if (cutShort_ && line != "@PJL EOJ") {
      throw StreamError(item.offset, "\"" + std::string(line) +
                                         "\" after a page that ended without its DOTCOUNT line");
    }
    // Three lines may follow while an image is open: IMAGELEN for another chunk, DOTCOUNT to
    // finish it, and PAGESTATUS=END, which cuts it short.
    if (image_ && !line.starts_with("@PJL SET IMAGELEN=") &&
        !line.starts_with("@PJL SET DOTCOUNT=") && line != "@PJL SET PAGESTATUS=END") {
      throw StreamError(item.offset, "\"" + std::string(line) +
                                         "\" inside a page image, before its DOTCOUNT line");
    }
    if (line == "@PJL EOJ") {
      CloseOpenPage(item);
      eojSeen_ = true;
      return;
    }
    constexpr std::string_view Set = "@PJL SET ";
    // The first '=' divides name and value, so a value may hold more of them: "@PJL SET
    // FILENAME=a=b" gives FILENAME and "a=b". The prefix has no '=', so the name's length below
    // cannot go under zero.
    const size_t equals = line.find('=');
    if (line.starts_with(Set) && equals != std::string_view::npos) {
      const std::string_view name = line.substr(Set.size(), equals - Set.size());
      static constexpr LineRule LineRules[] = {
          {"TIMESTAMP", &Inspector::OnTimestamp},
          {"FILENAME", &Inspector::OnFileName},
          {"COMPRESS", &Inspector::OnCompress},
          {"USERNAME", &Inspector::OnUserName},
          {"COVER", &Inspector::OnCover},
          {"HOLD", &Inspector::OnHold},
          {"MANUALDUPLEX", &Inspector::OnManualDuplex},
          {"PAGESTATUS", &Inspector::OnPageStatus},
          {"COPIES", &Inspector::OnCopies},
          {"MEDIASOURCE", &Inspector::OnMediaSource},
          {"MEDIATYPE", &Inspector::OnMediaType},
          {"PAPER", &Inspector::OnPaper},
          {"PAPERWIDTH", &Inspector::OnPaperWidth},
          {"PAPERLENGTH", &Inspector::OnPaperLength},
          {"RESOLUTION", &Inspector::OnResolution},
          {"PURPOSE", &Inspector::OnPurpose},
          {"IMAGELEN", &Inspector::OnImageLength},
          {"DOTCOUNT", &Inspector::OnDotCount},
      };
      for (const LineRule &rule : LineRules) {
        if (rule.name != name) continue;
        (this->*rule.handler)(item, line.substr(equals + 1));
        // Set after the handler has run, because OnFileName needs to know what the line before it
        // was.
        timestampOnly_ = rule.handler == &Inspector::OnTimestamp;
        return;
      }
    }
    // Comes here for names not in the table and for lines that are not of the SET form.
    Note(item);
    timestampOnly_ = false;
  }

  void OnTimestamp(const StreamItem &item, std::string_view value) {
    NewDocument(item);
    Document(item).timestamp = value;
  }
  void OnFileName(const StreamItem &item, std::string_view value) {
    // A document opens with TIMESTAMP and FILENAME, or with FILENAME alone. Directly after a
    // TIMESTAMP line the name belongs to the document just begun; otherwise it begins a new one.
    if (!timestampOnly_) NewDocument(item);
    Document(item).fileName = value;
  }
  void OnCompress(const StreamItem &item, std::string_view value) {
    // Kept as it is; the value matters only when an IMAGELEN line comes, and is checked there.
    Document(item).compress = value;
  }
  void OnUserName(const StreamItem &item, std::string_view value) {
    Document(item).userName = value;
  }
  void OnCover(const StreamItem &item, std::string_view value) { Document(item).cover = value; }
  void OnHold(const StreamItem &item, std::string_view value) { Document(item).hold = value; }
  void OnManualDuplex(const StreamItem &item, std::string_view value) {
    if (value != "FLIPSIDE") Note(item);
    // The line comes before the page it concerns, so the flag waits for the next PAGESTATUS=START.
    // Another value is noted but has the same effect.
    flipPending_ = true;
  }
  void OnPageStatus(const StreamItem &item, std::string_view value) {
    if (value == "START") {
      // The page before may still be open if it was blank and suppressed. It has to be settled
      // before the push makes the new page the last one.
      CloseOpenPage(item);
      DocumentReport &document = Document(item);
      document.pages.push_back(PageReport{});
      PageReport &page = document.pages.back();
      page.offset = item.offset;
      page.number = ++pageCount_;
      page.flipSide = flipPending_;
      flipPending_ = false;
      pageOpen_ = true;
    } else if (value == "END") {
      if (!pageOpen_) throw StreamError(item.offset, "PAGESTATUS=END closes no page");
      PageReport &page = Page(item);
      // CheckDotCount refuses negative counts, so a dotCount below zero means that no DOTCOUNT
      // line was taken for this page.
      if (image_ || page.dotCount < 0) {
        // A cancelled job ends the page it is in the middle of, and then the job: the page
        // is cut short, which only the job's end may follow.
        if (image_) page.cutShortImageBytes = image_->report.bytes;
        // The decoder is dropped without Finish, which throws on an image broken off midway. The
        // byte count has been saved just before.
        image_.reset();
        page.cutShort = true;
        cutShort_ = true;
      }
      // Set for a page cut short as well, but not for a suppressed one, which has no END line.
      page.ended = true;
      pageOpen_ = false;
    } else {
      throw StreamError(item.offset, "unknown page status \"" + std::string(value) + "\"");
    }
  }
  void OnCopies(const StreamItem &item, std::string_view value) {
    PageReport &page = Page(item);
    page.copies = ParseNumber(value, item);
    // Too many copies give a note only; the inspection goes on with the number as read.
    if (page.copies > MaxCopies) {
      report_.notes.push_back("offset " + std::to_string(item.offset) + ": " +
                              std::to_string(page.copies) + " copies, more than the " +
                              std::to_string(MaxCopies) + " that a host sends");
    }
  }
  void OnMediaSource(const StreamItem &item, std::string_view value) {
    Page(item).mediaSource = value;
  }
  void OnMediaType(const StreamItem &item, std::string_view value) {
    Page(item).mediaType = value;
  }
  void OnPaper(const StreamItem &item, std::string_view value) { Page(item).paper = value; }
  void OnPaperWidth(const StreamItem &item, std::string_view value) {
    Page(item).paperWidth = ParseNumber(value, item);
  }
  void OnPaperLength(const StreamItem &item, std::string_view value) {
    Page(item).paperLength = ParseNumber(value, item);
  }
  void OnResolution(const StreamItem &item, std::string_view value) {
    Page(item).resolution = ParseNumber(value, item);
  }
  void OnPurpose(const StreamItem &item, std::string_view value) {
    // An unfamiliar purpose is noted, yet the page still counts as an empty sheet.
    if (value != "MANUALDUPLEXEMPTYPAPER") Note(item);
    Page(item).emptySheet = true;
  }
  void OnImageLength(const StreamItem &item, std::string_view) {
    PageReport &page = Page(item);
    if (Document(item).compress != "JBIG") {
      throw StreamError(item.offset, "page image data without \"@PJL SET COMPRESS=JBIG\"");
    }
    // The first IMAGELEN line opens the image and later ones add chunks to it. After a DOTCOUNT
    // line image_ is empty again, so a further IMAGELEN starts another image on the same page.
    if (!image_) {
      // The paper lines must therefore come before the first IMAGELEN. A header that fails is
      // refused before a decoder is made.
      CheckHeader(page);
      image_ = std::make_unique<OpenImage>();
      image_->report.offset = item.offset;
      // Rows are kept only when pictures are wanted; otherwise the decoder just measures them.
      image_->decoder = std::make_unique<JbigDecoder>(!options_.pngDir.empty());
    }
    ++image_->report.chunks;
  }
  void OnDotCount(const StreamItem &item, std::string_view value) {
    DotCount(item, ParseNumber(value, item));
  }

  // The header's paper, size in dots and resolution must tell one story: a resolution the
  // printer has, a named paper of about that named size, and a size the printer can feed.
  void CheckHeader(const PageReport &page) {
    // Faults are placed at the page's START line, since the several header lines only conflict
    // when taken together.
    const auto fault = [&](const std::string &why) {
      throw StreamError(page.offset, "the page header says PAPER=" + page.paper +
                                         ", PAPERWIDTH=" + std::to_string(page.paperWidth) +
                                         ", PAPERLENGTH=" + std::to_string(page.paperLength) +
                                         " and RESOLUTION=" + std::to_string(page.resolution) +
                                         ": " + why);
    };
    // Must stay first: the width is divided by the resolution below, and a value of 0 stops here.
    if (page.resolution != 600 && page.resolution != 1200) {
      fault("the printer prints at 600 or 1200 dpi across");
    }
    // In thousandths of an inch: across at RESOLUTION, down always at 600 dpi.
    const long width = page.paperWidth * 1000 / page.resolution;
    // At 1200 dpi, 10200 x 6600 dots give 10200 * 1000 / 1200 = 8500 and 6600 * 1000 / 600 =
    // 11000, that is 8.5 x 11 in.
    const long length = page.paperLength * 1000 / RowResolution;
    // Short edge is compared with short and long with long, so a sheet lying sideways matches its
    // name too.
    const long shortEdge = std::min(width, length), longEdge = std::max(width, length);
    for (const QelPaper &named : PaperTable) {
      // A name that is not in the table passes this loop unchecked, and only the feed test below
      // judges its size.
      if (named.pjlName != page.paper) continue;
      if (std::labs(shortEdge - named.shortEdge) >= QelPaperTolerance ||
          std::labs(longEdge - named.longEdge) >= QelPaperTolerance) {
        fault("that is " + Inches(width) + " x " + Inches(length) + " in, not " + page.paper);
      }
    }
    // Takes width and length as they lie, not sorted by edge. An empty string means that there is
    // no problem.
    if (const std::string problem =
            FeedProblem(static_cast<int32_t>(width), static_cast<int32_t>(length));
        !problem.empty()) {
      fault(problem);
    }
  }

  // Thousandths of an inch as text with two decimals: 8500 gives "8.50".
  static std::string Inches(long thousandths) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(thousandths) / 1000.0);
    return text;
  }

  // Settles a DOTCOUNT line: finishes the open image if there is one, compares the counts, writes
  // the picture and files the image under its page. A throw on the way leaves the page without
  // that image and its count unchanged.
  void DotCount(const StreamItem &item, long dotCount) {
    PageReport &page = Page(item);
    if (image_) {
      // Throws when the image is incomplete, and the fault then lies at the DOTCOUNT line.
      BilevelImage image = image_->decoder->Finish(item.offset);
      ImageReport report = image_->report;
      image_.reset();
      report.width = image.width;
      report.height = image.height;
      report.blackDots = image.blackDots;
      report.marks[0] = image.marksLeft;
      report.marks[1] = image.marksTop;
      report.marks[2] = image.marksRight;
      report.marks[3] = image.marksBottom;
      // DOTCOUNT is compared with the total of the page so far. If the first image has 100 dots
      // and the second 50, the second DOTCOUNT line must say 150. The sum starts again at the
      // first image of a page.
      pageDots_ = (page.images.empty() ? 0 : pageDots_) + image.blackDots;
      // The count is checked before the picture is written: a page that fails leaves none.
      CheckDotCount(item, dotCount);
      if (!options_.pngDir.empty()) {
        std::string name = options_.pngStem + "-" + std::to_string(page.number);
        // With the stem "job", the first image of page 3 becomes job-3.png and the second
        // job-3-2.png.
        if (!page.images.empty()) name += "-" + std::to_string(page.images.size() + 1);
        report.pngPath = options_.pngDir + "/" + name + ".png";
        WriteBilevelPng(report.pngPath, image, static_cast<int>(page.resolution),
                        RowResolution, options_.pngPixels);
      }
      page.images.push_back(report);
    } else {
      // pageDots_ may still hold the sum of an earlier page. Without an image the count must be 0;
      // after one, a repeated DOTCOUNT is held against the same total.
      if (page.images.empty()) pageDots_ = 0;
      CheckDotCount(item, dotCount);
    }
    page.dotCount = dotCount;
  }

  void CheckDotCount(const StreamItem &item, long dotCount) const {
    // The sign is tested before the cast, which would turn -1 into a huge unsigned number.
    if (dotCount < 0 || static_cast<uint64_t>(dotCount) != pageDots_) {
      throw StreamError(item.offset, "DOTCOUNT=" + std::to_string(dotCount) +
                                         ", but the page's images hold " +
                                         std::to_string(pageDots_) + " black dots");
    }
  }

  void Note(const StreamItem &item) {
    report_.notes.push_back("offset " + std::to_string(item.offset) + ": unknown line \"" +
                            std::string(item.text) + "\"");
  }

  JobStreamReader reader_;
  // Only a reference, so the caller's options must live as long as the Inspector.
  const InspectOptions &options_;
  StreamReport report_;
  std::unique_ptr<OpenImage> image_;
  // Whether the last page of the last document can still take lines.
  bool pageOpen_ = false;
  // Set by MANUALDUPLEX, used up by the next page start.
  bool flipPending_ = false;
  bool eojSeen_ = false;
  bool timestampOnly_ = false;  // the last line began a document with its TIMESTAMP
  bool cutShort_ = false;       // a page ended without its DOTCOUNT line: the job must end
  // Black dots of the images finished on the current page.
  uint64_t pageDots_ = 0;
  // Pages begun so far, so the first page gets number 1.
  int pageCount_ = 0;
};

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
size_t Utf8Length(std::string_view text) {
  // Reads the first byte at once, so the text must not be empty. The bytes c3 a9 give length 2 and
  // the point 3 << 6 | 0x29 = 0xe9.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t point = 0;
  // c0 and c1 are left out because they could only begin an overlong pair, and leads above f4
  // because they lie past 0x10ffff. That is why the overlong test below needs no case for length
  // 2.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, point = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, point = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    // A continuation byte has the top bits 10 and adds six bits to the point.
    if ((byte(i) & 0xc0) != 0x80) return 0;
    point = point << 6 | (byte(i) & 0x3fu);
  }
  // The same character must not have a longer spelling: e0 80 80 gives point 0, which is below
  // 0x800, and is refused.
  const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
  const bool surrogate = point >= 0xd800 && point <= 0xdfff;
  return overlong || surrogate || point > 0x10ffff ? 0 : length;
}

}  // namespace

// Text of the stream as a JSON string: UTF-8 passes as it is; any other byte from 0x80 up is
// taken as the Latin-1 character of that number, so the output is always well-formed.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u >= 0x80 && Utf8Length(text.substr(i)) != 0) {
      const size_t length = Utf8Length(text.substr(i));
      out.append(text.substr(i, length));
      // The loop's own ++i supplies the last step past the sequence.
      i += length - 1;
    } else if (u < 0x20 || u >= 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

// Compares the size at one bit a dot with the bytes received: 4800 x 6600 dots are 3960000 bytes,
// and 39600 bytes received give "100.0:1". Without bytes there is nothing to divide by, hence the
// dash.
std::string Ratio(const ImageReport &image) {
  if (image.bytes == 0) return "-";
  const double raw = static_cast<double>(uint64_t{image.width} * image.height) / 8.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f:1", raw / static_cast<double>(image.bytes));
  return text;
}

}  // namespace

// The pages of the whole report in stream order. The pointers lead into this report and hold only
// while it exists and its vectors are unchanged.
std::vector<const PageReport *> StreamReport::Pages() const & {
  std::vector<const PageReport *> pages;
  for (const JobReport &job : jobs) {
    for (const DocumentReport &document : job.documents) {
      for (const PageReport &page : document.pages) pages.push_back(&page);
    }
  }
  return pages;
}

// The strict form: the first fault leaves as a StreamError and no report is returned.
StreamReport InspectStream(std::span<const uint8_t> stream, const InspectOptions &options) {
  return Inspector(stream, options).Run();
}

// The lenient form: a stream fault is recorded in the report, next to what was read before it.
StreamReport ReadStream(std::span<const uint8_t> stream, const InspectOptions &options) {
  return Inspector(stream, options).RunToFault();
}

// Writes an indented line for each job, document, page and image, then a summary line and the
// notes. Jobs are numbered through the stream and documents within their job, while pages carry
// the number they got on reading.
std::string FormatReportText(const StreamReport &report) {
  std::string out;
  char line[512];
  int jobNumber = 0;
  for (const JobReport &job : report.jobs) {
    std::snprintf(line, sizeof line, "job %d (offset %llu)\n", ++jobNumber,
                  static_cast<unsigned long long>(job.offset));
    out += line;
    int documentNumber = 0;
    for (const DocumentReport &document : job.documents) {
      std::snprintf(line, sizeof line,
                    "  document %d: \"%s\", %s, user \"%s\", compression %s, cover %s, hold %s\n",
                    ++documentNumber, document.fileName.c_str(),
                    document.timestamp.empty() ? "no time stamp" : document.timestamp.c_str(),
                    document.userName.c_str(),
                    document.compress.empty() ? "none" : document.compress.c_str(),
                    document.cover.c_str(), document.hold.c_str());
      out += line;
      for (const PageReport &page : document.pages) {
        std::snprintf(line, sizeof line,
                      "    page %d: %s %ldx%ld dots, %ld dpi, %ld %s, source %s, media type "
                      "%s%s%s%s%s\n",
                      page.number, page.paper.c_str(), page.paperWidth, page.paperLength,
                      page.resolution, page.copies, page.copies == 1 ? "copy" : "copies",
                      page.mediaSource.c_str(), page.mediaType.c_str(),
                      page.flipSide ? ", flip side" : "", page.emptySheet ? ", empty sheet" : "",
                      page.suppressed ? ", blank (suppressed)" : "",
                      page.cutShort ? ", cut short: the job was cancelled" : "");
        out += line;
        for (const ImageReport &image : page.images) {
          std::snprintf(line, sizeof line,
                        "      image %ux%u, %llu black dots, %llu bytes in %u %s, ratio %s%s%s\n",
                        image.width, image.height,
                        static_cast<unsigned long long>(image.blackDots),
                        static_cast<unsigned long long>(image.bytes), image.chunks,
                        image.chunks == 1 ? "chunk" : "chunks",
                        Ratio(image).c_str(), image.pngPath.empty() ? "" : ", ",
                        image.pngPath.c_str());
          out += line;
        }
      }
    }
  }
  // Counts through Pages, so a suppressed or cut short page is included in the total.
  const size_t pages = report.Pages().size();
  std::snprintf(line, sizeof line, "%zu %s, %zu %s, %llu bytes: %s\n", report.jobs.size(),
                report.jobs.size() == 1 ? "job" : "jobs", pages, pages == 1 ? "page" : "pages",
                static_cast<unsigned long long>(report.size),
                report.faulty ? "read up to a fault" : "the stream is well formed");
  out += line;
  for (const std::string &note : report.notes) out += "note: " + note + "\n";
  return out;
}

// Builds the same tree as one JSON object on a single line. Stream text goes through JsonString,
// so quotes, control bytes and stray high bytes cannot break the syntax.
std::string FormatReportJson(const StreamReport &report) {
  std::string out = "{\"bytes\": " + std::to_string(report.size) + ", \"jobs\": [";
  // Gives nothing on the first call and a comma afterwards, as std::exchange returns the old flag
  // and clears it. Each list needs a fresh flag of its own, hence those declared inside the loops.
  const auto separator = [](bool &first) { return std::exchange(first, false) ? "" : ", "; };
  bool firstJob = true;
  for (const JobReport &job : report.jobs) {
    out += separator(firstJob);
    out += "{\"offset\": " + std::to_string(job.offset) + ", \"documents\": [";
    bool firstDocument = true;
    for (const DocumentReport &document : job.documents) {
      out += separator(firstDocument);
      out += "{\"offset\": " + std::to_string(document.offset) +
             ", \"timestamp\": " + JsonString(document.timestamp) +
             ", \"filename\": " + JsonString(document.fileName) +
             ", \"compress\": " + JsonString(document.compress) +
             ", \"username\": " + JsonString(document.userName) +
             ", \"cover\": " + JsonString(document.cover) +
             ", \"hold\": " + JsonString(document.hold) + ", \"pages\": [";
      bool firstPage = true;
      for (const PageReport &page : document.pages) {
        out += separator(firstPage);
        out += "{\"number\": " + std::to_string(page.number) +
               ", \"offset\": " + std::to_string(page.offset) +
               ", \"paper\": " + JsonString(page.paper) +
               ", \"paperWidth\": " + std::to_string(page.paperWidth) +
               ", \"paperLength\": " + std::to_string(page.paperLength) +
               ", \"resolution\": " + std::to_string(page.resolution) +
               ", \"copies\": " + std::to_string(page.copies) +
               ", \"mediaSource\": " + JsonString(page.mediaSource) +
               ", \"mediaType\": " + JsonString(page.mediaType) +
               ", \"flipSide\": " + (page.flipSide ? "true" : "false") +
               ", \"emptySheet\": " + (page.emptySheet ? "true" : "false") +
               ", \"ended\": " + (page.ended ? "true" : "false") +
               ", \"suppressed\": " + (page.suppressed ? "true" : "false") +
               ", \"cutShort\": " + (page.cutShort ? "true" : "false") +
               ", \"dotCount\": " + std::to_string(page.dotCount) + ", \"images\": [";
        bool firstImage = true;
        for (const ImageReport &image : page.images) {
          out += separator(firstImage);
          // The four marks are left, top, right and bottom in dots, with right and bottom one past
          // the last black dot.
          out += "{\"offset\": " + std::to_string(image.offset) +
                 ", \"width\": " + std::to_string(image.width) +
                 ", \"height\": " + std::to_string(image.height) +
                 ", \"blackDots\": " + std::to_string(image.blackDots) + ", \"marks\": [" +
                 std::to_string(image.marks[0]) + ", " + std::to_string(image.marks[1]) + ", " +
                 std::to_string(image.marks[2]) + ", " + std::to_string(image.marks[3]) + "]" +
                 ", \"bytes\": " + std::to_string(image.bytes) +
                 ", \"chunks\": " + std::to_string(image.chunks);
          // The key is left out when no picture was written, so its presence shows that there is
          // one.
          if (!image.pngPath.empty()) out += ", \"png\": " + JsonString(image.pngPath);
          out += "}";
        }
        out += "]}";
      }
      out += "]}";
    }
    out += "]}";
  }
  out += "], \"notes\": [";
  bool firstNote = true;
  for (const std::string &note : report.notes) {
    out += separator(firstNote);
    out += JsonString(note);
  }
  out += "]";
  // "error" and the outer "offset" appear only after a fault, so a reader can tell a complete
  // report by their absence.
  if (report.faulty) {
    out += ", \"error\": " + JsonString(report.fault) +
           ", \"offset\": " + std::to_string(report.faultOffset);
  }
  return out + "}\n";
}

}  // namespace qelstream
