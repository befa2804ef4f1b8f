// PostScript and EPS documents: Ghostscript (gs, a separate program with a licence of its own)
// turns them into PDF, which then prints as any PDF does. It runs as a child process with a
// fixed command line and no shell, -dSAFER, without the environment's GS_OPTIONS or library
// paths, under limits of its own (CPU time, address space, output size), killed when the job is
// cancelled; its error is one line, naming Ghostscript's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_error.h"

namespace qelinputs {

// What a conversion may take (docs/bounds.md): the CPU time and address space of Ghostscript's
// process and the size of the PDF it writes. The wall time is bounded too, at twice the CPU time
// and ten seconds, for a process that waits rather than works.
struct PostScriptBounds {
  int cpuSeconds = 60;
  uint64_t memoryBytes = uint64_t{1} << 30;
  uint64_t outputBytes = uint64_t{256} << 20;
};

// A PostScript program ("%!") or EPS file, also with the binary header of DOS EPS.
bool IsPostScript(const std::vector<uint8_t> &bytes);
// Encapsulated PostScript: a page of its bounding box.
bool IsEps(const std::vector<uint8_t> &bytes);

// Ghostscript's program, found on PATH; empty when it is not installed.
std::string GhostscriptPath();

// The PDF Ghostscript makes of the document. Throws HostError (Input) naming `name`: no
// Ghostscript, Ghostscript's error line, or the bound it passed; Canceled when `canceled` says so
// (asked every few milliseconds while it runs).
std::vector<uint8_t> PostScriptToPdf(const std::vector<uint8_t> &document, const std::string &name,
                                     const qelbase::CancelCheck &canceled = {},
                                     const PostScriptBounds &bounds = {});

}  // namespace qelinputs
