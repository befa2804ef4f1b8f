// The engine is built with hidden visibility; exactly what these two headers declare (the twelve
// host services and the varnel C++ interface) is exported. Engine sources include them through
// here so that the declarations carry default visibility into their definitions.
#pragma once

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif
#include "qelrender/host_services.h"
#include "varnel/varnel.h"
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif
