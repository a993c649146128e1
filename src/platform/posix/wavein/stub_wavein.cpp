// STUB: the POSIX wave input; replaced by the sound-card source's work.
#include "platform/platform.h"
extern "C" {
// Every call fails at once and leaves its arguments untouched: the open reports that there is no
// driver and stores no handle, and the calls that take a handle report it as invalid, so no buffer
// is queued and no callback runs.
uint32_t PlatWaveInOpen(PlatHandle *, uint32_t, const PlatWaveFormat *, PlatWaveInProc, uintptr_t, uint32_t) { return PLAT_MMSYSERR_NODRIVER; }
uint32_t PlatWaveInPrepareHeader(PlatHandle, PlatWaveHdr *, uint32_t) { return PLAT_MMSYSERR_INVALHANDLE; }
uint32_t PlatWaveInUnprepareHeader(PlatHandle, PlatWaveHdr *, uint32_t) { return PLAT_MMSYSERR_INVALHANDLE; }
uint32_t PlatWaveInAddBuffer(PlatHandle, PlatWaveHdr *, uint32_t) { return PLAT_MMSYSERR_INVALHANDLE; }
uint32_t PlatWaveInStart(PlatHandle) { return PLAT_MMSYSERR_INVALHANDLE; }
uint32_t PlatWaveInStop(PlatHandle) { return PLAT_MMSYSERR_INVALHANDLE; }
uint32_t PlatWaveInReset(PlatHandle) { return PLAT_MMSYSERR_INVALHANDLE; }
uint32_t PlatWaveInClose(PlatHandle) { return PLAT_MMSYSERR_INVALHANDLE; }
}
