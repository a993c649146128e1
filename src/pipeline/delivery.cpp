// STUB: replaced by encoding and delivery.
#include "pipeline/delivery.h"
#include "quindel.h"
int32_t MuteFrameBytesFor(int32_t) { return 0; }
int LoadMuteFrame(int32_t) { return 0; }
void HandlePcmFrame(const uint8_t *) {}
extern "C" {
int32_t QUINDEL_CALL QUINDEL_IncreaseSpeed(int32_t) { return 0; }
int32_t QUINDEL_CALL QUINDEL_DecreaseSpeed(int32_t) { return 0; }
}
