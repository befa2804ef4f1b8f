// The built library as a host meets it: what it exports, and a job driven through dlopen with the
// host services resolved from this program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "qelrender/qelrender.h"
#include "recording_host.h"

namespace {

// Runs nm on the library and keeps the name of each symbol whose type letter marks a global or
// weak definition. If the pipe cannot be opened the set comes back empty, so a comparison with the
// expected names fails instead of passing unnoticed.
std::set<std::string> DefinedDynamicSymbols(const char *path) {
  std::string command = std::string("nm -D --defined-only ") + path;
  std::set<std::string> names;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    // In "0000000000001139 T QelInitialize" the last space precedes the name, and the character
    // before it is the type letter.
    size_t last = text.find_last_of(' ');
    if (last == std::string::npos) continue;
    std::string name = text.substr(last + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    // With the space at index 0, last - 1 wraps to the largest size_t, the comparison is false and
    // the type falls back to a blank, which the test below rejects.
    char type = text.size() > last - 1 ? text[last - 1] : ' ';
    if (type == 'T' || type == 'D' || type == 'B' || type == 'R' || type == 'W' || type == 'V' ||
        type == 'i') {
      names.insert(name);
    }
  }
  pclose(pipe);
  return names;
}

TEST(ModuleLibrary, ExportsOnlyTheEntryPoints) {
  std::set<std::string> names = DefinedDynamicSymbols(QEL_MODULE_PATH);
  names.erase("QelFindResource");  // the stand-in for the platform's resource lookup
  EXPECT_EQ(names, (std::set<std::string>{"QelInitialize", "QelDeinitialize"}));
}

TEST(ModuleLibrary, LeavesTheHostServicesUndefined) {
  std::string command = std::string("nm -D --undefined-only ") + QEL_MODULE_PATH;
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string all;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) all += line;
  pclose(pipe);
  for (const char *service : {"HostWrite", "HostLog", "HostEncoderCreate", "HostEncoderWrite",
                              "HostEncoderFinish", "HostEncoderSetSize", "HostEncoderDestroy"}) {
    // The leading space and trailing newline make the match cover the whole name, so a longer
    // symbol that merely contains a service's name does not count.
    EXPECT_NE(all.find(std::string(" ") + service + "\n"), std::string::npos) << service;
  }
}

TEST(ModuleLibrary, RunsAJobThroughDlopen) {
  qeltest::host().Reset();
  // RTLD_NOW resolves the host services while loading, so a missing one fails here with a dlerror
  // text and not at its first call.
  void *library = dlopen(QEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto init = reinterpret_cast<QelInitializeFn>(dlsym(library, QelInitializeName));
  auto deinit = reinterpret_cast<QelDeinitializeFn>(dlsym(library, QelDeinitializeName));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(deinit, nullptr);

  void *table[HandlerSlotCount] = {};
  JobContext *ctx = nullptr;
  ASSERT_EQ(init(nullptr, reinterpret_cast<void *>(0x1234), table, &ctx), STATUS_OK);
  ASSERT_NE(ctx, nullptr);
  auto startJob = reinterpret_cast<QelStartJobFn>(table[SLOT_START_JOB]);
  auto endJob = reinterpret_cast<QelEndJobFn>(table[SLOT_END_JOB]);
  ASSERT_NE(startJob, nullptr);
  EXPECT_EQ(startJob(ctx), STATUS_OK);
  EXPECT_EQ(endJob(ctx), STATUS_OK);
  EXPECT_EQ(deinit(ctx), STATUS_OK);
  // rfind from position 0 can match only at the very start, so this requires the stream to begin
  // with these bytes.
  EXPECT_EQ(qeltest::host().stream.rfind("\x1b%-12345X@PJL\r\n", 0), 0u);
  dlclose(library);
}

}  // namespace
