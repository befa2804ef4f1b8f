// The printer application's own logic without PAPPL: what a job's IPP values become for the page
// loop, the checks of the printer's own options, and the raster spool read back in bands.
#include "printer_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host_error.h"
#include "paper_catalogue.h"

namespace qelprinter {
namespace {

// Reduces the settings list to one value a test can compare. A key that never occurs gives
// "(absent)", so a setting MapJob left out can be told from one it wrote with an empty value.
std::string SettingOf(const qelhost::PrintSettings &settings, const std::string &key) {
  std::string value = "(absent)";
  for (const qelhost::Setting &s : settings.settings) {
    // The loop runs on after a match, so with the key twice in the list the later entry replaces
    // the earlier one.
    if (s.key == key) value = s.value;  // the last one counts for the tests' purpose
  }
  return value;
}

// A scratch folder that lives as long as its object. Keep one object per folder, since the
// destructor removes the path it holds with everything in it.
class TempFolder {
 public:
  TempFolder() {
    // The process id keeps test programs running at once apart, the counter several folders within
    // one process.
    path_ = std::filesystem::temp_directory_path() /
            ("qelprinter-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

TEST(MapJob, TranslatesTheJobsIppValues) {
  JobRequest job;
  job.title = "Quarterly report";
  job.copies = 3;
  job.mediaWidth = 21000;  // A4 in hundredths of a millimetre
  job.mediaLength = 29700;
  job.mediaSource = "tray-3";
  job.mediaType = "cardstock";
  job.resolution = {1200, 600};
  job.contentOptimize = "photo";
  job.orientation = "landscape";
  job.printScaling = "fill";
  job.draft = true;
  job.vendor = {{"halftone-photo", "fine"}, {"brightness", "-20"}};
  // The job names no settings file, so a folder that does not exist does no harm here and
  // configFile stays empty.
  const qelhost::PrintSettings s = MapJob(job, "/nonexistent");
  EXPECT_EQ(s.placement, (qelbase::PlacementPolicy{qelbase::Orientation::Landscape,
                                                   qelbase::Fit::Fill}));
  // Without orientation-requested and print-scaling, each page turns and fits by itself.
  EXPECT_EQ(MapJob(JobRequest{}, "/nonexistent").placement, qelbase::PlacementPolicy{});
  EXPECT_EQ(s.copies, 3);
  ASSERT_TRUE(s.paper.has_value());
  // Hundredths of a millimetre become thousandths of an inch, rounded: 21000 / 2.54 is 8267.7, so
  // 8268, and 29700 / 2.54 is 11692.9, so 11693.
  EXPECT_EQ(*s.paper, (qelbase::PaperSize{8268, 11693}));
  EXPECT_EQ(s.source, 259);
  EXPECT_EQ(s.mediaType, "Thick");
  EXPECT_EQ(s.content, qelhost::Content::Photo);
  EXPECT_EQ(SettingOf(s, "dpi.x"), "1200");
  EXPECT_EQ(SettingOf(s, "dpi.y"), "600");
  EXPECT_EQ(SettingOf(s, "tonersave"), "TRUE");
  EXPECT_EQ(SettingOf(s, "ditheringphoto"), "1");
  EXPECT_EQ(SettingOf(s, "brightness"), "-20");
  // The job left its sides at their default, yet the setting is written out as FALSE and not left
  // absent.
  EXPECT_EQ(SettingOf(s, "manualduplex"), "FALSE");
  EXPECT_EQ(SettingOf(s, "printjobdocname"), "Quarterly report");
  EXPECT_TRUE(s.configFile.empty());
}

TEST(MapJob, TwoSidedIsTheManualDuplexAndDraftIsTonerSave) {
  using Sides = JobRequest::Sides;
  // One-sided still writes manualduplex but no duplexMode at all. The two duplex kinds differ in
  // the mode, and only the short edge makes ShortEdgeDuplex true.
  const struct {
    Sides sides;
    const char *manualDuplex, *duplexMode;
    bool backsTurned;  // by the page loop
  } cases[] = {
      {Sides::OneSided, "FALSE", "(absent)", false},
      {Sides::LongEdge, "TRUE", "QEL_DUPLEX_MODE_NORMAL", false},
      {Sides::ShortEdge, "TRUE", "QEL_DUPLEX_MODE_ROTATED", true},
  };
  for (const auto &c : cases) {
    JobRequest job;
    job.sides = c.sides;
    // Draft is on in just one of the three cases, so the same loop sees toner save both written
    // and left out.
    job.draft = c.sides == Sides::LongEdge;
    const qelhost::PrintSettings s = MapJob(job, "");
    EXPECT_EQ(SettingOf(s, "manualduplex"), c.manualDuplex);
    EXPECT_EQ(SettingOf(s, "duplexMode"), c.duplexMode);
    EXPECT_EQ(qelhost::ShortEdgeDuplex(s), c.backsTurned) << c.duplexMode;
    // Without draft the settings file (applied first) keeps its say on toner save.
    EXPECT_EQ(SettingOf(s, "tonersave"), job.draft ? "TRUE" : "(absent)");
  }
}

TEST(MapJob, RefusesWhatThePrinterDoesNotOffer) {
  // The text in what serves twice: it labels a failure and is the start the error message must
  // have. Each spoil changes an otherwise default job, which MapJob accepts, so the refusal comes
  // from that change alone.
  struct Case {
    const char *what;
    void (*spoil)(JobRequest &);
  };
  // The sizes miss the limits on either side: A3 is 11693 thousandths of an inch wide where 8500
  // is the widest, and 5000 x 10000 is about 2 x 4 in where 3 x 5 in is the smallest.
  const Case cases[] = {
      {"printer-resolution",
       [](JobRequest &j) {
         j.resolution = {300, 300};
       }},
      {"copies", [](JobRequest &j) { j.copies = 1000; }},
      {"copies", [](JobRequest &j) { j.copies = 0; }},
      {"media-size", [](JobRequest &j) { j.mediaWidth = 29700, j.mediaLength = 42000; }},  // A3
      {"media-size", [](JobRequest &j) { j.mediaWidth = 5000, j.mediaLength = 10000; }},
      {"media-source", [](JobRequest &j) { j.mediaSource = "tray-9"; }},
      {"media-type", [](JobRequest &j) { j.mediaType = "cardboard"; }},
      {"orientation-requested", [](JobRequest &j) { j.orientation = "upside-down"; }},
      {"print-scaling", [](JobRequest &j) { j.printScaling = "stretch"; }},
      {"skip-blank-pages",
       [](JobRequest &j) {
         j.vendor = {{"skip-blank-pages", "maybe"}};
       }},
      {"halftone-text",
       [](JobRequest &j) {
         j.vendor = {{"halftone-text", "coarse"}};
       }},
      {"brightness",
       [](JobRequest &j) {
         // A well-formed number is refused too when it is out of the option's choices; -20 passes
         // in the first test.
         j.vendor = {{"brightness", "50"}};
       }},
      {"contrast",
       [](JobRequest &j) {
         // Digits followed by other text must not be read as 10.
         j.vendor = {{"contrast", "10x"}};
       }},
      {"settings-file",
       [](JobRequest &j) {
         j.vendor = {{"settings-file", "../../etc/passwd"}};
       }},
  };
  for (const Case &c : cases) {
    JobRequest job;
    c.spoil(job);
    try {
      MapJob(job, "/nonexistent");
      // Reached only when MapJob returned. The failure does not end the test, so the remaining
      // cases still run.
      ADD_FAILURE() << c.what << " was taken";
    } catch (const qelbase::HostError &e) {
      EXPECT_EQ(e.kind(), qelbase::FailureKind::Usage);
      // Searching backwards from position 0 can match only at the start, so the result is 0
      // exactly when the message begins with the option's name.
      EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
    }
  }
}

// Both limits are themselves allowed: 7620 x 12700 is 3 x 5 in and 21590 x 35560 is 8.5 x 14 in,
// the sizes that CustomMinName and CustomMaxName give.
TEST(MapJob, SizesAtTheFeedLimitsAndTheCatalogueArePrinted) {
  // Legal and the envelopes, and 3 x 5 in: within what the printer feeds.
  for (const auto &[width, length] : std::vector<std::pair<int32_t, int32_t>>{
           {21590, 35560}, {10478, 24130}, {11000, 22000}, {7620, 12700}}) {
    JobRequest job;
    job.mediaWidth = width;
    job.mediaLength = length;
    EXPECT_NO_THROW(MapJob(job, "")) << width << "x" << length;
  }
}

// The server's page bounds: a count (0 none) and what a document beyond one is told.
TEST(PageBound, ParsedFromTheServersOptionAndTheDocumentBeyondItRefused) {
  // An empty text must give no value, not 0, because 0 means no bound. 1000000000 is the largest
  // count taken, and 99999999999, too big for a 32-bit int, must be refused and not wrap round.
  for (const auto &[text, bound] : std::vector<std::pair<const char *, std::optional<int>>>{
           {"0", 0}, {"10000", 10000}, {"1000000000", 1000000000}, {"", std::nullopt},
           {"-1", std::nullopt}, {"12x", std::nullopt}, {"1000000001", std::nullopt},
           {"99999999999", std::nullopt}}) {
    EXPECT_EQ(ParsePageBound(text), bound) << text;
  }
  // The document's pages come first, then the bound. A document of exactly the bound passes, and a
  // bound of 0 lets 65535 pages through.
  EXPECT_EQ(PageBoundProblem(40, 40), std::nullopt);
  EXPECT_EQ(PageBoundProblem(65535, 0), std::nullopt);
  EXPECT_EQ(PageBoundProblem(41, 40),
            "the document has 41 pages, more than the 40 a job may have on this printer");
}

TEST(SettingsFiles, OnlyKeywordStemsOfIniFilesAreOffered) {
  TempFolder folder;
  for (const char *name :
       {"office.ini", "draft-2.ini", "Upper.ini", "with space.ini", "notes.txt", "none.ini"}) {
    // All files get the same content, so only the name can decide which are offered. Capitals, a
    // space and another extension rule a file out, and none.ini would clash with the choice
    // "none".
    std::ofstream(folder.path() + "/" + name) << "[default]\ntonersave=TRUE\n";
  }
  // A folder is passed over even when its name fits.
  std::filesystem::create_directory(folder.path() + "/folder.ini");
  // "none" comes first and once, then the stems in sorted order, whatever order the file system
  // lists them in.
  EXPECT_EQ(SettingsFileChoices(folder.path()),
            (std::vector<std::string>{"none", "draft-2", "office"}));
  EXPECT_EQ(SettingsFileChoices(folder.path() + "/missing"), (std::vector<std::string>{"none"}));

  JobRequest job;
  job.vendor = {{"settings-file", "office"}};
  EXPECT_EQ(MapJob(job, folder.path()).configFile, folder.path() + "/office.ini");
  job.vendor = {{"settings-file", "none"}};
  // "none" means no settings file, even though this folder holds a none.ini.
  EXPECT_TRUE(MapJob(job, folder.path()).configFile.empty());
}

TEST(MediaTables, NamesAreSelfDescribingAndSizesAgree) {
  for (const MediaSize &size : MediaSizes()) {
    // The name's own dimensions, against the size in thousandths of an inch (within 0.5 mm).
    const std::string name(size.pwgName);
    // The last underscore, the last x and the two-letter unit delimit the numbers. In
    // iso_a4_210x297mm they stand at 6, 10 and 14, which leaves 210 and 297.
    const size_t x = name.rfind('x'), unitAt = name.size() - 2;
    const std::string unit = name.substr(unitAt);
    const double w = std::stod(name.substr(name.rfind('_') + 1, x - name.rfind('_') - 1));
    const double l = std::stod(name.substr(x + 1, unitAt - x - 1));
    const double perUnit = unit == "mm" ? 1000 / 25.4 : 1000;
    EXPECT_NEAR(w * perUnit, size.width, 20) << name;
    EXPECT_NEAR(l * perUnit, size.length, 20) << name;
  }
  // Each row of the two paper tables must yield one size, so a paper dropped or listed twice on
  // the way changes the count.
  EXPECT_EQ(MediaSizes().size(), std::size(PaperTable) + qelbase::ExtraPapers.size());
  // Every source and type names a row of the module's own tables.
  for (const MediaSource &source : MediaSources) {
    EXPECT_TRUE(std::any_of(std::begin(MediaSourceMap), std::end(MediaSourceMap),
                            [&](const QelMediaSource &row) { return row.code == source.code; }))
        << source.keyword;
  }
  for (const MediaType &type : MediaTypes) {
    EXPECT_TRUE(
        std::any_of(std::begin(MediaTypeMap), std::end(MediaTypeMap),
                    [&](const QelMediaType &row) { return type.driverName == row.driverName; }))
        << type.keyword;
  }
  EXPECT_EQ(CustomMinName(), "custom_min_3x5in");
  EXPECT_EQ(CustomMaxName(), "custom_max_8.5x14in");
  EXPECT_EQ(ThousandthsOfInch(2540), 1000);
  // 21000 / 2.54 is 8267.7, so this value shows rounding where cutting off would give 8267.
  EXPECT_EQ(ThousandthsOfInch(21000), 8268);
}

// A new printer's default media: the system's paper as libpaper and LC_PAPER size it (points and
// millimetres rounded to thousandths of an inch) where the printer has that size, else Letter.
TEST(DefaultMedia, IsTheSystemsPaperWhereThePrinterHasIt) {
  using qelbase::PaperSize;
  using qelbase::SystemPaper;
  // Sizes need only be close: A4 in whole points is 595 x 842, or 8264 x 11694 here, against the
  // 8268 x 11693 of the millimetre size, and both must choose the same media. The three ways to
  // fall back to Letter each have their own reason: a size the printer lacks, a name without a
  // size, and no system paper at all.
  const struct {
    std::optional<SystemPaper> system;
    std::string media;
    std::string reason;
  } cases[] = {
      {SystemPaper{"a4", "/etc/papersize", PaperSize{8264, 11694}}, "iso_a4_210x297mm",
       "the system paper a4 (/etc/papersize)"},
      {SystemPaper{"210x297mm", "LC_PAPER (de_DE.UTF-8)", PaperSize{8268, 11693}},
       "iso_a4_210x297mm", "the system paper 210x297mm (LC_PAPER (de_DE.UTF-8))"},
      {SystemPaper{"a5", "PAPERSIZE", PaperSize{5833, 8264}}, "iso_a5_148x210mm",
       "the system paper a5 (PAPERSIZE)"},
      {SystemPaper{"letter", "PAPERSIZE", PaperSize{8500, 11000}}, "na_letter_8.5x11in",
       "the system paper letter (PAPERSIZE)"},
      // A size of the catalogue, printed as CUSTOM, is one of the printer's too.
      {SystemPaper{"legal", "PAPERSIZE", PaperSize{8500, 14000}}, "na_legal_8.5x14in",
       "the system paper legal (PAPERSIZE)"},
      {SystemPaper{"a3", "PAPERSIZE", PaperSize{11694, 16542}}, "na_letter_8.5x11in",
       "since the system paper a3 (PAPERSIZE) is none of the printer sizes"},
      {SystemPaper{"b9x", "PAPERSIZE", std::nullopt}, "na_letter_8.5x11in",
       "since the system paper b9x (PAPERSIZE) is no paper libpaper knows"},
      {std::nullopt, "na_letter_8.5x11in", "since the system names no paper"},
  };
  for (const auto &c : cases) {
    const DefaultMedia media = ChooseDefaultMedia(c.system);
    EXPECT_EQ(media.pwgName, c.media) << c.reason;
    EXPECT_EQ(media.reason, c.reason);
  }
}

}  // namespace
}  // namespace qelprinter
