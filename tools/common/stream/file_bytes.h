// Reading a whole file, or standard input, into memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelstream {

// path "-" reads standard input. Throws HostError (Input) naming the file and the reason.
std::vector<uint8_t> ReadFileBytes(const std::string &path);

}  // namespace qelstream
