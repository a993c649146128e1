// STUB: replaced by the monitor.
#include "pipeline/monitor.h"
#include "quindel.h"
int32_t OpenMonitor() { return 0; }
int32_t CloseMonitor() { return 0; }
void MonitorPreviewFrame(const uint8_t *) {}
void MonitorRecordFrame(const uint8_t *) {}
void UpdateMonitorLag() {}
void ResetMonitorForCapture() {}
extern "C" {
void QUINDEL_CALL QUINDEL_StartPlayPCM(void) {}
int32_t QUINDEL_CALL QUINDEL_PausePlayPCM(void) { return 0; }
int32_t QUINDEL_CALL QUINDEL_RestartPlayPCM(void) { return 0; }
int32_t QUINDEL_CALL QUINDEL_StartPlayBack(void) { return 0; }
int32_t QUINDEL_CALL QUINDEL_StopPlayBack(void) { return 0; }
}
