// Not built yet: placeholder bodies so that every step links.
#include "stream/pjl_stream.h"
void EncoderOutputCallback(void *, void **, uint32_t *) {}
void ReleasePlaneChain(PlaneChain *) {}
