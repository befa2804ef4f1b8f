// Job sinks and HostWrite, and the log: what reaches the destination, and what a failed write
// reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "qelrender/host_services.h"
#include "support/log_capture.h"
#include "varnel/varnel.h"

namespace varneltest {
namespace {

// Copies by range rather than from a C string, so the escape byte and any zero byte are kept and
// the length is exact.
std::string AsText(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(JobSink, MemoryCollectsEveryWrite) {
  auto sink = varnel::JobSink::ToMemory();
  // The escape byte plus the eight characters after it make 9 bytes. With the 6 of the next write
  // that is the total of 15 expected below.
  EXPECT_EQ(HostWrite(sink->handle(), "\x1b%-12345X", 9), 0);
  EXPECT_EQ(HostWrite(sink->handle(), "@PJL\r\n", 6), 0);
  // A null pointer is accepted when the count is 0. The same pointer with a count of 3 is refused
  // in BadArgumentsAreRefusedAndLogged.
  EXPECT_EQ(HostWrite(sink->handle(), nullptr, 0), 0);
  EXPECT_EQ(AsText(sink->Memory()), "\x1b%-12345X@PJL\r\n");
  EXPECT_EQ(sink->BytesWritten(), 15u);
  EXPECT_EQ(sink->FirstError(), 0);
}

TEST(JobSink, FileGetsTheBytesAndAMissingDirectoryThrows) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("varnel_sink_" + std::to_string(getpid()) + ".prn");
  {
    // The inner block ends the sink's life before the file is read back, so the size check sees
    // what is there after the destructor has run.
    auto sink = varnel::JobSink::ToFile(path.string());
    const std::string big(300000, 'x');  // more than one pipe or write chunk
    EXPECT_EQ(HostWrite(sink->handle(), big.data(), static_cast<uint32_t>(big.size())), 0);
    EXPECT_EQ(sink->BytesWritten(), big.size());
  }
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}).size(), 300000u);
  std::filesystem::remove(path);
  EXPECT_THROW(varnel::JobSink::ToFile("/nonexistent-dir/x.prn"), std::system_error);
}

TEST(JobSink, AClosedPipeReportsTheError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the only read end closed, the first write to the pipe already fails.
  close(fds[0]);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous{};
  // By default SIGPIPE would end the whole test process at the first write. Ignored, it lets the
  // write return EPIPE instead. The old action is put back below because it is shared by the whole
  // process.
  sigaction(SIGPIPE, &ignore, &previous);
  auto sink = varnel::JobSink::ToFd(fds[1]);
  EXPECT_EQ(HostWrite(sink->handle(), "abc", 3), EPIPE);
  // A second write after the failure must report an error again, not pass as success, and none of
  // its bytes may be counted.
  EXPECT_EQ(HostWrite(sink->handle(), "abc", 3), EPIPE);
  EXPECT_EQ(sink->FirstError(), EPIPE);
  EXPECT_EQ(sink->BytesWritten(), 0u);
  sigaction(SIGPIPE, &previous, nullptr);
  close(fds[1]);
}

TEST(JobSink, AFullDeviceReportsTheError) {
  // Opening this device succeeds but each write to it fails with ENOSPC, so the error must come
  // from the write itself.
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  auto sink = varnel::JobSink::ToFd(fd);
  EXPECT_EQ(HostWrite(sink->handle(), "abc", 3), ENOSPC);
  close(fd);
}

TEST(HostWrite, BadArgumentsAreRefusedAndLogged) {
  LogCapture log;
  auto sink = varnel::JobSink::ToMemory();
  EXPECT_NE(HostWrite(nullptr, "abc", 3), 0);
  EXPECT_NE(HostWrite(sink->handle(), nullptr, 3), 0);
  EXPECT_TRUE(sink->Memory().empty());
  EXPECT_TRUE(log.HasProblem());
}

TEST(HostLog, FormatsWithLevelAndTagWithinTheThreshold) {
  // A threshold of 2 lets levels 1 and 2 through and drops 3, so four of the five calls below
  // leave a line.
  LogCapture log(2);
  HostLog(1, "IniFileRead", "cannot open %s (%d)", "a.ini", 2);
  HostLog(2, "QelConfigApplyINI", "key %s skipped", "dpi.x");
  HostLog(3, "QelConfigApplyINI", "not shown at threshold 2");
  HostLog(1, "%s%n%s", "tag is text, never a format");
  HostLog(2, nullptr, "no tag");
  EXPECT_EQ(log.Text(),
            "error IniFileRead: cannot open a.ini (2)\n"
            "warning QelConfigApplyINI: key dpi.x skipped\n"
            "error %s%n%s: tag is text, never a format\n"
            "warning ?: no tag\n");
}

TEST(HostLog, TraceOnRequestAndLongLinesWhole) {
  LogCapture log(3);
  EXPECT_EQ(varnel::LogLevel(), 3);
  // The whole text is compared, so a line cut to a shorter fixed buffer would fail here.
  const std::string longText(1000, 'y');
  HostLog(3, "T", "%s", longText.c_str());
  EXPECT_EQ(log.Text(), "trace T: " + longText + "\n");
}

}  // namespace
}  // namespace varneltest
