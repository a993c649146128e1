// STUB: replaced by the multiplexer library.
#include "extern/mux.h"
extern "C" MxMessage MxAddBuffer(unsigned char, MxBuffer *) { return 0; }
