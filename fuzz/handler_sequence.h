// Random handler-call sequences: a job started through QelInitialize and driven through the
// host's table in any order, with any arguments a host could pass (bitmaps always describe
// the memory they point at). Shared by the fuzz targets over the recording host and over the
// real engine; each injects its host's failures before it runs a sequence.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

namespace qelfuzz {

// Runs one job from the input: an initialisation string, module allocation failures, then up
// to a few dozen handler calls, and QelDeinitialize. Traps when the module leaks a block.
void RunHandlerSequence(FuzzedDataProvider &input, void *hostJob);

}  // namespace qelfuzz
