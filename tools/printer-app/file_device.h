// The file: device of a printer whose URI names a folder (file_device.cpp): a new file for every
// job, job-ID-DOCUMENT.prn, and none left behind by a job that wrote nothing. Every check of
// what a file: device may write belongs here.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

namespace qelprinter {

// Tells the device code, on the thread that is about to open the printer's device, which job
// it opens it for (OnSystemEvent, when a job takes its printer).
void StartingJob(int jobId);

// job-ID-DOCUMENT.prn, the document's name made safe for a file name (no '/', no control
// characters, at most 120 bytes of it).
std::string JobFileName(int jobId, const char *document);

// The folder a file: URI names, if it names an existing folder.
std::optional<std::string> FolderOf(const char *deviceUri);

}  // namespace qelprinter
