// STUB: replaced by the driver source.
#include "capture/driver.h"
#include "quindel.h"
int32_t AllocateCaptureBuffer(CaptureBuffer *) { return ERR_ALLOC; }
void FreeCaptureBuffer(CaptureBuffer *) {}
void InitAudioDac() {}
void StopDriverCapture() {}
extern "C" {
int32_t QUINDEL_CALL QUINDEL_AllocateBuffers(void) { return ERR_ALLOC; }
int32_t QUINDEL_CALL QUINDEL_FreeBuffers(void) { return 0; }
int32_t QUINDEL_CALL QUINDEL_AddBuffers(void) { return 0; }
int32_t QUINDEL_CALL QUINDEL_WaitEvent(void) { return 0; }
int32_t QUINDEL_CALL QUINDEL_HandleBufferEvents(QuindelHandle) { return ERR_EVENT_NOT_FOUND; }
int32_t QUINDEL_CALL QUINDEL_AudioLostData(uint32_t *lost) { if (lost) *lost = 0; return 0; }
}
