// The job's user as a host names it per thread: it reaches the USERNAME of the job header that
// the real module writes through the real engine, one job per thread at the same time.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "render_module.h"
#include "stream_inspector.h"
#include "varnel/varnel.h"

namespace {

// A job with one empty document, its USERNAME as the inspector reads it.
std::string UserOfAJob(const qelhost::RenderModule &module, const std::string &user) {
  varnel::SetJobUser(user);
  auto sink = varnel::JobSink::ToMemory();
  {
    qelhost::RenderJob job(module, "", sink->handle());
    EXPECT_EQ(job.StartJob(), 0);
    EXPECT_EQ(job.StartDoc(true, {}), 0);
    EXPECT_EQ(job.EndDoc(), 0);
    EXPECT_EQ(job.EndJob(), 0);
  }
  varnel::SetJobUser("");
  const auto bytes = sink->Memory();
  const qelstream::StreamReport report = qelstream::InspectStream(bytes);
  if (report.jobs.empty() || report.jobs[0].documents.empty()) return "<no document>";
  return report.jobs[0].documents[0].userName;
}

std::string ProcessUser() {
  const passwd *entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

TEST(JobUser, EachThreadsJobCarriesItsOwnUser) {
  const qelhost::RenderModule module(QEL_MODULE_PATH);
  std::string alice, bob;
  std::thread first([&] { alice = UserOfAJob(module, "alice"); });
  std::thread second([&] { bob = UserOfAJob(module, "bob"); });
  first.join();
  second.join();
  EXPECT_EQ(alice, "alice");
  EXPECT_EQ(bob, "bob");
}

TEST(JobUser, ControlCharactersAreReplacedAndNoNameMeansTheProcessUser) {
  const qelhost::RenderModule module(QEL_MODULE_PATH);
  EXPECT_EQ(UserOfAJob(module, std::string("al\x01ice\r\n@PJL")), "al_ice__@PJL");
  EXPECT_EQ(UserOfAJob(module, ""), ProcessUser());
}

}  // namespace
