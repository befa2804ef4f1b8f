// Hand-made job streams for the reader and inspector tests: readable PJL text around page
// images encoded with jbigkit's own T.85 encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qeltest {

// A width x height image, every row the same: `blackPerRow` black dots from the left.
std::string EncodeBie(uint32_t width, uint32_t height, uint32_t blackPerRow);

// One page of the shape the module writes: page header, the image in IMAGELEN chunks of at
// most chunkSize bytes, the DOTCOUNT line and the page end.
std::string PageText(const std::string &bie, long dotCount, size_t chunkSize = 65536);

// A whole job of one document with the given pages.
std::string JobText(const std::string &pages);

inline std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

}  // namespace qeltest
