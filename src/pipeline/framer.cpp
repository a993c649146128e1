// STUB: replaced by the framer.
#include "pipeline/framer.h"
#include "quindel.h"
void AddPcmChunk(const uint8_t *, int32_t) {}
extern "C" {
int32_t QUINDEL_CALL QUINDEL_IncreaseSampleCount(int32_t) { return 0; }
int32_t QUINDEL_CALL QUINDEL_DecreaseSampleCount(int32_t) { return 0; }
}
