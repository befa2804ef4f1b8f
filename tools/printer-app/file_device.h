// qelprinter's file: device, in place of PAPPL's. A file: device names a folder, and each job is
// a new file in it, created by the server (never an existing file opened, never a link followed
// in any part of the path). A server run by root writes only below the folder its administrator
// gave with -o device-folder=DIR; another user's server anywhere that user may write, and also to
// an existing file or character device of theirs (appended to, still without a link).
#pragma once

#include <optional>
#include <string>

namespace qelprinter {

// The folder below which a file: device may write; empty: none for root, anywhere for others.
void SetDeviceFolder(const std::string &folder);

// Registers the file: scheme with PAPPL's devices.
void AddFileScheme();

// Why a file: device URI cannot be used, or nothing when it can (or is no file: URI).
std::optional<std::string> FileDeviceRefusal(const char *uri);

// The name of the file a job's stream gets in the device's folder: the job name with every
// character that cannot be in a file name made '_', then "-N" after the first ATTEMPT, and EXT.
std::string JobFileName(const std::string &jobName, const std::string &ext, int attempt);

}  // namespace qelprinter
