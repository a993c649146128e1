/*
 * host_status.h - writes to the host's status variable (OpenParams.pStatus).
 *
 * The variable belongs to the host, which reads it after its event has been
 * set; the library writes it from the host thread (StartCapture) and from
 * the worker. Each write is one aligned 32-bit store. Without a variable
 * (null pStatus, or before the first Open) nothing is written.
 */
#ifndef QUINDEL_BASE_HOST_STATUS_H
#define QUINDEL_BASE_HOST_STATUS_H

#include <atomic>
#include <cstdint>

#include "state/capture_state.h"

inline void WriteHostStatus(int32_t status) {
  if (int32_t *variable = gState._pStatus.load(std::memory_order_relaxed))
    std::atomic_ref<int32_t>(*variable).store(status, std::memory_order_relaxed);
}

#endif
