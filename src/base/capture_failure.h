/*
 * capture_failure.h - ending a running sound-card capture because its device
 * failed: the failure's status goes to the host's status variable, unless
 * the capture has reported a failure already (the first one is kept), and
 * the error stop is asked for. Safe on any thread (the device's callback,
 * the delivery watch, the worker).
 */
#ifndef QUINDEL_BASE_CAPTURE_FAILURE_H
#define QUINDEL_BASE_CAPTURE_FAILURE_H

#include <cstdint>

#include "base/capture_stop.h"
#include "base/host_status.h"
#include "quindel.h"

inline void EndCaptureWithFailure(int32_t status) {
  if (gState._iCaptureStatus.load(std::memory_order_relaxed) == ERR_NONE)
    WriteHostStatus(status);
  RequestErrorStop();
}

#endif
