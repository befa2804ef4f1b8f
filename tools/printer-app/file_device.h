// qelprinter's file: device, in place of PAPPL's (file_device.cpp). A file: device names a
// folder: every job gets a new file of its own, job-ID-DOCUMENT.prn (job-ID-DOCUMENT-2.prn, ...
// when something else has that name), created by the server (never an existing file opened, no
// link followed in any part of the path), and a job that ends without writing a byte leaves none
// behind. A server run by root writes only below the folder its
// administrator gave with -o device-folder=DIR; another user's server anywhere that user may
// write, and also to an existing file or character device of theirs (appended to, still without
// a link). Every check of what a file: device may write belongs here.
#pragma once

#include <optional>
#include <string>

namespace qelprinter {

// The folder below which a file: device may write; empty: none for root, anywhere for others.
void SetDeviceFolder(const std::string &folder);

// Registers the file: scheme with PAPPL's devices.
void AddFileScheme();

// Tells the device code, on the thread that is about to open the printer's device, which job
// it opens it for (main.cpp's event callback, when a job takes its printer).
void StartingJob(int jobId);

// Why a file: device URI cannot be used, or nothing when it can (or is no file: URI).
std::optional<std::string> FileDeviceRefusal(const char *uri);

// job-ID-DOCUMENT.prn, the document's name made safe for a file name (no '/', no control
// characters, at most 120 bytes of it).
std::string JobFileName(int jobId, const char *document);

}  // namespace qelprinter
