/*
 * host_status.h - writes to the host's status variable (OpenParams.pStatus)
 * and sets of the host's event.
 *
 * The variable belongs to the host, which reads it after its event has been
 * set; the library writes it from the host thread (StartCapture) and from
 * the worker. Each write is one aligned 32-bit store. Without a variable
 * (null pStatus, or before the first Open) nothing is written. The value
 * written last is kept in _iCaptureStatus, so that the end of a capture
 * knows what the capture has reported so far without reading the host's
 * variable back.
 *
 * Both belong to the host only until Close returns: the host may free them
 * then. A worker that outlives Close (a driver that hangs past Close's
 * bound) must not touch them any more. Every write and every set therefore
 * runs inside a short access window (_iHostUsers), which is opened only
 * while the host is attached; Close detaches the host and waits for the
 * windows still open (each is one store or one event set), so that from
 * its return on nothing reaches the host's variable or event.
 */
#ifndef QUINDEL_BASE_HOST_STATUS_H
#define QUINDEL_BASE_HOST_STATUS_H

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "state/capture_state.h"

/* Opens an access window: false, with none open, when the host is
 * detached. */
inline bool EnterHostAccess() {
  gState._iHostUsers.fetch_add(1, std::memory_order_seq_cst);
  if (gState._bHostDetached.load(std::memory_order_seq_cst) == 0)
    return true;
  gState._iHostUsers.fetch_sub(1, std::memory_order_release);
  return false;
}

inline void LeaveHostAccess() {
  gState._iHostUsers.fetch_sub(1, std::memory_order_release);
}

inline void WriteHostStatus(int32_t status) {
  gState._iCaptureStatus.store(status, std::memory_order_relaxed);
  if (!EnterHostAccess())
    return;
  if (int32_t *variable = gState._pStatus.load(std::memory_order_relaxed))
    std::atomic_ref<int32_t>(*variable).store(status, std::memory_order_relaxed);
  LeaveHostAccess();
}

/* Sets an event the host handed to QUINDEL_StartWaitEvent. */
inline void SetHostEvent(PlatHandle event) {
  if (!event || !EnterHostAccess())
    return;
  PlatSetEvent(event);
  LeaveHostAccess();
}

/* Open: the host's variables are in reach from now on. */
inline void AttachHost() {
  gState._bHostDetached.store(0, std::memory_order_seq_cst);
}

/* Close: nothing reaches the host's variables once this returns. */
inline void DetachHost() {
  gState._bHostDetached.store(1, std::memory_order_seq_cst);
  while (gState._iHostUsers.load(std::memory_order_acquire) != 0)
    PlatSleep(0);
}

#endif
