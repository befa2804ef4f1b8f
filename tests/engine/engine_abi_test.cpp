// The built libvarnel as hosts and the module meet it: exactly the twelve services and the
// optional job-user service with C names, and the varnel C++ interface; nothing else is exported.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Demangled names of the defined dynamic symbols of a library.
std::set<std::string> ExportedNames(const std::string &path) {
  std::set<std::string> names;
  FILE *pipe = popen(("nm -D --defined-only -C " + path).c_str(), "r");
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // "<address> <type> <name>"; the name may hold spaces once demangled.
    const size_t type = text.find(' ');
    if (type == std::string::npos || type + 3 > text.size()) continue;
    names.insert(text.substr(type + 3));
  }
  pclose(pipe);
  return names;
}

TEST(EngineLibrary, ExportsTheServicesAndTheVarnelInterfaceOnly) {
  const std::set<std::string> names = ExportedNames(VARNEL_LIBRARY_PATH);
  const std::set<std::string> services = {
      "HostWrite",          "HostLog",           "HostScreenCreate",      "HostScreenDestroy",
      "HostScreenLoad",     "HostScreenApply",   "HostScreenApplyTagged", "HostEncoderDestroy",
      "HostEncoderCreate",  "HostEncoderWrite",  "HostEncoderSetSize",    "HostEncoderFinish",
      "HostJobUserName"};  // the optional service that names the thread's job user
  std::set<std::string> others;
  for (const std::string &name : names) {
    if (services.count(name) != 0) continue;
    if (name.find("varnel::") != std::string::npos) continue;  // the C++ interface
    others.insert(name);
  }
  for (const std::string &service : services) EXPECT_EQ(names.count(service), 1u) << service;
  EXPECT_EQ(others, std::set<std::string>{});
}

}  // namespace
