// The printer application's icon as PNG, drawn at build time by draw_icon.cpp: the small (48
// pixels), medium (128) and large (512) one, for the printer (its icon-sm/md/lg.png, which IPP
// clients get as printer-icons) and the web pages (favicon.png, navicon.png).
#pragma once

#include <cstddef>

namespace qelprinter {

struct IconPng {
  const unsigned char *data;
  size_t size;
};

extern const IconPng Icons[3];

}  // namespace qelprinter
