/*
 * wait_loop.cpp - the driver-mode wait loop, run by the worker for the
 * whole of a capture.
 *
 * How it works: the driver completes the buffers in the order in which they
 * were handed to it, so the loop waits for one buffer at a time, starting at
 * entry 0 and going round the used entries. Each wait is for that buffer's
 * event or _hStopEvent, the buffer first: when both are signalled the buffer
 * is handled, so every buffer completed in turn is handled before a stop is
 * seen. A buffer that stayed idle (result 1, 19 or 23) never signals again,
 * so the loop waits there until the capture is stopped. The stop ends the
 * loop with 0, or 19 when it is an error stop; an error stop met after a
 * handled buffer ends it with 19 at once.
 *
 * Stops are never missed and the loop never spins:
 *  - A driver that goes on completing buffers after the stop (it was not
 *    stopped, or completes them at once) cannot hold the loop: once the stop
 *    is set, at most one round of buffers is handled, every buffer that had
 *    completed when it came, and the loop leaves as the stop says.
 *  - A wait that fails (an entry's event is missing, as when no buffer could
 *    be set up, or the stop event is) is not retried: the capture cannot go
 *    on, so the loop leaves at once, as the stop says when it has already
 *    been set and with 19 otherwise.
 *
 * At its end the loop closes the encoder that StartCapture opened and the
 * diagnostic log.
 */
#include <atomic>

#include "base/host_files.h"
#include "capture/driver.h"
#include "extern/encoder.h"
#include "quindel.h"

namespace {

int32_t StopResult() {
  return gState._bErrorStop.load(std::memory_order_relaxed) ? ERR_CAPTURE_FAILED : ERR_NONE;
}

bool IsSignalled(PlatHandle event) {
  return event && PlatWaitForSingleObject(event, 0) == PLAT_WAIT_OBJECT_0;
}

int32_t RunWaitLoop() {
  const uint32_t count = UsedCaptureBufferCount();
  PlatHandle stop = gState._hStopEvent;
  uint32_t i = 0;
  uint32_t handledAfterStop = 0;
  for (;;) {
    PlatHandle buffer = count ? gState._aCaptureBuffer[i].Overlapped.hEvent : nullptr;
    uint32_t reported = PLAT_WAIT_FAILED;
    if (buffer && stop) {
      const PlatHandle handles[2] = {buffer, stop};
      reported = PlatWaitForMultipleObjects(2, handles, PLAT_INFINITE);
    }
    if (reported == PLAT_WAIT_OBJECT_0) {
      QUINDEL_HandleBufferEvents(buffer); // its result does not steer the loop
      i = (i + 1 == count) ? 0 : i + 1;
      if (gState._bErrorStop.load(std::memory_order_relaxed))
        return ERR_CAPTURE_FAILED;
      if (IsSignalled(stop) && ++handledAfterStop >= count)
        return StopResult();
      continue;
    }
    if (reported == PLAT_WAIT_OBJECT_0 + 1)
      return StopResult();
    // A failed wait: leave, as the stop says if it has come.
    return IsSignalled(stop) ? StopResult() : ERR_CAPTURE_FAILED;
  }
}

} // namespace

/* The error-stop flag is cleared by StartCapture, not here: an error stop
 * asked for between the start and the loop's first wait (right after
 * QUINDEL_StartWaitEvent) still ends the loop with 19. */
extern "C" int32_t QUINDEL_CALL QUINDEL_WaitEvent(void) {
  const int32_t result = RunWaitLoop();
  if (gState._bEncoderOpen.exchange(0, std::memory_order_relaxed))
    ENCODER_Close();
  DumpFlush(); // a failure of the last writes is logged while the log is open
  if (gSettings.DumpAudioData == 1 && LogIsOpen())
    LogClose();
  return result; // 0 for a user stop, 19 for an error stop or a failed wait
}
