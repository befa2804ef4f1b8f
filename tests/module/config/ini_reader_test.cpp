#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winerror.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/config.h"
#include "job_fixture.h"
#include "temp_files.h"

namespace qeltest {
namespace {

class IniReaderTest : public ::testing::Test {
 protected:
  // A failure armed by an earlier test must not reach this one, so the allocation hook is set back
  // to 0, the value under which allocations succeed here.
  void SetUp() override {
    host().Reset();
    QelFailAllocationAt(0);
  }
  // Runs after the lookup cases too, since their fixture derives from this one. A test that
  // receives a buffer from IniFileRead must therefore release it with QelFree before it ends, or
  // the count of live allocations is not zero.
  void TearDown() override {
    QelFailAllocationAt(0);
    EXPECT_EQ(QelLiveAllocations(), 0) << "a file image was not freed";
  }
  TempDir dir;
};

// ---- IniFileRead ---------------------------------------------------------------------------------

TEST_F(IniReaderTest, LoadsTheFileWithALineFeedAndAZeroByteAdded) {
  // The third sample needs its explicit length of 5, because a plain literal would end at the zero
  // byte inside it. It shows that the file is loaded as bytes, not as a C string.
  const std::string contents[] = {"", "a=b", std::string("k=\0v\r", 5), "[s]\nk=v\n"};
  for (const std::string &content : contents) {
    std::string path = dir.Write("f.ini", content);
    char *buffer = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(IniFileRead(&buffer, &length, path.c_str()), 1);
    ASSERT_NE(buffer, nullptr);
    // The length counts the added line feed but not the zero byte: "a=b" gives 4, while the buffer
    // holds 5 readable bytes. This is why the next check compares length + 1 bytes.
    EXPECT_EQ(length, content.size() + 1);
    EXPECT_EQ(std::string(buffer, length + 1), content + std::string("\n\0", 2));
    QelFree(buffer);
  }
  EXPECT_TRUE(host().logs.empty());
}

TEST_F(IniReaderTest, ReportsWhatItCannotRead) {
  std::string plain = dir.Write("plain.ini", "[default]\n");
  struct Case {
    std::string path;
    std::string line;
  };
#if defined(_WIN32)
  // Windows' own error codes; a folder does not open at all.
  const Case cases[] = {
      {dir.Path("missing.ini"), "2|Could not open file; pIniFile: " + dir.Path("missing.ini") +
                                    "; err: " + std::to_string(ERROR_FILE_NOT_FOUND)},
      {plain + "\\below", "2|Could not open file; pIniFile: " + plain + "\\below; err: " +
                              std::to_string(ERROR_PATH_NOT_FOUND)},
      {dir.Root().string(), "2|Could not open file; pIniFile: " + dir.Root().string() +
                                "; err: " + std::to_string(ERROR_ACCESS_DENIED)},
  };
#else
  // The error code depends on the step that fails. A missing file and a path that runs through a
  // plain file fail on opening; a folder and a device do open here, and are refused when their
  // size is asked for.
  const Case cases[] = {
      {dir.Path("missing.ini"),
       "2|Could not open file; pIniFile: " + dir.Path("missing.ini") + "; err: " + std::to_string(ENOENT)},
      {plain + "/below", "2|Could not open file; pIniFile: " + plain + "/below; err: " +
                             std::to_string(ENOTDIR)},
      {dir.Root().string(), "2|Could not get file size; pIniFile: " + dir.Root().string() +
                                "; err: " + std::to_string(EISDIR)},
      {"/dev/null", "2|Could not get file size; pIniFile: /dev/null; err: " + std::to_string(EINVAL)},
  };
#endif
  for (const Case &c : cases) {
    host().Reset();
    // Starts as a non-null pointer, so that the null check below proves that a failed read clears
    // the caller's pointer and does not merely leave it alone.
    char *buffer = reinterpret_cast<char *>(0x1);
    uint32_t length = 0;
    EXPECT_EQ(IniFileRead(&buffer, &length, c.path.c_str()), 0) << c.path;
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(host().LogsWithTag("IniFileRead"), std::vector<std::string>{c.line});
  }
}

#if !defined(_WIN32)
// POSIX error codes; the Windows layer reports its own.
// The size is a 32-bit count and the image adds 2 bytes: larger files are refused, not read short.
// The files are sparse: they take no space.
TEST_F(IniReaderTest, RefusesFilesTooLargeForTheCount) {
  // The first size does not fit in 32 bits at all. The second, 4294967295, does fit, but with the
  // 2 added bytes the sum would wrap round to 1.
  for (uint64_t size : {uint64_t{1} << 32, (uint64_t{1} << 32) - 1}) {
    host().Reset();
    std::string path = dir.Write("huge.ini", "[default]\n");
    std::filesystem::resize_file(path, size);
    char *buffer = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(IniFileRead(&buffer, &length, path.c_str()), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(host().LogsWithTag("IniFileRead"),
              std::vector<std::string>{"2|Could not get file size; pIniFile: " + path + "; err: " +
                                       std::to_string(EFBIG)});
  }
}

// A settings file never needs 16 MiB; every lookup would load a larger one anew.
TEST_F(IniReaderTest, RefusesFilesBeyondTheSettingsFileBound) {
  struct Case {
    uint64_t size;
    bool loads;
  };
  // The bound is inclusive: 16777216 bytes load, 16777217 are refused. The refusal has its own
  // message, which gives the size in place of an error code.
  const Case cases[] = {{IniMaxFileBytes, true}, {IniMaxFileBytes + 1u, false}};
  for (const Case &c : cases) {
    host().Reset();
    std::string path = dir.Write("big.ini", "[default]\n");
    std::filesystem::resize_file(path, c.size);
    char *buffer = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(IniFileRead(&buffer, &length, path.c_str()), c.loads ? 1 : 0) << c.size;
    // Needed for the file that loads. For the refused one the pointer is still null, so QelFree
    // must accept null.
    QelFree(buffer);
    const std::vector<std::string> refused = {"2|File larger than 16777216 bytes; pIniFile: " +
                                              path + "; size: " + std::to_string(c.size)};
    EXPECT_EQ(host().LogsWithTag("IniFileRead"), c.loads ? std::vector<std::string>{} : refused);
  }
}

TEST_F(IniReaderTest, ReportsAFileItMayNotOpen) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may open any file";
  std::string path = dir.Write("locked.ini", "[default]\n");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  char *buffer = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(IniFileRead(&buffer, &length, path.c_str()), 0);
  EXPECT_EQ(host().LogsWithTag("IniFileRead"),
            std::vector<std::string>{"2|Could not open file; pIniFile: " + path + "; err: " +
                                     std::to_string(EACCES)});
}
#endif

TEST_F(IniReaderTest, ReportsAnAllocationFailure) {
  std::string path = dir.Write("f.ini", "abc");
  char *buffer = nullptr;
  uint32_t length = 0;
  // Makes the next allocation fail. The message gives the size asked for: 3 bytes of content plus
  // the line feed and the zero byte make 5.
  QelFailAllocationAt(1);
  EXPECT_EQ(IniFileRead(&buffer, &length, path.c_str()), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(host().LogsWithTag("IniFileRead"),
            std::vector<std::string>{"2|Could not allocate 5 bytes for file"});
}

// ---- Lookups -------------------------------------------------------------------------------------

struct LookupCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  // A std::string rather than a C string, so that a case can hold zero bytes.
  std::string file;
  const char *section;
  const char *key;
  bool found;
  std::string value;  // IniGetString's result when found
};

class IniLookupTest : public IniReaderTest, public ::testing::WithParamInterface<LookupCase> {};

// Runs the text and the number lookup on the same file, as both must agree on whether the key is
// there. When it is absent, the text falls back to the caller's default and the number becomes
// 0x7FFFFFFF. When it is found, the number must equal what ParseSymbolicValue makes of the text,
// so the number lookup has no parsing rules of its own. Neither outcome is logged.
TEST_P(IniLookupTest, FollowsTheLexicalRules) {
  const LookupCase &c = GetParam();
  std::string path = dir.Write("f.ini", c.file);
  char dest[260];
  int32_t found = IniGetString(path.c_str(), c.section, c.key, dest, sizeof dest, "absent");
  EXPECT_EQ(found, c.found ? 1 : 0);
  EXPECT_EQ(std::string(dest), c.found ? c.value : std::string("absent"));
  int32_t number = 0;
  EXPECT_EQ(IniGetNumber(path.c_str(), c.section, c.key, &number), found);
  if (!c.found) {
    EXPECT_EQ(number, 0x7FFFFFFF);
  } else {
    EXPECT_EQ(static_cast<uint32_t>(number), ParseSymbolicValue(c.value.c_str()));
  }
  EXPECT_TRUE(host().logs.empty());
}

// Three rules explain most of the absent cases. The search stays in the first section of the
// wanted name and does not go on to a second one. Within it the first line with the key decides,
// even if its value is empty, which counts as absent. A line that starts with '[' ends the keys,
// even when the bracket is never closed or the name is blank. In NulBytesAreOrdinary the scan
// passes over the zero bytes, but the value "1\0 2" reads as "1" once it is taken as a C string.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniLookupTest,
    ::testing::Values(
        LookupCase{"Plain", "[default]\nkey=value\n", "default", "key", true, "value"},
        LookupCase{"BlanksTrimmed", "[default]\n  key \t=\t  two words \t\n", "default", "key",
                   true, "two words"},
        LookupCase{"KeyWithInnerBlank", "[s]\nmy key = v\n", "s", "my key", true, "v"},
        LookupCase{"BlanksInsideBrackets", "[ \tlaser \t]\nk=1\n", "laser", "k", true, "1"},
        LookupCase{"TextAfterHeaderIgnored", "[s] junk=1\nk=2\n", "s", "k", true, "2"},
        LookupCase{"SectionIsCaseSensitive", "[Default]\nk=1\n", "default", "k", false, ""},
        LookupCase{"KeyIsCaseSensitive", "[s]\nDPI.X=1200\n", "s", "dpi.x", false, ""},
        LookupCase{"KeyPrefixIsNoMatch", "[s]\ndpi.xx=1\ndpi=2\n", "s", "dpi.x", false, ""},
        LookupCase{"OtherSectionFirst", "[a]\nk=1\n[b]\nk=2\n", "b", "k", true, "2"},
        LookupCase{"KeyOfTheNextSectionIsAbsent", "[a]\nj=1\n[b]\nk=2\n", "a", "k", false, ""},
        LookupCase{"OnlyInASecondSectionOfTheName", "[s]\nj=1\n[s]\nk=2\n", "s", "k", false, ""},
        LookupCase{"FirstKeyWins", "[s]\nk=1\nk=2\n", "s", "k", true, "1"},
        LookupCase{"FirstKeyEmptyMeansAbsent", "[s]\nk=  \nk=2\n", "s", "k", false, ""},
        LookupCase{"EmptyValue", "[s]\nk=\n", "s", "k", false, ""},
        LookupCase{"UnclosedBracketEndsTheKeys", "[s]\n[oops\nk=1\n", "s", "k", false, ""},
        LookupCase{"EmptyHeaderEndsTheKeys", "[s]\n[ ]\nk=1\n", "s", "k", false, ""},
        LookupCase{"UnclosedBracketIsNoSection", "[s\nk=1\n", "s", "k", false, ""},
        LookupCase{"BracketClosedOnTheNextLine", "[s\n]\nk=1\n", "s", "k", false, ""},
        LookupCase{"HashIsNoComment", "[s]\n#k=1\nk=2\n", "s", "#k", true, "1"},
        LookupCase{"SemicolonLineIsAComment", "[s]\n;k=1\n  ; k=3\nk=2\n", "s", "k", true, "2"},
        LookupCase{"CommentsBeforeTheHeader", ";[s]\n; x\n[s]\nk=2\n", "s", "k", true, "2"},
        LookupCase{"ValueKeepsCommentsQuotesAndEquals", "[s]\nk = \"a=b\" ; note 3\n", "s", "k",
                   true, "\"a=b\" ; note 3"},
        LookupCase{"LineStartingWithEqualsIsSkipped", "[s]\n=1\nk=2\n", "s", "k", true, "2"},
        LookupCase{"LineWithoutEqualsIsSkipped", "[s]\njust words\nk=2\n", "s", "k", true, "2"},
        LookupCase{"HeaderInsideAValueIsNoHeader", "[a]\nx=[s]\nk=1\n[s]\nk=2\n", "s", "k", true,
                   "2"},
        LookupCase{"LastLineWithoutLineEnd", "[s]\nk=last", "s", "k", true, "last"},
        LookupCase{"CarriageReturnsOnly", "[s]\rj=1\rk=2\r", "s", "k", true, "2"},
        LookupCase{"CarriageReturnLineFeed", "[s]\r\nk=2 \r\n", "s", "k", true, "2"},
        LookupCase{"Indentation", "\n\n   [s]\n\t\tk=2\n", "s", "k", true, "2"},
        LookupCase{"ByteOrderMarkHidesTheFirstHeader", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", false,
                   ""},
        LookupCase{"ByteOrderMarkThenALaterHeader", "\xEF\xBB\xBF[s]\nk=1\n[s]\nk=2\n", "s", "k",
                   true, "2"},
        LookupCase{"NulBytesAreOrdinary", std::string("[s]\nj=\0\nk=1\0 2\n", 15), "s", "k", true,
                   "1"},
        LookupCase{"EmptySectionName", "[s]\nk=1\n", "", "k", false, ""},
        LookupCase{"EmptyKey", "[s]\n=1\n", "s", "", false, ""},
        LookupCase{"EmptyFile", "", "s", "k", false, ""}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST_F(IniReaderTest, GetStringCutsToTheBufferAndFallsBackToItsDefault) {
  std::string path = dir.Write("f.ini", "[s]\nk=abcdefgh\n");
  char dest[16];
  // A size of 5 leaves room for 4 characters and the terminator. A value that was cut still counts
  // as found.
  EXPECT_EQ(IniGetString(path.c_str(), "s", "k", dest, 5, nullptr), 1);
  EXPECT_STREQ(dest, "abcd");
  // A null default selects a built-in text, which is cut to the buffer in the same way. With a
  // size of 1 only the terminator fits, whatever the default is.
  EXPECT_EQ(IniGetString(path.c_str(), "s", "nope", dest, sizeof dest, nullptr), 0);
  EXPECT_STREQ(dest, "!@*&()^&%%22");
  EXPECT_EQ(IniGetString(path.c_str(), "s", "nope", dest, 5, nullptr), 0);
  EXPECT_STREQ(dest, "!@*&");
  EXPECT_EQ(IniGetString(path.c_str(), "s", "nope", dest, 1, "x"), 0);
  EXPECT_STREQ(dest, "");
}

TEST_F(IniReaderTest, NumbersReadTrailingComments) {
  std::string path = dir.Write("f.ini", "[s]\ndpi.x = 1200 ; was 600\nflag = TRUE ; default FALSE\n");
  int32_t value = 0;
  EXPECT_EQ(IniGetNumber(path.c_str(), "s", "dpi.x", &value), 1);
  // The value keeps its comment, and the parser combines the numbers it finds there with a bitwise
  // or: 0x4B0 | 0x258 = 0x6F8, which is 1784. In the next lookup TRUE and FALSE give 1 | 0 = 1, so
  // that comment does no harm.
  EXPECT_EQ(value, 1784);  // 1200 | 600
  EXPECT_EQ(IniGetNumber(path.c_str(), "s", "flag", &value), 1);
  EXPECT_EQ(value, 1);
}

TEST_F(IniReaderTest, SectionExists) {
  // A header counts only at the start of a line, after optional blanks, and with its closing
  // bracket on that line. So "two", which stands inside a value, and "four", which is never
  // closed, are not sections.
  std::string path = dir.Write("f.ini", "; c\n[one]\nx=[two]\n  [ three ]\n[four\n");
  EXPECT_EQ(IniSectionExists(path.c_str(), "one"), 1);
  EXPECT_EQ(IniSectionExists(path.c_str(), "three"), 1);
  EXPECT_EQ(IniSectionExists(path.c_str(), "two"), 0);
  EXPECT_EQ(IniSectionExists(path.c_str(), "four"), 0);
  EXPECT_EQ(IniSectionExists(path.c_str(), ""), 0);
  // A file that cannot be read gives the same answer as a missing section; the return value does
  // not tell them apart.
  EXPECT_EQ(IniSectionExists(dir.Path("missing.ini").c_str(), "one"), 0);
}

TEST_F(IniReaderTest, ReadsLinesOfMegabytes) {
  // The text appears four times in the file, about 12 MiB in all. That stays below the 16 MiB
  // bound, beyond which the reader would refuse the file and the lookups would fail for another
  // reason.
  std::string big(3 << 20, 'x');
  std::string file = "[s]\n" + big + "\n; " + big + "\nlong=" + big + "\nk=2\n[" + big + "]\n";
  std::string path = dir.Write("f.ini", file);
  char dest[260];
  EXPECT_EQ(IniGetString(path.c_str(), "s", "k", dest, sizeof dest, nullptr), 1);
  EXPECT_STREQ(dest, "2");
  EXPECT_EQ(IniGetString(path.c_str(), "s", "long", dest, sizeof dest, nullptr), 1);
  EXPECT_EQ(std::string(dest), std::string(259, 'x'));
  EXPECT_EQ(IniSectionExists(path.c_str(), big.c_str()), 0);  // the wanted name is cut to 32767
}

// ---- Scanners ------------------------------------------------------------------------------------

TEST(IniScanners, LeaveThePositionWhereTheyStop) {
  const std::string text = "; c\n[ sec ] x\nkey = v \n[next]\n";
  const char *position = text.data();
  uint32_t remaining = static_cast<uint32_t>(text.size());
  uint32_t length = 0;
  ASSERT_EQ(IniNextSection(&position, &remaining, &length), 1);
  EXPECT_EQ(std::string(position, length), "sec");
  EXPECT_EQ(remaining, text.size() - static_cast<size_t>(position - text.data()));
  ASSERT_EQ(IniNextKey(&position, &remaining, &length), 1);  // the header line holds no '='
  EXPECT_EQ(std::string(position, length), "key");
  const char *key = position;
  uint32_t keyRemaining = remaining;
  // The length may be null when the caller only wants to know whether there is a value. The call
  // still moves the position, so both variables are put back on the key before the value is read
  // again with its length.
  EXPECT_EQ(IniValueSpan(&position, &remaining, nullptr), 1);
  position = key;
  remaining = keyRemaining;
  ASSERT_EQ(IniValueSpan(&position, &remaining, &length), 1);
  EXPECT_EQ(std::string(position, length), "v");
  // From the value on, the rest of the line holds no '=': the next line ends the keys.
  EXPECT_EQ(IniNextKey(&position, &remaining, &length), 0);
  // The key scanner stops on the bracket without consuming it. Otherwise the section scan that
  // follows would miss this header.
  EXPECT_EQ(*position, '[');
  ASSERT_EQ(IniNextSection(&position, &remaining, &length), 1);
  EXPECT_EQ(std::string(position, length), "next");
}

// Every prefix of a sample text, in a heap block of exactly that size: the scanners stop at the
// count and never read past it (the sanitizer build checks each access).
TEST(IniScanners, NeverReadBeyondTheCount) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> samples = {
      "; c\n[ s ]\nk = v\n[\n[t\nx=\n=y\nkey only\r\n[s]\nk=2 ; c\n",
  };
  std::string noise;
  // The literal lists 11 characters, the last of them the written zero byte, hence the modulus 11.
  // Mostly syntax characters are drawn, so that brackets, equals signs and line ends meet in odd
  // orders.
  for (int i = 0; i < 4000; ++i) noise.push_back("[]=; \t\r\nab\0"[random() % 11]);
  samples.push_back(noise);
  for (const std::string &sample : samples) {
    for (size_t size = 0; size <= sample.size(); ++size) {
      // The copy is made anew for each size, so the byte after the count lies outside the block.
      // At size 0 the scanners may even receive a null pointer, with a count of 0.
      std::vector<char> block(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(size));
      const char *position = block.data();
      uint32_t remaining = static_cast<uint32_t>(size);
      uint32_t length = 0;
      while (IniNextSection(&position, &remaining, &length) == 1) {
        ASSERT_LE(length, remaining);
        // Keys are scanned on copies, so that the outer loop goes on from its own header, not from
        // where the keys ended.
        const char *keys = position;
        uint32_t keysRemaining = remaining;
        // The scanner leaves the position on the key it found, so the loop has to move to the line
        // end itself; otherwise it would find the same key for ever. The outer loop does the same
        // after a header.
        while (IniNextKey(&keys, &keysRemaining, &length) == 1) {
          const char *value = keys;
          uint32_t valueRemaining = keysRemaining;
          if (IniValueSpan(&value, &valueRemaining, &length) == 1) {
            ASSERT_LE(length, valueRemaining);
          }
          // The result does not matter here; the call is made so that its reads are checked too,
          // starting in the middle of a line.
          IniFindKey(&value, &valueRemaining, "k");
          // Step past the key line.
          while (keysRemaining > 0 && *keys != '\n' && *keys != '\r') ++keys, --keysRemaining;
        }
        while (remaining > 0 && *position != '\n' && *position != '\r') ++position, --remaining;
      }
      // Position and remaining must have moved by the same amount: together they still point at
      // the end of the block.
      ASSERT_EQ(position, block.data() + size - remaining);
    }
  }
}

TEST_F(IniReaderTest, GarbageFilesAreReadWithoutHarm) {
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    std::string bytes;
    size_t size = random() % 3000;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(random() % 256));
    // Half of the rounds begin with a real header, so that the lookups get past the section search
    // and scan the random bytes for keys. The other rounds mainly exercise the search for the
    // section.
    if (round % 2 == 0) bytes = "[s]\n" + bytes;
    std::string path = dir.Write("g.ini", bytes);
    char dest[260];
    int32_t number = 0;
    IniGetString(path.c_str(), "s", "k", dest, sizeof dest, nullptr);
    // Found or not, the text must end within the buffer.
    EXPECT_LT(std::strlen(dest), sizeof dest);
    IniGetNumber(path.c_str(), "s", "k", &number);
    IniSectionExists(path.c_str(), "s");
  }
}

}  // namespace
}  // namespace qeltest
