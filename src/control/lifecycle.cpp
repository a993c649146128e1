// STUB: replaced by the control spine.
#include "quindel.h"
extern "C" {
int32_t QUINDEL_CALL QUINDEL_Open(const OpenParams *) { return ERR_NO_MEMORY; }
int32_t QUINDEL_CALL QUINDEL_Close(void) { return 0; }
int32_t QUINDEL_CALL QUINDEL_StartCapture(const StartParams *) { return ERR_SOUNDCARD_START; }
int32_t QUINDEL_CALL QUINDEL_StartWaitEvent(QuindelHandle) { return 0; }
int32_t QUINDEL_CALL QUINDEL_UserStopWaitEvent(void) { return 0; }
int32_t QUINDEL_CALL QUINDEL_ErrorStopWaitEvent(void) { return 0; }
void QUINDEL_CALL QUINDEL_DyUpdataConfig(const DynamicConfig *) {}
}
