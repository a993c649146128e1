// STUB: replaced by the encoder binding.
#include "extern/encoder_binding.h"
void OpenEncoder(int32_t, uint32_t) {}
