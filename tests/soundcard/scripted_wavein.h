/*
 * scripted_wavein.h - a wave-input device for tests, linked in place of the
 * POSIX wave input: it completes headers only when the test says so.
 *
 * Every PlatWaveIn* call is recorded in the fakes call recorder under its
 * Windows name ("waveInOpen", "waveInPrepareHeader", ...) and answers the
 * recorder's next scripted result (fakes::Script), 0 by default; a non-zero
 * answer fails the call with no effect. Completions run the callback on the
 * calling thread, one at a time (a lock keeps two threads from overlapping),
 * after dwBytesRecorded and the done flag are set. A reset hands every queued
 * header back through the callback, unless the device is made dead.
 */
#ifndef QUINDEL_TESTS_SOUNDCARD_SCRIPTED_WAVEIN_H
#define QUINDEL_TESTS_SOUNDCARD_SCRIPTED_WAVEIN_H

#include <cstdint>

#include "platform/platform.h"

namespace scripted {

/* Forgets the device (open or not) and every option; call after
 * fakes::Reset. */
void Reset();

bool IsOpen();
bool IsStarted();
int QueuedCount();
/* The queued header at a position (0: the oldest), null past the end. */
PlatWaveHdr *QueuedAt(int position);

/* Completes the queued header at position with bytes recorded (any count:
 * the device may report more than the buffer holds). With nullData, the
 * header's lpData is null while the callback runs. False when there is no
 * such header. */
bool Complete(uint32_t bytes, int position = 0, bool nullData = false);

/* The next stop completes the oldest queued header with bytes recorded, as
 * a device hands back the buffer it was filling. */
void CompleteOnStop(uint32_t bytes);

/* A dead device completes nothing on reset: its headers stay queued. */
void SetKeepsHeadersOnReset(bool keeps);

} // namespace scripted

#endif
