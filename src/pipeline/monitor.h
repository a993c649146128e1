/*
 * monitor.h - monitor playback of the captured PCM.
 */
#ifndef QUINDEL_PIPELINE_MONITOR_H
#define QUINDEL_PIPELINE_MONITOR_H

#include <cstdint>

int32_t OpenMonitor();
int32_t CloseMonitor();
void MonitorPreviewFrame(const uint8_t *frame);
void MonitorRecordFrame(const uint8_t *frame);
void UpdateMonitorLag();
/* The monitor-playback state at the start of a capture. */
void ResetMonitorForCapture();

#endif
